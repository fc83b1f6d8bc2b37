// SPDX-License-Identifier: GPL-2.0-or-later
// The stand-alone application: the information window with the About pane
// ("FerlJet Information"), or the About texts on a stream when no window can
// be shown.
#pragma once

#include <cstdio>

#include "platform/looper.h"

class TInfoPresenter;

class HelloWindow : public BLooper {
 public:
  // Builds the window; the application shows it. quitSemaphore is released
  // once when the window is closed.
  HelloWindow(BRect frame, sem_id quitSemaphore, TInfoPresenter* presenter);
  ~HelloWindow() override;

  void Show();
  const char* Title() const { return "FerlJet Information"; }
  BRect Frame() const { return fFrame; }
  // Codes 7 (web button) and 8 (documentation button); others are ignored.
  void MessageReceived(BMessage* message) override;
  // Ends the application; the window closes.
  bool QuitRequested() override;

 private:
  BRect fFrame;
  sem_id fQuitSemaphore;
  TInfoPresenter* fPresenter;
};

class HelloApplication {
 public:
  HelloApplication();
  ~HelloApplication();
  // Shows the window and returns when it was closed. False (at once) when
  // no window can be shown.
  bool Run();

 private:
  sem_id fQuit;
};

// The About pane's texts, one line each, in gUI's language.
void writeAboutTexts(FILE* out);

// The stand-alone program: creates gMemMgr and an English gUI, shows the
// window (or writes the About texts on `out` without one), deletes both
// again; returns 0.
int runInformationApplication(FILE* out);
