// SPDX-License-Identifier: GPL-2.0-or-later
// The page flip prompt of manual two-sided printing: the job thread waits on
// the window's semaphore until the user has turned the printed stack over
// and pressed Continue. The semaphore logic lives here; a presenter (console
// or window) shows the instructions and answers Continue.
#pragma once

#include "platform/support_defs.h"

class BMessage;
class TFlipWindow;

class TFlipPresenter {
 public:
  virtual ~TFlipPresenter() = default;
  // Shows the instructions; calls window.MessageReceived with code 1 (from
  // any thread) when the user presses Continue.
  virtual void Show(TFlipWindow& window) = 0;
  virtual void Beep() = 0;
  // The window is going away; stop asking.
  virtual void Quit(TFlipWindow& window) = 0;
};

// Installed by the driver's start-up and by tests; null means nobody can
// answer, and the window then cancels the job instead of waiting forever.
using TFlipPresenterFactory = TFlipPresenter* (*)();
extern TFlipPresenterFactory gFlipPresenterFactory;

class TFlipWindow {
 public:
  // Builds and shows the window, then beeps.
  TFlipWindow();
  virtual ~TFlipWindow();

  bool Lock();
  void Unlock();
  // Closes and deletes the window; the caller holds the lock.
  void Quit();
  virtual void MessageReceived(BMessage* message);
  virtual bool QuitRequested();

  // The texts of the window, in the job's language: the title, the heading,
  // the four steps and the button.
  const char* title() const;
  const char* heading() const;
  const char* step(int32 n) const;  // n = 1 .. 4
  const char* continueLabel() const;

  sem_id fPageFlipDoneSemaphore = -1;

 private:
  TFlipPresenter* fPresenter = nullptr;
  bool fLocked = false;
};
