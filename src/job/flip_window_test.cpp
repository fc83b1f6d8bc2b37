// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/flip_window.h"

#include <gtest/gtest.h>

#include <thread>

#include "job/render_test_support.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "runtime/globals.h"

namespace {

// Presses Continue `presses` times from a thread of its own, as a window's
// thread would.
struct TScriptedFlip : TFlipPresenter {
  static inline int sPresses = 1;
  static inline int sShown = 0;
  static inline int sBeeps = 0;
  std::thread fThread;
  void Show(TFlipWindow& window) override {
    ++sShown;
    int presses = sPresses;
    // The press count is copied, but the window is captured by reference, so the thread must end
    // before the window is deleted.
    fThread = std::thread([&window, presses] {
      for (int i = 0; i < presses; ++i) {
        BMessage m(1);
        window.MessageReceived(&m);
      }
      // A code other than 1 must leave the semaphore alone. It goes last, after the real presses.
      BMessage other(2);
      window.MessageReceived(&other);
    });
  }
  void Beep() override { ++sBeeps; }
  void Quit(TFlipWindow&) override {
    // Destroying a joinable std::thread ends the program, so the join must come before the
    // presenter is deleted.
    if (fThread.joinable()) fThread.join();
  }
};

TEST(FlipWindow, ContinueReleasesTheJobOncePerPress) {
  TRenderGlobals globals;
  gFlipPresenterFactory = [] { return static_cast<TFlipPresenter*>(new TScriptedFlip); };
  for (int presses : {1, 2}) {
    SCOPED_TRACE(presses);
    TScriptedFlip::sPresses = presses;
    TScriptedFlip::sShown = TScriptedFlip::sBeeps = 0;
    TFlipWindow* w = new TFlipWindow();
    for (int i = 0; i < presses; ++i) {
      // The timeout is in microseconds: a lost release fails the test after 20 seconds instead of
      // hanging it.
      EXPECT_EQ(acquire_sem_etc(w->fPageFlipDoneSemaphore, 1, B_RELATIVE_TIMEOUT, 20000000), B_OK);
    }
    // Other messages release nothing.
    snooze(50000);
    // The 50 ms pause gives the thread time to send code 2. A timeout of 0 then asks without
    // waiting, and B_WOULD_BLOCK shows that no release is left over.
    EXPECT_EQ(acquire_sem_etc(w->fPageFlipDoneSemaphore, 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
    EXPECT_EQ(TScriptedFlip::sShown, 1);
    EXPECT_EQ(TScriptedFlip::sBeeps, 1);
    EXPECT_FALSE(gUserCancel);
    w->Lock();
    w->Quit();
  }
  // The factory is global, so it is cleared before the next test.
  gFlipPresenterFactory = nullptr;
}

TEST(FlipWindow, TextsComeFromTheStringTable) {
  TRenderGlobals globals;
  gFlipPresenterFactory = [] { return static_cast<TFlipPresenter*>(new TScriptedFlip); };
  TScriptedFlip::sPresses = 1;
  TFlipWindow* w = new TFlipWindow();
  acquire_sem(w->fPageFlipDoneSemaphore);
  EXPECT_STREQ(w->title(), "FerlJet Flip Page Alert");
  EXPECT_STREQ(w->continueLabel(), "Continue");
  EXPECT_STREQ(w->heading(), "To print the back side of the pages follow the below instructions.");
  EXPECT_STREQ(w->step(1), "Remove the pages from the OUT tray.");
  // Steps 1 and 4 are the ends of the accepted range, strings 129 and 132.
  EXPECT_STREQ(w->step(4), "Click Continue to print the even pages.");
  w->Lock();
  w->Quit();
  gFlipPresenterFactory = nullptr;
}

TEST(FlipWindow, WithoutAPresenterTheJobIsCancelledNotBlocked) {
  TRenderGlobals globals;
  gFlipPresenterFactory = nullptr;
  TFlipWindow* w = new TFlipWindow();
  // The constructor made this release before it returned, so the wait needs no other thread.
  EXPECT_EQ(acquire_sem_etc(w->fPageFlipDoneSemaphore, 1, B_RELATIVE_TIMEOUT, 1000000), B_OK);
  EXPECT_TRUE(gUserCancel);
  w->Lock();
  w->Quit();
}

}  // namespace
