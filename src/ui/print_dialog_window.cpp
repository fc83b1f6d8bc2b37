// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/print_dialog_window.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "imaging/model_rules.h"
#include "imaging/print_guru.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/ui_str.h"
#include "ui/ui_loader.h"

namespace {
constexpr int32 kCommandKey = 0x2;
constexpr int32 kMaxDigits = 3;
}  // namespace

// The order of the tests matters: command shortcuts and keys aimed elsewhere pass before the bytes
// are looked at. Only the first byte decides, so an empty string counts as key 0 and is dropped,
// as are letters and signs.
bool numberFieldKeyPasses(ENumberField target, int32 modifiers, const char* bytes, int32 textLength,
                          int32 selectionLength) {
  if (modifiers & kCommandKey) return true;
  if (target == eNotANumberField) return true;
  // Must come before bytes[0] is read; a key without a string has nothing to filter.
  if (bytes == nullptr) return true;
  const unsigned char key = static_cast<unsigned char>(bytes[0]);
  switch (key) {
    case 8:    // backspace
    case 9:    // tab
    case 10:   // enter
    case 28:   // left
    case 29:   // right
    case 30:   // up
    case 31:   // down
    case 127:  // delete
      return true;
    default: break;
  }
  // A typed digit replaces the selection, so only the text outside it counts. With "123" and
  // nothing selected, 3 - 0 = 3 exceeds 2 and the digit is dropped; with one digit selected, 3 - 1
  // = 2 lets it through and the field stays at three digits.
  if (key >= '0' && key <= '9') return textLength - selectionLength <= kMaxDigits - 1;
  return false;
}

bool numberFieldKeyPasses(ENumberField target, const BMessage& keyDown, int32 textLength, int32 selectionLength) {
  const char* bytes = nullptr;
  if (keyDown.FindString("bytes", &bytes) != B_OK) bytes = nullptr;
  return numberFieldKeyPasses(target, keyDown.GetInt32("modifiers", 0), bytes, textLength, selectionLength);
}

int32 numberFieldValue(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  // Where long has 64 bits, a plain cast would wrap, so 3000000000 becomes 2147483647 here. Text
  // too long even for long is already held at its limits by strtol and ends up clamped as well.
  // Trailing text is ignored: "12a" gives 12.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32(value);
}

TPrintDialogWindow::TPrintDialogWindow(TPrintDialogSettings* settings)
    : TSetupDialogWindow(BRect(100, 100, 450, 393), gUI->getUIStr(eStrPrintDialogTitle),
                         "ferl_printdialog_window_posn"),
      fSettings(settings) {
  FJ_ASSERT(settings != nullptr);
  delete gJobSettings;
  gJobSettings = new TJobSettings();
  gPrintGuru = new TPrintGuru;
  // Any other stored quality is replaced in the caller's record itself, so the caller gets Faster
  // back even if the user never touches the menu.
  if (fSettings->fQuality != eFasterQuality && fSettings->fQuality != eBetterQuality &&
      fSettings->fQuality != eFaxGrayScaleQuality)
    fSettings->fQuality = eFasterQuality;
  fCopiesText = std::to_string(fSettings->fCopies);
  // fPresenter is set before Run starts the message thread, because MessageReceived reads it
  // without taking fStateLock. A missing table or factory leaves it null and the dialog is
  // answered without a window.
  const TFerlJetUIPresenters* table = windowPresenters();
  if (table != nullptr && table->makePrintDialogPresenter != nullptr) fPresenter = table->makePrintDialogPresenter();
  Run();
  if (fPresenter != nullptr) fPresenter->Show(*this);
  else answerWithoutWindow("job settings");
}

TPrintDialogWindow::~TPrintDialogWindow() {
  // The presenter goes first, while the globals behind the window's getters still exist. They are
  // set to null after deletion because hasTwoSidedTab tests gJobSettings.
  if (fPresenter != nullptr) {
    fPresenter->Quit();
    delete fPresenter;
    fPresenter = nullptr;
  }
  delete gJobSettings;
  gJobSettings = nullptr;
  delete gPrintGuru;
  gPrintGuru = nullptr;
}

// Copies the whole record under the lock, so a reader on another thread never sees a message half
// applied. The lock is not recursive: neither this nor the getters built on it may be called with
// fStateLock held.
TPrintDialogSettings TPrintDialogWindow::settings() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return *fSettings;
}

int32 TPrintDialogWindow::qualityLabelId() const {
  const int32 quality = settings().fQuality;
  return quality == eBetterQuality ? 53 : quality == eFaxGrayScaleQuality ? 54 : 52;
}

int32 TPrintDialogWindow::qualityPictureId() const {
  const int32 quality = settings().fQuality;
  return quality == eBetterQuality ? 6 : quality == eFaxGrayScaleQuality ? 4 : 5;
}

int32 TPrintDialogWindow::pageOrderPictureId() const { return settings().fReverseOrderEnabled != 0 ? 0 : 1; }

bool TPrintDialogWindow::hasTwoSidedTab() const {
  // The :: picks the free function; without it the name would find this member, which takes no
  // argument.
  return ::hasTwoSidedTab(gJobSettings != nullptr ? gJobSettings->getPrinterModel() : "");
}

bool TPrintDialogWindow::pageRangeFromOn() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fFromOn;
}

std::string TPrintDialogWindow::copiesText() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fCopiesText;
}

void TPrintDialogWindow::setFromOn() {
  // Called with fStateLock held.
  fFromOn = true;
}

// Messages common to the setup dialogs are taken first. The others change the record under
// fStateLock and only note in redraw what the presenter must show; the presenter is called after
// the lock is released, since a call that led back to settings() would otherwise block for good.
void TPrintDialogWindow::MessageReceived(BMessage* message) {
  if (handleDialogMessage(message)) return;
  const char* text = message->GetString("text", "");
  enum { eNothing, eQualityPicture, ePageOrderPicture, eFromOn, eCopiesReset } redraw = eNothing;
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    TPrintDialogSettings& s = *fSettings;
    switch (message->what) {
      case eMsgQualityBetter:
        s.fQuality = eBetterQuality;
        redraw = eQualityPicture;
        break;
      case eMsgQualityFaster:
        s.fQuality = eFasterQuality;
        redraw = eQualityPicture;
        break;
      case eMsgQualityGray:
        s.fQuality = eFaxGrayScaleQuality;
        redraw = eQualityPicture;
        break;
      case eMsgReverseOrder:
        // Toggles, and turns any nonzero value into 0, so the field holds 0 or 1 from then on.
        s.fReverseOrderEnabled = s.fReverseOrderEnabled != 0 ? 0 : 1;
        redraw = ePageOrderPicture;
        break;
      case eMsgTwoSided: s.fDuplexEngaged = !s.fDuplexEngaged; break;
      case eMsgCopies: {
        fCopiesText = text;
        const int32 copies = numberFieldValue(text);
        // The record never takes a count below 1 from here. "250" is stored as it is; "", "0" or
        // "-3" store 1, and the remembered text, the field and the record are brought back in
        // step.
        if (copies >= 1) {
          s.fCopies = copies;
        } else {
          s.fCopies = 1;
          fCopiesText = "1";
          redraw = eCopiesReset;
        }
        break;
      }
      case eMsgPageRangeAll:
        // fFromText and fToText are kept, so eMsgPageRangeFrom can restore the typed range later.
        s.fFirstPage = 0;
        s.fLastPage = 2147483647;
        fFromOn = false;
        break;
      case eMsgPageRangeFrom:
        s.fFirstPage = numberFieldValue(fFromText.c_str());
        setFromOn();
        s.fLastPage = numberFieldValue(fToText.c_str());
        break;
      case eMsgFromPage:
        fFromText = text;
        s.fFirstPage = numberFieldValue(text);
        setFromOn();
        // Keeps the range from running backwards: with last page 5, a first page of 8 moves the
        // last page to 8. Only the record moves; fToText keeps what was typed.
        if (s.fLastPage < s.fFirstPage) s.fLastPage = s.fFirstPage;
        redraw = eFromOn;
        break;
      case eMsgToPage:
        fToText = text;
        s.fLastPage = numberFieldValue(text);
        setFromOn();
        // Here too the last page gives way, not the first: with first page 8, typing 5 stores 8.
        if (s.fFirstPage > s.fLastPage) s.fLastPage = s.fFirstPage;
        redraw = eFromOn;
        break;
      case eMsgAutoDuplex: s.fUseAutoDuplexer = 1; break;
      case eMsgManualDuplex: s.fUseAutoDuplexer = 0; break;
      default: return BLooper::MessageReceived(message);
    }
  }
  if (fPresenter == nullptr) return;
  switch (redraw) {
    case eQualityPicture: fPresenter->InvalidateQualityPicture(); break;
    case ePageOrderPicture: fPresenter->InvalidatePageOrderPicture(); break;
    case eFromOn: fPresenter->SetPageRangeFromOn(); break;
    case eCopiesReset:
      fPresenter->Beep();
      // Should this change post another eMsgCopies, "1" takes the accepting branch, so the reset
      // does not repeat.
      fPresenter->SetCopiesText("1");
      break;
    case eNothing: break;
  }
}

void TPrintDialogWindow::setResultAndRelease(int32 result) {
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    // The result is stored before the semaphore is released, so a thread woken by it finds the
    // answer in place. The release order also makes the earlier edits visible to a reader that
    // loads fResult with acquire.
    __atomic_store_n(&fSettings->fResult, result, __ATOMIC_RELEASE);
  }
  release_sem(gPrintDialogSemaphore);
}

void TPrintDialogWindow::setButtonsEnabled(bool enabled) {
  if (fPresenter != nullptr) fPresenter->SetButtonsEnabled(enabled);
}

void TPrintDialogWindow::beep() {
  if (fPresenter != nullptr) fPresenter->Beep();
}

void TPrintDialogWindow::graphicFeedback(uint32 what) {
  if (fPresenter != nullptr) fPresenter->GraphicFeedback(what);
}
