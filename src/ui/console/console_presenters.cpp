// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/console/console_presenters.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/alert.h"
#include "platform/message.h"
#include "runtime/globals.h"
#include "runtime/message_text.h"
#include "runtime/ui_str.h"

namespace {

void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

// Ctrl-C, and the end signals of a session or a service manager (SIGTERM,
// SIGHUP): the first one cancels the job (which still ends its page and the
// job cleanly); a second one ends the program at once, through whatever
// handled the signal before the job (which may remove its files first).
constexpr int kJobSignals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPreviousActions[3];
std::atomic<int> gInterrupts{0};
// The note of the first signal, in the job's language, written before the
// handler is installed (a handler cannot look texts up).
char gCancelNote[256];

// A job line in the job's language.
std::string jobLine(EMsgText id) {
  return "ferljet: " + MessageText(gUI != nullptr ? gUI->fLanguage : TUIStr::eEnglish, id) + "\n";
}

void onInterrupt(int signal) {
  if (gInterrupts.fetch_add(1) == 0) {
    gUserCancel = true;
    ssize_t ignored = ::write(2, gCancelNote, std::strlen(gCancelNote));
    (void)ignored;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (kJobSignals[i] == signal) ::sigaction(signal, &gPreviousActions[i], nullptr);
  }
  ::raise(signal);
}

void restoreSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kJobSignals[i], &gPreviousActions[i], nullptr);
}

TStatusPresenter* makeStatusPresenter() { return new TConsoleStatusPresenter(2); }
TFlipPresenter* makeFlipPresenter() { return new TConsoleFlipPresenter(); }
TWaitNoticePresenter* makeWaitNotice() { return new TConsoleWaitNotice(2); }

// The job's progress as the bar shows it: whole percent, 0 to 100.
int shownPercent(const TStatusWindow& window) { return std::clamp(int(std::lround(window.progress())), 0, 100); }

}  // namespace

// The driver file shows its windows on the console unless other presenters
// are installed later (windows, when a display is present).
[[maybe_unused]] static const bool gConsolePresentersInstalled = (InstallConsolePresenters(), true);

void InstallConsolePresenters() {
  gStatusPresenterFactory = makeStatusPresenter;
  gFlipPresenterFactory = makeFlipPresenter;
  gWaitNoticePresenterFactory = makeWaitNotice;
}

bool HaveControllingTerminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// --- status ---

TConsoleStatusPresenter::TConsoleStatusPresenter(int fd) : fFd(fd), fTerminal(::isatty(fd) == 1) {}

TConsoleStatusPresenter::~TConsoleStatusPresenter() {
  if (fSignalsInstalled) {
    restoreSignals();
    fSignalsInstalled = false;
  }
}

void TConsoleStatusPresenter::writeText(const char* text) { writeAll(fFd, text, std::strlen(text)); }

void TConsoleStatusPresenter::Show(TStatusWindow& window) {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  std::snprintf(gCancelNote, sizeof gCancelNote, "\n%s", jobLine(eMsgCancellingPressAgain).c_str());
  gInterrupts = 0;
  bool installed = true;
  for (int i = 0; i < 3; ++i) installed = ::sigaction(kJobSignals[i], &action, &gPreviousActions[i]) == 0 && installed;
  fSignalsInstalled = installed;
  drawBar(window);
}

void TConsoleStatusPresenter::drawBar(TStatusWindow& window) {
  const int percent = shownPercent(window);
  char line[256];
  if (fTerminal) {
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    // The whole job done: the line ends here, before the closing messages.
    std::snprintf(line, sizeof line, "\r\033[K[%s] %3d%%  %s %s  %s %s%s", bar, percent,
                  gUI->getUIStr(eStrPageCounterLabel), window.pageText(), gUI->getUIStr(eStrCopyCounterLabel),
                  window.copyText(), percent == 100 ? "\n" : "");
    fLastPercent = percent;
    writeText(line);
    fLineOpen = percent != 100;
    // Others writing to stderr end the line first.
    if (fFd == STDERR_FILENO) gConsoleProgressLineOpen = fLineOpen;
    return;
  } else {
    std::snprintf(line, sizeof line, "%s %s  %s %s  %d%%\n", gUI->getUIStr(eStrPageCounterLabel), window.pageText(),
                  gUI->getUIStr(eStrCopyCounterLabel), window.copyText(), percent);
    // A log gets each state once.
    fLastPercent = percent;
    if (fLastLine == line) return;
    fLastLine = line;
    writeText(line);
    return;
  }
  fLastPercent = percent;
  writeText(line);
}

void TConsoleStatusPresenter::Changed(TStatusWindow& window, uint32 changes) {
  if (gUserCancel && !fCancelNoted) {
    fCancelNoted = true;
    if (fTerminal) endLine();
    writeText(jobLine(eMsgCancelledEndingPage).c_str());
  }
  if (fTerminal) {
    const int percent = shownPercent(window);
    if ((changes & (ePageChanged | eCopyChanged)) || percent != fLastPercent) drawBar(window);
  } else if (changes & eCopyChanged) {
    // The page loop sets the copy counter last for each page.
    drawBar(window);
  }
}

void TConsoleStatusPresenter::endLine() {
  if (fFd == STDERR_FILENO) {
    if (fLineOpen) end_console_progress_line();
  } else if (fLineOpen) {
    writeText("\n");
  }
  fLineOpen = false;
}

void TConsoleStatusPresenter::Beep() {
  if (fTerminal) writeText("\a");
}

void TConsoleStatusPresenter::Quit(TStatusWindow& window) {
  if (fTerminal) {
    // Another writer (an alert, a transport's note) may have ended the bar's
    // line since it was drawn; an unchanged bar is then not drawn again.
    if (fFd == STDERR_FILENO && !gConsoleProgressLineOpen) fLineOpen = false;
    if (fLineOpen || fLastPercent != shownPercent(window)) drawBar(window);
    endLine();
  } else if (fLastPercent != shownPercent(window)) {
    drawBar(window);
  }
  if (fSignalsInstalled) {
    restoreSignals();
    fSignalsInstalled = false;
  }
}

// --- page flip ---

TConsoleFlipPresenter::TConsoleFlipPresenter(int in, int out) : fIn(in), fOut(out) {}

TConsoleFlipPresenter::~TConsoleFlipPresenter() {
  if (fReader.joinable()) {
    if (fWake[1] >= 0) writeAll(fWake[1], "q", 1);
    fReader.join();
  }
  for (int& fd : fWake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (fOwnsTerminal && fIn >= 0) ::close(fIn);
}

void TConsoleFlipPresenter::writeText(const char* text) { writeAll(fOut >= 0 ? fOut : 2, text, std::strlen(text)); }

void TConsoleFlipPresenter::Show(TFlipWindow& window) {
  end_console_progress_line();
  if (fIn < 0 && fOut < 0) {
    fIn = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    fOut = fIn;
    fOwnsTerminal = fIn >= 0;
  }
  if (fIn < 0 || ::pipe2(fWake, O_CLOEXEC) != 0) {
    // Nobody can turn the stack: cancel instead of waiting for ever.
    const std::string note = jobLine(eMsgNoTerminalForFlip);
    writeAll(2, note.data(), note.size());
    gUserCancel = true;
    BMessage continuePressed(1);
    window.MessageReceived(&continuePressed);
    return;
  }
  std::string text = "\n";
  text += window.title();
  text += "\n";
  text += window.heading();
  text += "\n";
  // On a terminal the last step is Enter, not the window's Continue button.
  const TUIStr::UILanguage language = gUI != nullptr ? gUI->fLanguage : TUIStr::eEnglish;
  for (int32 n = 1; n <= 3; ++n) { text += "  " + std::to_string(n) + ". " + window.step(n) + "\n"; }
  text += "  4. " + MessageText(language, eMsgFlipPressEnter) + "\n" + MessageText(language, eMsgFlipEnterKey);
  writeText(text.c_str());
  fReader = std::thread(&TConsoleFlipPresenter::waitForEnter, this, &window);
}

void TConsoleFlipPresenter::waitForEnter(TFlipWindow* window) {
  for (;;) {
    pollfd fds[2] = {{fIn, POLLIN, 0}, {fWake[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, 200);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents) return;
    if (gUserCancel) {
      // Cancel during the wait: let the job go on to its clean end.
      writeText("\n");
      break;
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char c;
      ssize_t n = ::read(fIn, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The terminal went away: nobody can confirm any more.
        gUserCancel = true;
        break;
      }
      if (c == '\n' || c == '\r') break;
    }
  }
  BMessage continuePressed(1);
  window->MessageReceived(&continuePressed);
}

void TConsoleFlipPresenter::Beep() {
  if (fIn >= 0) writeText("\a");
}

void TConsoleFlipPresenter::Quit(TFlipWindow&) {
  if (fReader.joinable()) {
    if (fWake[1] >= 0) writeAll(fWake[1], "q", 1);
    fReader.join();
  }
}

// --- wait notice ---

TConsoleWaitNotice::TConsoleWaitNotice(int fd) : fFd(fd) {}

void TConsoleWaitNotice::Show(BRect, const char* text) {
  writeAll(fFd, "ferljet: ", 9);
  writeAll(fFd, text, std::strlen(text));
  fShown = std::strlen(text);
}

void TConsoleWaitNotice::Update(const char* text) {
  size_t length = std::strlen(text);
  if (length > fShown) writeAll(fFd, text + fShown, length - fShown);
  fShown = length;
}

void TConsoleWaitNotice::Quit() { writeAll(fFd, "\n", 1); }
