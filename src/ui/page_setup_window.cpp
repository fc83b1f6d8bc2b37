// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/page_setup_window.h"

#include <cmath>

#include "imaging/model_rules.h"
#include "imaging/print_guru.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/page_units.h"
#include "runtime/ui_str.h"
#include "ui/add_printer_window.h"
#include "ui/print_dialog_window.h"
#include "ui/ui_loader.h"

TPageSetupThumbnail pageSetupThumbnail(const TPageSetupSettings& settings, const char* model, float viewWidth,
                                       float viewHeight) {
  double top = 0.25;
  double bottom = thumbnailBottomMarginInches(model);
  // The wide margins replace both the usual 0.25 inch at the top and the model's own bottom
  // margin.
  if (settings.fTwoSidedSafeMargins) top = bottom = 0.7;
  float w = settings.fA4 ? 595.2756f : 612;
  float h = settings.fA4 ? 841.8898f : 792;
  if (settings.fLandscape) std::swap(w, h);
  const float t = float(kPointsPerInch * top);
  const float b = float(kPointsPerInch * bottom);
  // In landscape the sheet's top margin lies on the left and its bottom margin on the right; the
  // other two sides keep 18 points.
  BRect printable = settings.fLandscape ? BRect(t, 18, w - b, h - 18) : BRect(18, t, w - 18, h - b);

  TPageSetupThumbnail thumb;
  // The longer side fills the view. Letter portrait in a view 198 high gives 198 / 792 = 0.25 and
  // a centre at (76.5, 99).
  thumb.fScale = h >= w ? viewHeight / std::trunc(h) : viewWidth / std::trunc(w);
  thumb.fCentre = BPoint(thumb.fScale * w / 2, thumb.fScale * h / 2);
  // The rectangles are in points around the page's middle, shifted by whole points: Letter
  // portrait runs from (-306, -396) to (306, 396), while A4's width of 595.2756 is shifted by 297.
  const float dx = -std::trunc(w / 2);
  const float dy = -std::trunc(h / 2);
  thumb.fPaper = BRect(dx, dy, w + dx, h + dy);
  thumb.fPrintable = BRect(printable.left + dx, printable.top + dy, printable.right + dx, printable.bottom + dy);
  return thumb;
}

TPageSetupWindow::TPageSetupWindow(TPageSetupSettings* settings)
    : TSetupDialogWindow(BRect(100, 100, 450, 387), gUI->getUIStr(eStrPageSetupTitle), "ferl_pagesetup_window_posn"),
      fSettings(settings) {
  FJ_ASSERT(settings != nullptr);
  gPrintGuru = new TPrintGuru;
  const TFerlJetUIPresenters* table = windowPresenters();
  if (table != nullptr && table->makePageSetupPresenter != nullptr) fPresenter = table->makePageSetupPresenter();
  // The loop runs before the presenter is shown, so messages from its controls are handled.
  // Without a presenter the dialog answers OK, and whoever waits for the result is not left
  // hanging.
  Run();
  if (fPresenter != nullptr) fPresenter->Show(*this);
  else answerWithoutWindow("page settings");
}

TPageSetupWindow::~TPageSetupWindow() {
  // The presenter goes first, while the window and gPrintGuru still exist.
  if (fPresenter != nullptr) {
    fPresenter->Quit();
    delete fPresenter;
    fPresenter = nullptr;
  }
  delete gPrintGuru;
  gPrintGuru = nullptr;
}

TPageSetupSettings TPageSetupWindow::settings() const {
  // The copy is made under the lock because a paper or orientation change sets two flags; a reader
  // on another thread could otherwise see both fUSLetter and fA4 true.
  std::lock_guard<std::mutex> hold(fStateLock);
  return *fSettings;
}

TPageSetupThumbnail TPageSetupWindow::thumbnail(float viewWidth, float viewHeight) const {
  return pageSetupThumbnail(settings(), model(), viewWidth, viewHeight);
}

const char* TPageSetupWindow::model() const { return gJobSettings != nullptr ? gJobSettings->getPrinterModel() : ""; }

// The leading :: picks the free function; without it the name would find this member, which takes
// no model.
bool TPageSetupWindow::hasSafeMarginsCheckBox() const { return ::hasSafeMarginsCheckBox(model()); }

void TPageSetupWindow::MessageReceived(BMessage* message) {
  // Called before the lock is taken, since the shared messages lock fStateLock themselves, for
  // example in setResultAndRelease().
  if (handleDialogMessage(message)) return;
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    switch (message->what) {
      case eMsgUSLetter:
        fSettings->fUSLetter = true;
        fSettings->fA4 = false;
        break;
      case eMsgA4:
        fSettings->fA4 = true;
        fSettings->fUSLetter = false;
        break;
      case eMsgPortrait:
        fSettings->fPortrait = true;
        fSettings->fLandscape = false;
        break;
      case eMsgLandscape:
        fSettings->fLandscape = true;
        fSettings->fPortrait = false;
        break;
      // A message without the value counts as 0, which turns the wide margins off.
      case eMsgSafeMargins: fSettings->fTwoSidedSafeMargins = message->GetInt32("be:value", 0) == 1; break;
      // An unknown code leaves the settings alone and skips the thumbnail's redraw.
      default: return BLooper::MessageReceived(message);
    }
  }
  // The lock is released by now, so a presenter that asks for settings() or thumbnail() while
  // redrawing does not block on it.
  if (fPresenter != nullptr) fPresenter->InvalidateThumbnail();
}

void TPageSetupWindow::setResultAndRelease(int32 result) {
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    // The release store publishes the settings written before it to a thread that reads fResult
    // with acquire ordering.
    __atomic_store_n(&fSettings->fResult, result, __ATOMIC_RELEASE);
  }
  // The result must be in place before this, as the woken caller may read it at once.
  release_sem(gPageSettingsSemaphore);
}

void TPageSetupWindow::setButtonsEnabled(bool enabled) {
  if (fPresenter != nullptr) fPresenter->SetButtonsEnabled(enabled);
}

void TPageSetupWindow::beep() {
  if (fPresenter != nullptr) fPresenter->Beep();
}

void TPageSetupWindow::graphicFeedback(uint32 what) {
  if (fPresenter != nullptr) fPresenter->GraphicFeedback(what);
}

namespace {

BLooper* makePageSetupWindow(TPageSetupSettings* settings) { return new TPageSetupWindow(settings); }
BLooper* makePrintDialogWindow(TPrintDialogSettings* settings) { return new TPrintDialogWindow(settings); }
BLooper* makeAddPrinterWindow(TAddPrinterSettings* settings) { return new TAddPrinter2(settings); }
// The cast holds only for a window that came from makeAddPrinterWindow().
void showAddPrinterWindow(BLooper* window) { static_cast<TAddPrinter2*>(window)->Show(); }

}  // namespace

// It only stores function pointers and creates no window, so it can run during static
// initialisation, and a second call changes nothing.
void InstallSetupWindows() {
  gPageSetupWindowFactory = makePageSetupWindow;
  gPrintDialogWindowFactory = makePrintDialogWindow;
  gAddPrinterWindowFactory = makeAddPrinterWindow;
  gAddPrinterWindowShow = showAddPrinterWindow;
}

// The driver file's entry points show these windows.
[[maybe_unused]] static const bool gSetupWindowsInstalled = (InstallSetupWindows(), true);
