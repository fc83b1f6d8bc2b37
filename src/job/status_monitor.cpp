// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/status_monitor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "platform/view.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/page_units.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

// Keeps a job's counters, progress and page thumbnail, and tells an optional presenter what
// changed. updatePage and updateCopy format the counters, updateThumbNail redraws the page, and
// moveToNextBand counts a finished band, darkens the thumbnail down to it and recomputes the
// percentage. These updates hold the recursive fLock and report through notify(), which stays
// silent until Show() has run. EnsurePreviousIOIsDone stands apart: it polls gSocket until the
// connection is released, with its own presenter for the notice.
TStatusPresenterFactory gStatusPresenterFactory = nullptr;
TWaitNoticePresenterFactory gWaitNoticePresenterFactory = nullptr;
TStatusWindow* gStatusWindow = nullptr;
bigtime_t gWaitNoticeInterval = 2000000;

namespace {

constexpr const char* kPositionAttr = "ferl_status_window_posn";

// Pixel (x, y) of a 32-bit bitmap.
inline uint8* pixelAt(BBitmap* bitmap, int32 x, int32 y) {
  // Rows are stepped by BytesPerRow, which may include padding, and the offsets are widened before
  // multiplying.
  return static_cast<uint8*>(bitmap->Bits()) + ptrdiff_t(y) * bitmap->BytesPerRow() + ptrdiff_t(x) * 4;
}

}  // namespace

TStatusWindow::TStatusWindow(long copyCount, long pageCount, long bandsPerPageCount) {
  // The counts must be positive because later code divides by the bands per page and by the job's
  // total.
  FJ_ASSERT(copyCount > 0);
  FJ_ASSERT(pageCount > 0);
  FJ_ASSERT(bandsPerPageCount > 0);
  FJ_ASSERT(gPrinterAttrDir);
  FJ_ASSERT(gJobSettings);

  fBandsPerPage = int32(bandsPerPageCount);
  // In 64 bits: copies x pages x bands of a large job passes the int32 range.
  fJobBandCount = int64(copyCount) * int64(pageCount) * int64(bandsPerPageCount);
  // The thumbnail frame is 105 - 9 = 96 high, so 12 bands give 8 rows each.
  fBandHeight = kThumbnailFrame.Height() / float(fBandsPerPage);

  BPoint saved;
  ssize_t got = gPrinterAttrDir->ReadAttr(kPositionAttr, B_POINT_TYPE, 0, &saved, sizeof saved);
  FJ_ASSERT(got == B_ENTRY_NOT_FOUND || got >= 0);
  // A missing attribute or one of another size is ignored, and placement() then uses the default
  // corner.
  if (got == ssize_t(sizeof saved)) {
    fHasSavedPosition = true;
    fSavedPosition = saved;
  }

  fThumbRect = kThumbnailFrame;
  // Gives (0, 0, 71, 96). Both edges count as pixels, so the bitmap has 72 columns and 97 rows;
  // the landscape one has these swapped.
  fThumbRect.OffsetTo(0, 0);
  fLandscapeRect.Set(0, 0, fThumbRect.bottom, fThumbRect.right);

  // The page as it lies in the thumbnail, scaled to fit each bitmap.
  BRect paper = gJobSettings->getPaperRect();
  BRect printable = gJobSettings->getPrintableRect();
  BRect frame(paper.left, paper.top + printable.top / kDotsPerPointFloat, paper.right, paper.bottom);
  // The smaller ratio makes the page fit both ways: a 612 x 792 frame in 71 x 96 gives 0.116 and
  // 0.121, so 0.116 is used. An empty side yields 1 instead of a division by zero.
  auto scaleFor = [&frame](BRect bits) {
    float sx = frame.Width() > 0 ? bits.Width() / frame.Width() : 1;
    float sy = frame.Height() > 0 ? bits.Height() / frame.Height() : 1;
    return sx < sy ? sx : sy;
  };

  fThumbNailBM = new BBitmap(fThumbRect, B_RGB32, true);
  fThumbNailBMView = new BView(frame, "portThumbNailView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  fThumbNailBM->AddChild(fThumbNailBMView);
  fThumbNailBMView->SetScale(scaleFor(fThumbRect));
  // Starts white because thumbNail() hands out this bitmap; the landscape one is cleared before
  // each drawing.
  std::memset(fThumbNailBM->Bits(), 0xFF, fThumbNailBM->BitsLength());

  fLandscapeThumbNailBM = new BBitmap(fLandscapeRect, B_RGB32, true);
  fLandscapeThumbNailBMView = new BView(frame, "landscapeThumbNailView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  fLandscapeThumbNailBM->AddChild(fLandscapeThumbNailBMView);
  fLandscapeThumbNailBMView->SetScale(scaleFor(fLandscapeRect));

  std::snprintf(fPageText, sizeof fPageText, "%s", gUI->getUIStr(eStrCounterNone));
  std::snprintf(fCopyText, sizeof fCopyText, "%s", gUI->getUIStr(eStrCounterNone));

  if (gStatusPresenterFactory) fPresenter = gStatusPresenterFactory();
}

TStatusWindow::~TStatusWindow() {
  delete fPresenter;
  fPresenter = nullptr;
  delete fThumbNailBM;  // with its view
  fThumbNailBM = nullptr;
  fThumbNailBMView = nullptr;
  delete fLandscapeThumbNailBM;
  fLandscapeThumbNailBM = nullptr;
  fLandscapeThumbNailBMView = nullptr;
}

// The mutex is recursive, so a caller holding this lock can still call the update methods, and
// moveToNextBand can call updateProgressBar.
bool TStatusWindow::Lock() {
  fLock.lock();
  return true;
}

void TStatusWindow::Unlock() { fLock.unlock(); }

void TStatusWindow::Show() {
  std::lock_guard<std::recursive_mutex> hold(fLock);
  fShown = true;
  if (fPresenter) fPresenter->Show(*this);
}

void TStatusWindow::Quit() {
  if (fPresenter) fPresenter->Quit(*this);
  // The caller's lock goes with the window.
  fLock.unlock();
  // The window must have been created with new, and nobody may use it after this. The unlock has
  // to come first, since destroying a locked mutex is undefined behaviour.
  delete this;
}

void TStatusWindow::MessageReceived(BMessage* message) {
  if (message && message->what == 2) {
    // Set before taking the lock, so a cancel takes effect even while another thread holds the
    // window.
    gUserCancel = true;
    std::lock_guard<std::recursive_mutex> hold(fLock);
    if (fPresenter) fPresenter->Beep();
  }
}

bool TStatusWindow::QuitRequested() { return true; }

void TStatusWindow::FrameMoved(BPoint where) {
  fFrame.OffsetTo(where.x, where.y);
  // The constructor reads this attribute, so the position serves later windows; placement() of
  // this one keeps the position loaded at construction.
  gPrinterAttrDir->WriteAttr(kPositionAttr, B_POINT_TYPE, 0, &where, sizeof where);
}

BPoint TStatusWindow::placement(BRect screen) const {
  if (fHasSavedPosition) {
    // Only the upper left and lower right corners are tested.
    BPoint far(fSavedPosition.x + fFrame.Width(), fSavedPosition.y + fFrame.Height());
    if (screen.Contains(fSavedPosition) || screen.Contains(far)) return fSavedPosition;
  }
  // The frame is 218 x 115, so a screen of (0, 0, 1023, 767) gives (799, 646).
  return BPoint(screen.right - std::ceil(fFrame.Width()) - 6, screen.bottom - std::ceil(fFrame.Height()) - 6);
}

void TStatusWindow::notify(uint32 changes) {
  if (fPresenter && fShown) fPresenter->Changed(*this, changes);
}

void TStatusWindow::updatePage(long current, long total) {
  std::lock_guard<std::recursive_mutex> hold(fLock);
  std::snprintf(fPageText, sizeof fPageText, "%ld%s%ld", current, gUI->getUIStr(eStrCounterOf), total);
  notify(TStatusPresenter::ePageChanged);
}

void TStatusWindow::updateCopy(long current, long total) {
  std::lock_guard<std::recursive_mutex> hold(fLock);
  std::snprintf(fCopyText, sizeof fCopyText, "%ld%s%ld", current, gUI->getUIStr(eStrCounterOf), total);
  notify(TStatusPresenter::eCopyChanged);
}

void TStatusWindow::updateThumbNail(long count, BPicture** pictures, BPoint* where, BRect*) {
  std::lock_guard<std::recursive_mutex> hold(fLock);
  // Reset before the early return, because moveToNextBand darkens rows even when no thumbnail is
  // drawn.
  fLastDarkenedRow = -1;
  if (fPresenter == nullptr || !fPresenter->ShowsThumbnail()) return;
  int32 orientation = gJobSettings->getOrientation();
  FJ_ASSERT(orientation == ePortrait || orientation == eLandscape);
  bool gray = gJobSettings->getQuality() == eFaxGrayScaleQuality;

  BBitmap* target = orientation == ePortrait ? fThumbNailBM : fLandscapeThumbNailBM;
  BView* view = orientation == ePortrait ? fThumbNailBMView : fLandscapeThumbNailBMView;
  target->Lock();
  std::memset(target->Bits(), 0xFF, target->BitsLength());
  for (long i = 0; i < count; ++i) view->DrawPicture(pictures[i], where[i]);
  // Drawing must be finished before the pixels are read or changed directly below.
  view->Sync();
  if (gray) makeThumbNailGrayScale(target);
  target->Unlock();

  if (orientation == eLandscape) {
    FJ_ASSERT(fLandscapeRect.left == 0 && fLandscapeRect.top == 0);
    fThumbNailBM->Lock();
    int32 lastColumn = int32(fLandscapeRect.right);
    int32 lastRow = int32(fLandscapeRect.bottom);
    for (int32 j = 0; j <= lastColumn; ++j) {
      for (int32 i = 0; i <= lastRow; ++i) {
        // Turns the page a quarter clockwise: with lastRow 71, the landscape pixel (0, 71) lands
        // at (0, 0) and (0, 0) at (71, 0).
        std::memcpy(pixelAt(fThumbNailBM, i, j), pixelAt(fLandscapeThumbNailBM, j, lastRow - i), 4);
      }
    }
    fThumbNailBM->Unlock();
  }
  notify(TStatusPresenter::eThumbnailChanged);
}

void TStatusWindow::makeThumbNailGrayScale(BBitmap* bitmap) {
  uint8* bits = static_cast<uint8*>(bitmap->Bits());
  int32 length = bitmap->BitsLength();
  for (int32 i = 0; i + 3 < length; i += 4) {
    // A plain average, summed as int so it cannot overflow a byte: 30, 60 and 90 all become 60.
    // The fourth byte is left alone.
    uint8 g = uint8((bits[i] + bits[i + 1] + bits[i + 2]) / 3);
    bits[i] = bits[i + 1] = bits[i + 2] = g;
  }
}

void TStatusWindow::moveToNextBand() {
  std::lock_guard<std::recursive_mutex> hold(fLock);
  // Counted first, because the darkening and the percentage both take fBandCounter as the number
  // of finished bands.
  fBandCounter += 1;
  darkenLastThumbNailBand();
  FJ_ASSERT(0 < fJobBandCount);
  // Two copies of three pages with 12 bands make 72 bands, so 18 finished bands give 25 percent.
  updateProgressBar(float(double(fBandCounter) * 100.0 / double(fJobBandCount)));
  notify(TStatusPresenter::eThumbnailChanged);
}

void TStatusWindow::darkenLastThumbNailBand() {
  int32 r = int32(fBandCounter % fBandsPerPage);
  // A remainder of 0 means the page's last band is done, so the limit is the full height. With 12
  // bands, the fifth gives a limit of 40 and darkens rows 32 to 39.
  int32 limit = r == 0 ? int32(std::ceil(kThumbnailFrame.Height())) : int32(fBandHeight * float(r));
  int32 left = 0;
  int32 right = int32(kThumbnailFrame.Width());
  int32 rows = int32(fThumbRect.bottom) + 1;
  // Resumes after the last darkened row, since a second pass would darken a row again: 200 becomes
  // 160, then 128.
  for (int32 row = fLastDarkenedRow + 1; row < limit && row < rows; ++row) {
    for (int32 x = left; x < right; ++x) {
      uint8* p = pixelAt(fThumbNailBM, x, row);
      p[0] = uint8(p[0] * 0.8);
      p[1] = uint8(p[1] * 0.8);
      p[2] = uint8(p[2] * 0.8);
    }
    fLastDarkenedRow = row;
  }
}

void TStatusWindow::updateProgressBar(float percent) {
  std::lock_guard<std::recursive_mutex> hold(fLock);
  // Replaces the old value and does not accumulate: 25 followed by 50 gives 50.
  fProgress += percent - fProgress;
  notify(TStatusPresenter::eProgressChanged);
}

void EnsurePreviousIOIsDone(BRect frame) {
  if (gSocket == nullptr) return;

  BRect notice(frame.left, frame.top, frame.left + 250, frame.top + 100);
  // Centred on whole pixels.
  const int32 dx = (int32(std::ceil(frame.Width())) - 250) / 2;
  const int32 dy = (int32(std::ceil(frame.Height())) - 100) / 2;
  // For a frame 1023 wide and 767 high the offsets are 386 and 333.
  notice.OffsetBy(float(dx), float(dy));
  char text[256];
  std::snprintf(text, sizeof text, "%s", "Wait to finish sending data to the printer");

  TWaitNoticePresenter* presenter = gWaitNoticePresenterFactory ? gWaitNoticePresenterFactory() : nullptr;
  if (presenter) presenter->Show(notice, text);
  // Sleeps before each check, so the return can lag the release of the socket by up to one
  // interval. The wait happens even without a presenter.
  do {
    snooze(gWaitNoticeInterval);
    size_t length = std::strlen(text);
    // Stops the dots at 250 characters, which keeps the text and its terminator inside the
    // 256-byte buffer.
    if (length <= 249) {
      text[length] = '.';
      text[length + 1] = '\0';
      if (presenter) presenter->Update(text);
    }
  } while (gSocket != nullptr);
  if (presenter) presenter->Quit();
  delete presenter;
}
