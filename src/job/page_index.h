// SPDX-License-Identifier: GPL-2.0-or-later
// TPageIndex: where each page record of the spool file begins, found once at
// job start so that pages can be printed in any order and any number of
// times. Also the full check of a spool file that runs before anything is
// sent to the printer.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/support_defs.h"

class BFile;
class BPositionIO;

class TPageIndex {
 public:
  // Walks the page headers, following the stored next-page offsets; the
  // file's position is the same afterwards. On a damaged file InitCheck()
  // is B_BAD_DATA and ErrorText() says why.
  explicit TPageIndex(BFile* spoolFile);
  explicit TPageIndex(BPositionIO* spoolFile);
  ~TPageIndex();
  TPageIndex(const TPageIndex&) = delete;
  TPageIndex& operator=(const TPageIndex&) = delete;

  status_t InitCheck() const { return fStatus; }
  const char* ErrorText() const { return fError; }

  int32 getTotalPageCount();
  // pageIndex is 0-based and below getTotalPageCount().
  off_t getPageOffsetInSpoolFile(int32 pageIndex);

  // Checks the whole file: header, settings message, every page record and
  // every picture (its records, and coded pixel data token by token; plain
  // pixel data is passed over, and nothing is kept). The file's position is
  // the same afterwards. False with a readable reason in `why`.
  static bool verifySpoolFile(BPositionIO* spoolFile, char* why, size_t whySize);

 private:
  void build(BPositionIO* spoolFile);
  void fail(const char* text);

  // Items point to 8-byte blocks from gMemMgr holding the page offsets.
  std::vector<void*>* fIndexList = nullptr;
  status_t fStatus = B_OK;
  char fError[256] = {};
};

extern TPageIndex* gPageIndex;
