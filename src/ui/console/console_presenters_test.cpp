// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/console/console_presenters.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "job/render_test_support.h"
#include "platform/alert.h"
#include "platform/kernel.h"
#include "runtime/globals.h"

namespace {

// Everything written to the read end of a pipe so far.
std::string drain(int fd) {
  // Everything the descriptor holds is returned, however much it is: reading goes on in pieces of
  // up to 4096 bytes until read() gives nothing more.
  std::string out;
  char buffer[4096];
  int flags = fcntl(fd, F_GETFL);
  // The write end is usually still open here, so a blocking read would hang once the pipe is
  // empty. With O_NONBLOCK it returns -1 instead and the loop ends; the old flags are put back
  // afterwards.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  fcntl(fd, F_SETFL, flags);
  return out;
}

struct TPipe {
  int fd[2] = {-1, -1};
  TPipe() { EXPECT_EQ(pipe(fd), 0); }
  ~TPipe() {
    // A descriptor still at -1 was never opened and is skipped.
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

TEST(ConsoleStatus, WithoutATerminalOneLinePerPageThenTheEnd) {
  TRenderGlobals globals;
  TPipe out;
  // No factory is set, so the presenter made below by hand is the one under test, and the test
  // must pass it each change itself.
  gStatusPresenterFactory = nullptr;
  TStatusWindow* w = new TStatusWindow(1, 2, 11);
  TConsoleStatusPresenter presenter(out.fd[1]);
  w->updatePage(0, 2);
  w->updateCopy(1, 1);
  presenter.Show(*w);
  // The page loop's three updates for each page, then its bands.
  for (int page = 1; page <= 2; ++page) {
    // Each call to the window sets the state and the Changed() after it reports it. The copy stays
    // 1/1, so eCopyChanged brings no second line for the page.
    w->updatePage(page, 2);
    presenter.Changed(*w, TStatusPresenter::ePageChanged);
    presenter.Changed(*w, TStatusPresenter::eThumbnailChanged);
    w->updateCopy(1, 1);
    presenter.Changed(*w, TStatusPresenter::eCopyChanged);
    for (int band = 0; band < 11; ++band) {
      w->moveToNextBand();
      presenter.Changed(*w, TStatusPresenter::eProgressChanged);
    }
  }
  presenter.Quit(*w);
  // Two pages of 11 bands make 22 steps: page 2 starts at 11/22, which is 50%, and ends at 100%.
  // The bands of page 1 write nothing by themselves, so there is no "Page: 1/2" line with 50%.
  EXPECT_EQ(drain(out.fd[0]), "Page: 0/2  Copy: 1/1  0%\n"
                              "Page: 1/2  Copy: 1/1  0%\n"
                              "Page: 2/2  Copy: 1/1  50%\n"
                              "Page: 2/2  Copy: 1/1  100%\n");
  // A looper must be locked when Quit() is called, and Quit() deletes it, so there is no delete
  // here.
  w->Lock();
  w->Quit();
}

// Standard error on a pseudo terminal for as long as the object lives, so
// that the presenter draws its bar and shares the line with other writers.
struct TTerminalOnStderr {
  int master = -1;
  int slave = -1;
  int savedStderr = -1;
  TTerminalOnStderr() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // Each early return leaves savedStderr at -1, so ok() is false, and the destructor still
    // closes whatever was opened. O_NOCTTY keeps the pseudo terminal from becoming the controlling
    // terminal of the test process.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode turns off output processing; otherwise "\n" would reach the master as "\r\n" and
    // the exact comparisons would fail.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // The real stderr must be duplicated before dup2() replaces it, or the destructor could not
    // bring it back.
    savedStderr = dup(STDERR_FILENO);
    dup2(slave, STDERR_FILENO);
  }
  bool ok() const { return savedStderr >= 0; }
  ~TTerminalOnStderr() {
    if (savedStderr >= 0) {
      dup2(savedStderr, STDERR_FILENO);
      close(savedStderr);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// What the terminal shows after the last line that another writer printed.
std::string afterLastNote(const std::string& screen, const std::string& note) {
  const size_t at = screen.rfind(note);
  // A missing note gives the whole screen behind a marker, which cannot equal an expected rest,
  // not even the empty one.
  return at == std::string::npos ? "(no note) " + screen : screen.substr(at + note.size());
}

TEST(ConsoleStatus, OnATerminalALineEndedByAnotherWriterIsNotDrawnAgainUnchanged) {
  struct TCase {
    int bandsAfterTheNote;  // of 11 on the second and last page
    std::string rest;       // what follows the note
  } cases[] = {
      {0, ""},                                                                        // cancelled: nothing new
      {11, "\r\033[K[##############################] 100%  Page: 2/2  Copy: 1/1\n"},  // finished after it
  };
  for (const TCase& c : cases) {
    TRenderGlobals globals;
    TTerminalOnStderr terminal;
    // Checked before the window is made, so a failure here leaves no looper behind.
    ASSERT_TRUE(terminal.ok());
    gStatusPresenterFactory = nullptr;
    TStatusWindow* w = new TStatusWindow(1, 2, 11);
    {
      // The inner scope ends the presenter before the screen is read, so anything written at its
      // end counts too.
      TConsoleStatusPresenter presenter(STDERR_FILENO);
      w->updatePage(1, 2);
      w->updateCopy(1, 1);
      presenter.Show(*w);
      for (int band = 0; band < 11; ++band) {
        w->moveToNextBand();
        presenter.Changed(*w, TStatusPresenter::eProgressChanged);
      }
      w->updatePage(2, 2);
      presenter.Changed(*w, TStatusPresenter::ePageChanged);
      // A transport's note while the bar's line is open.
      end_console_progress_line();
      const char note[] = "Preview: a note\n";
      ASSERT_EQ(write(STDERR_FILENO, note, sizeof note - 1), ssize_t(sizeof note - 1));
      // These bands are not reported through Changed(). With 11 of them the state goes from 50% to
      // 100%, and only the presenter's end can draw it; with 0 the state equals the bar already
      // drawn, so nothing may follow the note.
      for (int band = 0; band < c.bandsAfterTheNote; ++band) w->moveToNextBand();
      presenter.Quit(*w);
    }
    EXPECT_EQ(afterLastNote(drain(terminal.master), "Preview: a note\n"), c.rest) << c.bandsAfterTheNote;
    // The shared flag must be down at the end in both cases, or a later writer would believe a bar
    // is still open.
    EXPECT_FALSE(gConsoleProgressLineOpen.load());
    w->Lock();
    w->Quit();
  }
}

// A job whose first page is set before the monitor shows: its first state
// is written once, not once when shown and again when the copy is set.
TEST(ConsoleStatus, WithoutATerminalEachStateOnce) {
  TRenderGlobals globals;
  TPipe out;
  gStatusPresenterFactory = nullptr;
  TStatusWindow* w = new TStatusWindow(1, 1, 11);
  TConsoleStatusPresenter presenter(out.fd[1]);
  w->updatePage(1, 1);
  w->updateCopy(1, 1);
  presenter.Show(*w);
  // Show() has already written this state, so neither of these two reports may add a line.
  presenter.Changed(*w, TStatusPresenter::ePageChanged);
  presenter.Changed(*w, TStatusPresenter::eCopyChanged);
  for (int band = 0; band < 11; ++band) {
    w->moveToNextBand();
    presenter.Changed(*w, TStatusPresenter::eProgressChanged);
  }
  presenter.Quit(*w);
  EXPECT_EQ(drain(out.fd[0]), "Page: 1/1  Copy: 1/1  0%\n"
                              "Page: 1/1  Copy: 1/1  100%\n");
  w->Lock();
  w->Quit();
}

TEST(ConsoleFlip, PrintsTheStepsAndContinuesOnEnter) {
  TRenderGlobals globals;
  TPipe in, out;
  gFlipPresenterFactory = nullptr;
  // The window cancels without a presenter; give it ours.
  static int sIn, sOut;
  // The factory lambda captures nothing, so the pipe ends reach it through static variables, set
  // before the window is made.
  sIn = in.fd[0];
  sOut = out.fd[1];
  gFlipPresenterFactory = [] { return static_cast<TFlipPresenter*>(new TConsoleFlipPresenter(sIn, sOut)); };
  TFlipWindow* w = new TFlipWindow();
  // The window shows its presenter by itself, as no Show() is called here. The timeout of 0.3
  // seconds proves that the job keeps waiting without Enter, and leaves time for the prompt to be
  // written before it is drained.
  EXPECT_EQ(acquire_sem_etc(w->fPageFlipDoneSemaphore, 1, B_RELATIVE_TIMEOUT, 300000), B_TIMED_OUT);
  std::string shown = drain(out.fd[0]);
  EXPECT_NE(shown.find("FerlJet Flip Page Alert"), std::string::npos);
  EXPECT_NE(shown.find("To print the back side of the pages follow the below instructions."), std::string::npos);
  EXPECT_NE(shown.find("  1. Remove the pages from the OUT tray."), std::string::npos);
  EXPECT_NE(shown.find("  4. Press Enter to print the even pages."), std::string::npos);
  // The steps must speak of the Enter key, not of a button to click.
  EXPECT_EQ(shown.find("Click"), std::string::npos);
  EXPECT_NE(shown.find("[Enter] "), std::string::npos);
  // Text before the newline does not matter: "ok" and Enter continue just as Enter alone would.
  ASSERT_EQ(write(in.fd[1], "ok\n", 3), 3);
  EXPECT_EQ(acquire_sem_etc(w->fPageFlipDoneSemaphore, 1, B_RELATIVE_TIMEOUT, 5000000), B_OK);
  EXPECT_FALSE(gUserCancel);
  w->Lock();
  w->Quit();
  // The lambda would otherwise hand descriptors of closed pipes to a later window.
  gFlipPresenterFactory = nullptr;
}

TEST(ConsoleFlip, CtrlCDuringTheWaitLetsTheJobEnd) {
  TRenderGlobals globals;
  TPipe in, out;
  static int sIn, sOut;
  sIn = in.fd[0];
  sOut = out.fd[1];
  gFlipPresenterFactory = [] { return static_cast<TFlipPresenter*>(new TConsoleFlipPresenter(sIn, sOut)); };
  TFlipWindow* w = new TFlipWindow();
  // Nothing is written to the input and its write end stays open, so only this flag can end the
  // wait. The semaphore must then be released as if the flip were done, or the job would hang.
  gUserCancel = true;
  EXPECT_EQ(acquire_sem_etc(w->fPageFlipDoneSemaphore, 1, B_RELATIVE_TIMEOUT, 5000000), B_OK);
  w->Lock();
  w->Quit();
  gFlipPresenterFactory = nullptr;
}

TEST(ConsoleWaitNotice, DotsFollowTheText) {
  TPipe out;
  TConsoleWaitNotice notice(out.fd[1]);
  notice.Show(BRect(0, 0, 250, 100), "Wait");
  notice.Update("Wait.");
  notice.Update("Wait..");
  notice.Quit();
  // Update() gets the whole text each time, but only the new tail appears: "Wait" is followed by
  // one dot and then another, all on one line.
  EXPECT_EQ(drain(out.fd[0]), "ferljet: Wait..\n");
}

}  // namespace
