// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/flip_window.h"

#include "platform/kernel.h"
#include "platform/message.h"
#include "runtime/globals.h"
#include "runtime/ui_str.h"

// Joins a semaphore that starts at count 0 to a presenter made by an installable factory. The
// constructor creates the semaphore before showing anything, so an answer that comes at once is
// kept as a count and a later wait returns immediately. Message code 1 adds that count, and the
// destructor deletes the presenter before the semaphore it may still release.
TFlipPresenterFactory gFlipPresenterFactory = nullptr;

TFlipWindow::TFlipWindow() {
  fPageFlipDoneSemaphore = create_sem(0, "pageFlipSemaphore");
  FJ_ASSERT(fPageFlipDoneSemaphore >= B_NO_ERROR);
  if (gFlipPresenterFactory) fPresenter = gFlipPresenterFactory();
  if (fPresenter == nullptr) {
    // Nobody can press Continue: cancel rather than block the job for ever.
    gUserCancel = true;
    // Released after the cancel flag is set, so a waiter that gets through finds it set.
    release_sem(fPageFlipDoneSemaphore);
    return;
  }
  fPresenter->Show(*this);
  fPresenter->Beep();
}

TFlipWindow::~TFlipWindow() {
  delete fPresenter;
  fPresenter = nullptr;
  delete_sem(fPageFlipDoneSemaphore);
}

bool TFlipWindow::Lock() {
  fLocked = true;
  return true;
}

void TFlipWindow::Unlock() { fLocked = false; }

// Needs a window made with new; nothing may use it afterwards, Unlock included.
void TFlipWindow::Quit() {
  if (fPresenter) fPresenter->Quit(*this);
  delete this;
}

void TFlipWindow::MessageReceived(BMessage* message) {
  if (message && message->what == 1) release_sem(fPageFlipDoneSemaphore);
}

bool TFlipWindow::QuitRequested() { return true; }

const char* TFlipWindow::title() const { return gUI->getUIStr(eStrFlipWindowTitle); }
const char* TFlipWindow::heading() const { return gUI->getUIStr(eStrFlipInstructions); }
const char* TFlipWindow::step(int32 n) const {
  FJ_ASSERT(n >= 1 && n <= 4);
  return gUI->getUIStr(EUIStr(eStrFlipInstructions + n));  // steps 1 to 4 follow the instructions
}
const char* TFlipWindow::continueLabel() const { return gUI->getUIStr(eStrFlipContinue); }
