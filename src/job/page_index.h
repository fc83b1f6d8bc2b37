// SPDX-License-Identifier: GPL-2.0-or-later
// TPageIndex: where each page record of the spool file begins, found once at
// job start so that pages can be printed in any order and any number of
// times. Also the full check of a spool file that runs before anything is
// sent to the printer.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/support_defs.h"

class BFile;
class BPositionIO;
class TSpoolFileStream;

class TPageIndex {
 public:
  // Walks the page headers, following the stored next-page offsets; the
  // file's position is the same afterwards. On a damaged file InitCheck()
  // is B_BAD_DATA and ErrorText() says why.
  explicit TPageIndex(BFile* spoolFile);
  explicit TPageIndex(BPositionIO* spoolFile);
  // A file printed while it is written: the header and settings are checked
  // now, each page when pageReady asks for it.
  explicit TPageIndex(TSpoolFileStream* stream);
  ~TPageIndex();
  TPageIndex(const TPageIndex&) = delete;
  TPageIndex& operator=(const TPageIndex&) = delete;

  status_t InitCheck() const { return fStatus; }
  const char* ErrorText() const { return fError; }

  int32 getTotalPageCount();
  // pageIndex is 0-based and below getTotalPageCount(); pageReady(pageIndex)
  // has been true.
  off_t getPageOffsetInSpoolFile(int32 pageIndex);

  // True when page pageIndex can be read. A whole file was indexed at once;
  // in a file printed while it is written this waits for the page's record
  // and checks all of it first, as verifySpoolFile checks each page. False
  // with ErrorText() when the record is damaged or the writer failed, and
  // with no text when `stop` became true first.
  bool pageReady(int32 pageIndex, const std::atomic<bool>& stop);

  // Checks the whole file: header, settings message, every page record and
  // every picture (its records, and coded pixel data token by token; plain
  // pixel data is passed over, and nothing is kept). The file's position is
  // the same afterwards. False with a readable reason in `why`.
  static bool verifySpoolFile(BPositionIO* spoolFile, char* why, size_t whySize);

 private:
  void build(BPositionIO* spoolFile);
  // The header and settings message; false (failed) when damaged.
  bool readStart(BPositionIO* file, int32* pageCount);
  bool checkStreamedPage(int32 pageIndex, off_t start, off_t end);
  void fail(const char* text);

  // Items point to 8-byte blocks from gMemMgr holding the page offsets.
  std::vector<void*>* fIndexList = nullptr;
  TSpoolFileStream* fStream = nullptr;  // pages checked as they come
  off_t fFirstPage = 0;                 // where the page records begin
  status_t fStatus = B_OK;
  char fError[256] = {};
};

extern TPageIndex* gPageIndex;
