// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dialog_window.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imaging/model_rules.h"
#include "job/status_monitor.h"
#include "pcl/service_jobs.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/roster.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "ui/ui_loader.h"

BPoint dialogPlacement(BRect frame, bool stored, BPoint storedPoint, BRect screen) {
  if (stored) {
    if (screen.Contains(storedPoint)) return storedPoint;
    // The opposite corner is tried when the top-left is off the screen. A 350 x 287 frame stored
    // at (-200, -150) reaches (150, 137), so it stays where the user left it.
    BPoint far(storedPoint.x + frame.Width(), storedPoint.y + frame.Height());
    if (screen.Contains(far)) return storedPoint;
  }
  // Halves are cut to whole pixels: a height of 287 gives 143. On a screen from (0, 0) to (1023,
  // 767) a 350 x 287 frame opens at (336.5, 240.5).
  const int32 halfW = int32(std::ceil(frame.Width())) / 2;  // whole pixels
  const int32 halfH = int32(std::ceil(frame.Height())) / 2;
  return BPoint(float((screen.right - screen.left) * 0.5 - halfW), float((screen.bottom - screen.top) * 0.5 - halfH));
}

TSetupDialogWindow::TSetupDialogWindow(BRect frame, const char* title, const char* positionAttr)
    : BLooper(title), fTitle(title), fPositionAttr(positionAttr), fFrame(frame) {
  BPoint stored(100, 100);
  // The attribute counts only when all its bytes were read and both coordinates are finite.
  // Otherwise no position is stored and the dialog opens centred.
  if (gPrinterAttrDir != nullptr &&
      gPrinterAttrDir->ReadAttr(positionAttr, B_POINT_TYPE, 0, &stored, sizeof stored) == ssize_t(sizeof stored) &&
      std::isfinite(stored.x) && std::isfinite(stored.y)) {
    fHasStoredPosition = true;
    fStoredPosition = stored;
  }
}

TSetupDialogWindow::~TSetupDialogWindow() = default;

BRect TSetupDialogWindow::Frame() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fFrame;
}

// The stored position is set only in the constructor, so it needs no lock; Frame() takes the lock
// itself.
BPoint TSetupDialogWindow::placement(BRect screenFrame) const {
  return dialogPlacement(Frame(), fHasStoredPosition, fStoredPosition, screenFrame);
}

void TSetupDialogWindow::FrameMoved(BPoint where) {
  {
    // The lock covers only the frame and is gone before the attribute is written, so readers of
    // the frame do not wait for storage.
    std::lock_guard<std::mutex> hold(fStateLock);
    fFrame.OffsetTo(where.x, where.y);
  }
  if (gPrinterAttrDir != nullptr)
    gPrinterAttrDir->WriteAttr(fPositionAttr.c_str(), B_POINT_TYPE, 0, &where, sizeof where);
}

bool TSetupDialogWindow::serviceIdle() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fServiceIdle;
}

bool TSetupDialogWindow::QuitRequested() {
  if (serviceIdle()) {
    // serviceIdle() has let go of fStateLock by now. That matters because Frame() takes it again,
    // and the mutex is not recursive.
    EnsurePreviousIOIsDone(Frame());
    setResultAndRelease(2);
  } else {
    beep();
  }
  // True would let the looper delete itself; the close box only reports the result 2, the same as
  // Cancel.
  return false;
}

void TSetupDialogWindow::answerWithoutWindow(const char* what) {
  std::fprintf(stderr, "ferljet: no window can be shown; the %s are taken as they are (OK)\n", what);
  // Posting sends the answer through the message loop, on the same path as a pressed OK button.
  PostMessage(eMsgOK);
}

bool TSetupDialogWindow::handleDialogMessage(BMessage* message) {
  switch (message->what) {
    case eMsgOK:
    case eMsgCancel:
      EnsurePreviousIOIsDone(Frame());
      setResultAndRelease(message->what == eMsgOK ? 1 : 2);
      return true;
    case eMsgTestPage:
    case eMsgAlign:
    case eMsgClean: startServiceJob(message->what); return true;
    case eMsgServiceDone:
      // Reached when a service ends and also when startServiceJob() could not start one; either
      // way the dialog becomes idle again.
      setButtonsEnabled(true);
      {
        std::lock_guard<std::mutex> hold(fStateLock);
        fServiceIdle = true;
      }
      return true;
    case eMsgWebPage:
    case eMsgLocalDocs: openLink(message->what); return true;
    default: return false;
  }
}

void TSetupDialogWindow::startServiceJob(uint32 what) {
  {
    // Test and change happen under one lock, so two requests cannot both start a job. The block
    // ends before Frame() below, which locks the same mutex.
    std::lock_guard<std::mutex> hold(fStateLock);
    if (!fServiceIdle) return;  // the buttons are disabled; a late click changes nothing
    fServiceIdle = false;
  }
  setButtonsEnabled(false);
  EnsurePreviousIOIsDone(Frame());
  const char* model = gJobSettings != nullptr ? gJobSettings->getPrinterModel() : "";
  thread_func job = nullptr;
  const char* name = nullptr;
  if (what == eMsgTestPage) {
    job = testPageThread;
    name = "testPageThread";
  } else if (what == eMsgClean) {
    job = cleanThread;
    name = "cleanThread";
  } else if (alignsAutomatically(model)) {
    job = autoAlignThread;
    name = "autoAlignThread";
  } else {
    if (!alignWindowKind(model).has_value() || !openAlignmentWizard(this)) {
      std::fprintf(stderr, "ferljet: the alignment wizard cannot be shown for this printer\n");
      PostMessage(eMsgServiceDone);
    }
    // With the wizard open the dialog stays busy: the buttons come back only when eMsgServiceDone
    // arrives.
    return;
  }
  // The thread gets its argument as an untyped pointer, so it must be exactly a BLooper pointer,
  // not one to the derived class.
  thread_id thread = spawn_thread(job, name, B_NORMAL_PRIORITY, static_cast<BLooper*>(this));
  if (thread < 0 || resume_thread(thread) != B_OK) {
    // No job runs, so nobody else would re-enable the buttons.
    std::fprintf(stderr, "ferljet: the %s could not be started\n", name);
    PostMessage(eMsgServiceDone);
  }
}

void TSetupDialogWindow::openLink(uint32 what) {
  const char* text = gUI->getUIStr(what == eMsgWebPage ? eStrWebAddress : eStrDocumentationAddress);
  const size_t length = std::strlen(text) + 1;
  char* block = static_cast<char*>(gMemMgr->AllocBlock(length, __FILE__, __LINE__, "", 1, 24));
  // Without memory no page is launched, but the beep and the button's feedback still follow.
  if (block != nullptr) {
    std::memcpy(block, text, length);
    const char* args[] = {block};
    be_roster->Launch("text/html", 1, args);
    gMemMgr->FreeBlock(block);
  }
  beep();
  graphicFeedback(what);
}
