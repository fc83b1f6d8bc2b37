// SPDX-License-Identifier: GPL-2.0-or-later
// Console presenters of the job's windows: the status monitor as a progress
// line on stderr (Ctrl-C cancels the job), the page flip prompt on the
// controlling terminal, and the wait notice on stderr.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "job/flip_window.h"
#include "job/status_monitor.h"

// Makes the console presenters the ones the job's windows use.
void InstallConsolePresenters();

// True when the controlling terminal can be opened for the flip prompt.
bool HaveControllingTerminal();

class TConsoleStatusPresenter : public TStatusPresenter {
 public:
  // fd: where the progress goes (stderr); a terminal gets a redrawn bar,
  // anything else one plain line per page.
  explicit TConsoleStatusPresenter(int fd = 2);
  ~TConsoleStatusPresenter() override;

  void Show(TStatusWindow& window) override;
  void Changed(TStatusWindow& window, uint32 changes) override;
  void Beep() override;
  void Quit(TStatusWindow& window) override;
  // A progress line has no picture of the page.
  bool ShowsThumbnail() const override { return false; }

 private:
  void drawBar(TStatusWindow& window);
  void writeText(const char* text);
  // Ends the redrawn bar's line, if it is still open.
  void endLine();

  int fFd;
  bool fTerminal;
  bool fLineOpen = false;
  bool fSignalsInstalled = false;
  bool fCancelNoted = false;
  int fLastPercent = -1;
  std::string fLastLine;  // without a terminal: the last line written
};

class TConsoleFlipPresenter : public TFlipPresenter {
 public:
  // in/out: the terminal (both -1: open /dev/tty when shown). The presenter
  // closes what it opened itself.
  TConsoleFlipPresenter(int in = -1, int out = -1);
  ~TConsoleFlipPresenter() override;

  void Show(TFlipWindow& window) override;
  void Beep() override;
  void Quit(TFlipWindow& window) override;

 private:
  void waitForEnter(TFlipWindow* window);
  void writeText(const char* text);

  int fIn;
  int fOut;
  bool fOwnsTerminal = false;
  int fWake[2] = {-1, -1};
  std::thread fReader;
};

class TConsoleWaitNotice : public TWaitNoticePresenter {
 public:
  explicit TConsoleWaitNotice(int fd = 2);
  void Show(BRect frame, const char* text) override;
  void Update(const char* text) override;
  void Quit() override;

 private:
  int fFd;
  size_t fShown = 0;
};
