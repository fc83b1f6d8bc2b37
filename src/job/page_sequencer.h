// SPDX-License-Identifier: GPL-2.0-or-later
// TNextPageNumberCalculater: the order in which the page loop prints pages,
// copies and the turn-over point of manual two-sided printing.
#pragma once

#include "platform/support_defs.h"

enum {
  eFlipPages = 0,
  ePagesDone = -5,
  eBlankPage = -9,
};

class TNextPageNumberCalculater {
 public:
  TNextPageNumberCalculater(bool useAutoDuplexer, bool duplexEngaged, bool reverseOrderEnabled, int32 pageCount,
                            int32 copies);

  // A page number (1-based), eFlipPages, eBlankPage or ePagesDone; advances.
  int32 nextPageNumber();

 private:
  bool manualTwoSided() const;

  bool fUseAutoDuplexer;
  bool fDuplexEngaged;
  int32 fStep;
  bool fReverseOrderEnabled;
  int32 fPassStart;
  int32 fNext;
  int32 fPageCount;
  int32 fCopies;
  int32 fCopiesDone;
};
