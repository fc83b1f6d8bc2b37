// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/page_sequencer.h"

TNextPageNumberCalculater::TNextPageNumberCalculater(bool useAutoDuplexer, bool duplexEngaged, bool reverseOrderEnabled,
                                                     int32 pageCount, int32 copies)
    : fUseAutoDuplexer(useAutoDuplexer),
      fDuplexEngaged(duplexEngaged),
      fStep(-1),
      fReverseOrderEnabled(reverseOrderEnabled),
      fPassStart(pageCount),
      fNext(pageCount),
      fPageCount(pageCount),
      fCopies(copies),
      fCopiesDone(0) {
  FJ_ASSERT(pageCount >= 1);
  if (manualTwoSided()) {
    fStep = -2;
    // The odd pass counts down from the highest odd page: 5 pages start at 5, 4 pages at 3.
    fPassStart = (fPageCount % 2 == 1) ? fPageCount : fPageCount - 1;
  } else if (fReverseOrderEnabled || fDuplexEngaged) {
    fStep = +1;
    fPassStart = 1;
  } else {
    fStep = -1;
    fPassStart = fPageCount;
  }
  fNext = fPassStart;
}

bool TNextPageNumberCalculater::manualTwoSided() const {
  // A single page has no back to print, so it takes the one-pass route even with duplex on.
  return fDuplexEngaged && fPageCount != 1 && !fUseAutoDuplexer;
}

int32 TNextPageNumberCalculater::nextPageNumber() {
  const int32 result = fNext;
  // No step is taken here, so later calls keep returning ePagesDone.
  if (result == ePagesDone) return ePagesDone;
  const int32 n = result + fStep;
  fNext = n;

  if (!manualTwoSided()) {
    // Counting down leaves the range at 0, counting up at fPageCount + 1.
    if (n != 0 && n <= fPageCount) return result;
  } else {
    // -1: the odd pass walked below page 1; -7: the step after eBlankPage.
    if (n == -1 || n == eBlankPage + 2) {
      fCopiesDone += 1;
      if (fCopiesDone < fCopies) {
        fNext = fPassStart;
      } else if (fStep == +2) {
        fNext = ePagesDone;
      } else {
        fPassStart = 2;
        // eFlipPages is 0, so the new step of +2 leads from it to page 2; fPassStart serves the
        // later copies.
        fNext = eFlipPages;
        fStep = +2;
        fCopiesDone = 0;
      }
      return result;
    }
    if (n <= fPageCount) return result;
    if (fPageCount % 2 == 1) {
      // With 5 pages, 4 is followed by eBlankPage, and -9 + 2 = -7 then ends that copy above.
      fNext = eBlankPage;
      return result;
    }
  }

  // End of a pass.
  fCopiesDone += 1;
  // The >= gives one pass even for 0 copies.
  fNext = (fCopiesDone >= fCopies) ? ePagesDone : fPassStart;
  return result;
}
