// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/alert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// Tests the way of an alert from BAlert to the presenter and of the answer back. ScopedPresenter
// installs a presenter and restores the earlier one when the test ends, also when an ASSERT leaves
// it early; the recorder has to be declared before it, so that it is still alive while installed.
// The last test goes without it and uses the console presenter, with stdin and stderr redirected.
class ScopedPresenter {
 public:
  explicit ScopedPresenter(BAlertPresenter* p) : fOld(set_alert_presenter(p)) {}
  ~ScopedPresenter() { set_alert_presenter(fOld); }

 private:
  BAlertPresenter* fOld;
};

TEST(Alert, RecorderSeesEveryAlertAndAnswersFromItsScript) {
  BRecordingAlertPresenter recorder;
  ScopedPresenter installed(&recorder);
  EXPECT_EQ(get_alert_presenter(), &recorder);
  // Used in order: 1 is too high for a single button and 7 for three, so both read as 0. The third
  // alert finds the script empty and gets the default 2, and the fourth is asynchronous and asks
  // for no answer.
  recorder.ScriptAnswers({1, 7});
  recorder.SetDefaultAnswer(2);
  EXPECT_EQ((new BAlert("", "Printer does not have an associated transport.", "OK"))->Go(), 0)
      << "a scripted 1 on a one-button alert is out of range and reads as 0";
  EXPECT_EQ((new BAlert("Q", "Really?", "Yes", "No", "Maybe", B_WIDTH_FROM_WIDEST, B_STOP_ALERT))->Go(), 0);
  EXPECT_EQ((new BAlert("Q", "Again?", "Yes", "No", "Maybe"))->Go(), 2);
  EXPECT_EQ((new BAlert("Test page alert", "A test page should be starting.", "OK"))->Go(nullptr), B_OK);

  auto records = recorder.Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].request.title, "");
  EXPECT_EQ(records[0].request.text, "Printer does not have an associated transport.");
  EXPECT_EQ(records[0].request.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(records[0].request.width, B_WIDTH_AS_USUAL);
  EXPECT_EQ(records[0].request.type, B_INFO_ALERT);
  EXPECT_FALSE(records[0].async);
  EXPECT_EQ(records[1].request.buttons, (std::vector<std::string>{"Yes", "No", "Maybe"}));
  EXPECT_EQ(records[1].request.type, B_STOP_ALERT);
  EXPECT_EQ(records[1].request.width, B_WIDTH_FROM_WIDEST);
  EXPECT_TRUE(records[3].async);
  EXPECT_EQ(records[3].request.title, "Test page alert");
  recorder.Clear();
  EXPECT_EQ(recorder.Count(), 0u);
}

// Eight threads raise 50 alerts each, so 400 records must be there; a lost or torn insertion would
// show in the count. The threads are joined before the recorder goes out of scope.
TEST(Alert, RecorderIsSafeAcrossThreads) {
  BRecordingAlertPresenter recorder;
  ScopedPresenter installed(&recorder);
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) (new BAlert("", "x", "OK"))->Go();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(recorder.Count(), 400u);
}

TEST(Alert, ConsoleWritesTheTextAndDoesNotWaitWithoutATerminal) {
  // Null selects the console presenter. The two sides are equal only when it was already in use,
  // so this also notices a presenter left behind by an earlier test.
  EXPECT_EQ(set_alert_presenter(nullptr), get_alert_presenter());
  int savedStdin = dup(STDIN_FILENO);
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  // With stdin on /dev/null the presenter finds no terminal, even when the tests are started from
  // one; otherwise the alert with two buttons would wait for a key. The saved copy restores stdin
  // afterwards.
  dup2(null, STDIN_FILENO);
  close(null);
  testing::internal::CaptureStderr();
  int32 answer = (new BAlert("", "Failed to load transport add-on.", "OK", "Cancel"))->Go();
  (new BAlert("Clean", "Cleaning.", "OK"))->Go(nullptr);
  // Capturing ends and stdin is restored before the checks, so a failing check cannot leave either
  // redirected.
  std::string out = testing::internal::GetCapturedStderr();
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  EXPECT_EQ(answer, 0);
  EXPECT_NE(out.find("ferljet: Failed to load transport add-on.\n"), std::string::npos) << out;
  // The title is an internal name (in English whatever the language): only the text shows.
  EXPECT_NE(out.find("ferljet: Cleaning.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Clean:"), std::string::npos) << out;
}

}  // namespace
