// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/alignment_windows.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "pcl/model_families.h"
#include "pcl/pcl_encapsulator.h"
#include "platform/alert.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

namespace {

// What the wizard's windows showed, in order ("show 1", "continue", ...).
TEventLog gEvents;

void note(const std::string& event) { gEvents.add(event); }

// Turns presenter calls into events that carry the window kind's number: 0 start, 1 two sets, 2
// four sets, 3 finish. "quit 0" therefore means that the start window is being destroyed.
class Recorder : public TAlignPresenter {
 public:
  explicit Recorder(EAlignWindow kind) : fKind(std::to_string(int(kind))) {}
  void Show(TAlignWindow&) override { note("show " + fKind); }
  void SetContinueEnabled(bool on) override { note(on ? "continue" : "no continue"); }
  void Hide() override { note("hide " + fKind); }
  void Quit() override { note("quit " + fKind); }

 private:
  std::string fKind;
};

TAlignPresenter* makeRecorder(EAlignWindow kind) { return new Recorder(kind); }

// The dialog that started the wizard: counts its done messages.
class Dialog : public BLooper {
 public:
  // The semaphore starts at 0 and gains one count per done message, so tests can wait for a
  // message and also notice a surplus one.
  Dialog() : BLooper("dialog"), fDone(create_sem(0, "done")) { Run(); }
  ~Dialog() override { delete_sem(fDone); }
  void MessageReceived(BMessage* message) override {
    if (message->what == 6) release_sem(fDone);
  }
  // Waits up to 20 seconds for the first message, then 300 ms to see that no second one comes. The
  // first count is used up, so the next case starts from zero.
  bool DoneOnce() {
    if (acquire_sem_etc(fDone, 1, B_RELATIVE_TIMEOUT, 20000000) != B_OK) return false;
    // A second done message would follow at once.
    return acquire_sem_etc(fDone, 1, B_RELATIVE_TIMEOUT, 300000) != B_OK;
  }
  // Looks only at what has arrived so far, without waiting.
  bool NoDone() { return acquire_sem_etc(fDone, 1, B_RELATIVE_TIMEOUT, 0) != B_OK; }
  sem_id fDone;
};

class Alignment : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ferljet-align-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, which is why the template is a local
    // array and not a literal.
    fFolder = mkdtemp(tmpl);
    fCall.emplace(new BNode(fFolder.c_str()), TEntryScope::eOwnedNode);
    fCall->makeMemMgr();
    fCall->makeUI(TUIStr::eEnglish);
    // Alerts are recorded instead of shown, so that tests can count them.
    fPreviousAlerts = set_alert_presenter(&fAlerts);
    gEvents.clear();
    fDialog = new Dialog;
  }
  void TearDown() override {
    // Quit needs the looper locked and disposes of it, so there is no delete for fDialog.
    fDialog->Lock();
    fDialog->Quit();
    set_alert_presenter(fPreviousAlerts);
    // Printer's settings come after the scope's string table: the test's own.
    delete gJobSettings;
    gJobSettings = nullptr;
    fCall.reset();
    std::filesystem::remove_all(fFolder);
  }
  // The attributes are written before the settings object is built from them. A null transport or
  // empty address writes nothing, so a value from an earlier call in the same test stays.
  void Printer(const char* model, const char* transport, const std::string& address = "") {
    text("Comments", model);
    if (transport) text("transport", transport);
    if (!address.empty()) text("transport_address", address.c_str());
    delete gJobSettings;
    gJobSettings = new TJobSettings();
  }
  void text(const char* attr, const char* value) {
    // The + 1 stores the terminator with the text.
    gPrinterAttrDir->WriteAttr(attr, B_ASCII_TYPE, 0, value, std::strlen(value) + 1);
  }
  // Waits until every pattern page job has ended (one that has not started
  // yet included) and the printer is free.
  static void WaitForPrinter() {
    // Jobs are found by thread name, so this also covers a job whose id the test never saw.
    for (thread_id job; (job = find_thread("manualAlignThread")) >= 0;) wait_for_thread(job, nullptr);
    // Polls every millisecond for at most about 20 seconds, then returns even if the printer is
    // still taken.
    for (int i = 0; i < 20000 && gSocket != nullptr; ++i) snooze(1000);
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string fFolder;
  std::optional<TEntryScope> fCall;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPreviousAlerts = nullptr;
  Dialog* fDialog = nullptr;
};

TEST_F(Alignment, OnlyModelsWithASelectionWindow) {
  const std::pair<const char*, bool> cases[] = {
      {"DeskJet 690", true},  {"DeskJet 895", true},       {"Apple CSW 6500", true},
      {"DeskJet 970", false}, {"PhotoSmart P1100", false}, {"", false},
  };
  for (auto& [model, opens] : cases) {
    Printer(model, nullptr);
    // Cleared so that the check below proves this call set it, not an earlier case.
    gAlignStartWindow = nullptr;
    EXPECT_EQ(startAlignmentWizard(fDialog, makeRecorder), opens) << model;
    if (opens) {
      ASSERT_NE(gAlignStartWindow, nullptr);
      EXPECT_STREQ(gAlignStartWindow->Title(), "Align Print Cartridges");
      // The blank line in the search text shows that the paragraphs were joined, not just that one
      // is present.
      EXPECT_NE(std::string(gAlignStartWindow->text()).find("\n\nYou may not notice"), std::string::npos);
      gAlignStartWindow->PostMessage(2);
      EXPECT_TRUE(fDialog->DoneOnce()) << model;
    }
  }
  EXPECT_FALSE(startAlignmentWizard(fDialog, nullptr));
  EXPECT_TRUE(fDialog->NoDone());
}

TEST_F(Alignment, EveryWayOutPostsOneDoneMessage) {
  Printer("DeskJet 895", nullptr);  // no transport: the pages cannot be sent
  struct Case {
    const char* name;
    int windows;    // how far the wizard goes before the way out
    uint32 wayOut;  // 2 Cancel, B_QUIT_REQUESTED the close box, 1 OK
  };
  const Case cases[] = {
      {"start: Cancel", 0, 2},     {"start: close box", 0, B_QUIT_REQUESTED},
      {"selection: Cancel", 1, 2}, {"selection: close box", 1, B_QUIT_REQUESTED},
      {"finish: OK", 2, 1},        {"finish: close box counts as OK", 2, B_QUIT_REQUESTED},
  };
  for (const Case& c : cases) {
    gEvents.clear();
    ASSERT_TRUE(startAlignmentWizard(fDialog, makeRecorder));
    // Follows the wizard: the way out is always posted to the window that is current at that
    // point.
    BLooper* last = gAlignStartWindow;
    if (c.windows >= 1) {
      gAlignStartWindow->PostMessage(4);
      ASSERT_TRUE(gEvents.waitFor("show 2")) << c.name;
      ASSERT_TRUE(gEvents.waitFor("quit 0")) << c.name;
      last = gAlignSettingsWindow;
    }
    if (c.windows >= 2) {
      // One button for each of the four sets, giving 0, 0, 2 and 0. With a set left out, Continue
      // would be ignored and the finish window would never show.
      for (uint32 code : {65u, 85u, 104u, 122u}) gAlignSettingsWindow->PostMessage(code);
      gAlignSettingsWindow->PostMessage(1);
      ASSERT_TRUE(gEvents.waitFor("show 3")) << c.name;
      ASSERT_TRUE(gEvents.waitFor("quit 2")) << c.name;
      last = gAlignFinishWindow;
      WaitForPrinter();
    }
    // Align and Continue posted nothing.
    EXPECT_TRUE(fDialog->NoDone()) << c.name;
    last->PostMessage(c.wayOut);
    EXPECT_TRUE(fDialog->DoneOnce()) << c.name;
    // A cancelled selection window leaves its pattern job running, which must end before the next
    // case uses the printer.
    WaitForPrinter();
  }
}

TEST_F(Alignment, ContinueWaitsForEverySet) {
  struct Case {
    const char* model;
    EAlignWindow kind;
    std::vector<uint32> codes;
    int8 sent[4];
  };
  // For the first case, 27 - 20 - 5 = 2 is the number and 42 - 40 - 5 = -3 the letter, sent letter
  // first. In the last, 20 first gives -5 and 30 then replaces it with 5.
  const Case cases[] = {
      // Number 8 and letter C: letters horizontal, numbers vertical.
      {"DeskJet 690", eAlignBi, {27, 42}, {-3, 2, 127, 127}},
      {"DeskJet 895", eAlignQuad, {65, 80, 104, 122}, {0, -5, 2, 0}},
      // A later change keeps Continue on and replaces the value.
      {"DeskJet 850", eAlignBi, {20, 50, 30}, {5, 5, 127, 127}},
  };
  for (const Case& c : cases) {
    gEvents.clear();
    Printer(c.model, nullptr);
    ASSERT_TRUE(startAlignmentWizard(fDialog, makeRecorder));
    gAlignStartWindow->PostMessage(4);
    ASSERT_TRUE(gEvents.waitFor("show " + std::to_string(int(c.kind)))) << c.model;
    // The start window quits once the selection window is in its global.
    ASSERT_TRUE(gEvents.waitFor("quit 0")) << c.model;
    TAlignSelectionWindow* window = gAlignSettingsWindow;
    EXPECT_FALSE(window->continueEnabled());
    // The "none" values run from -99 to -96, well below any real correction.
    for (int32 s = 0; s < window->setCount(); ++s) EXPECT_LT(window->choice(s), -90) << c.model;
    // Handled here as the window's thread would, so each step can be checked.
    for (size_t i = 0; i < c.codes.size(); ++i) {
      // The lock keeps the window's own thread out while the test handles the message in its
      // place.
      window->Lock();
      BMessage radio(c.codes[i]);
      window->MessageReceived(&radio);
      window->Unlock();
      // Holds because each case's first codes pick a different set each; only later ones repeat a
      // set.
      const bool complete = i + 1 >= size_t(window->setCount());
      EXPECT_EQ(window->continueEnabled(), complete) << c.model << " step " << i;
      // Continue is reported again for every choice after the sets are complete. With two sets and
      // three codes, the counts after each step are 0, 1 and 2.
      EXPECT_EQ(gEvents.count("continue"), complete ? int(i + 2) - window->setCount() : 0) << c.model;
    }
    EXPECT_TRUE(window->continueEnabled());
    int8 sent[4];
    window->settingsToSend(sent);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sent[i], c.sent[i]) << c.model << " value " << i;
    window->PostMessage(2);
    EXPECT_TRUE(fDialog->DoneOnce());
    WaitForPrinter();
  }
}

TEST_F(Alignment, ContinueSendsTheValuesAndTheResultPage) {
  // A folder address: one numbered file per job, the pattern page first.
  const std::string out = fFolder + "/sent";
  std::filesystem::create_directory(out);
  Printer("DeskJet 690", "Print To File", out);
  ASSERT_TRUE(startAlignmentWizard(fDialog, makeRecorder));
  gAlignStartWindow->PostMessage(4);
  ASSERT_TRUE(gEvents.waitFor("quit 0"));
  gAlignSettingsWindow->PostMessage(27);  // number 8
  gAlignSettingsWindow->PostMessage(42);  // letter C
  // Waiting here ensures that both choices were handled before Continue is posted.
  ASSERT_TRUE(gEvents.waitFor("continue"));
  gAlignSettingsWindow->PostMessage(1);
  ASSERT_TRUE(gEvents.waitFor("hide 1"));
  ASSERT_TRUE(gEvents.waitFor("show 3"));
  ASSERT_TRUE(gEvents.waitFor("quit 1"));
  // The finish window shows before the values are sent, so the files are complete only after this
  // wait.
  WaitForPrinter();
  // No alert means that neither job failed to reach its output.
  ASSERT_EQ(fAlerts.Count(), 0u);
  EXPECT_FALSE(Bytes(out + "/job-1.pcl").empty());
  const std::string sent = Bytes(out + "/job-2.pcl");

  // The same family operations called directly with (-3, 2, 127, 127).
  const std::string expectedPath = fFolder + "/expected.pcl";
  // This time the address names a file, so the reference job goes exactly there and not into the
  // numbered series.
  text("transport_address", expectedPath.c_str());
  delete gJobSettings;
  gJobSettings = new TJobSettings();
  // The test takes the printer itself, which is possible because the wait above saw gSocket back
  // at null.
  gSocket = new TFerlIO;
  ASSERT_TRUE(gSocket->Open());
  gPCLEncap = setUpPCLEncapsulator();
  ASSERT_NE(gPCLEncap, nullptr);
  gPCLEncap->AlignmentTransmitSettings(char(-3), char(2), char(127), char(127));
  gPCLEncap->AlignmentPrintResultsPage();
  gSocket->Close();
  delete gPCLEncap;
  gPCLEncap = nullptr;
  delete gSocket;
  gSocket = nullptr;
  const std::string expected = Bytes(expectedPath);
  // Without this check, two empty results would compare equal and the test would pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(sent, expected);

  // The wizard is still open in its finish window, so sending alone must not have reported the
  // end.
  EXPECT_TRUE(fDialog->NoDone());
  gAlignFinishWindow->PostMessage(1);
  EXPECT_TRUE(fDialog->DoneOnce());
}

TEST_F(Alignment, AnUnreachablePrinterStillShowsTheFinishWindow) {
  Printer("DeskJet 895", nullptr);
  ASSERT_TRUE(startAlignmentWizard(fDialog, makeRecorder));
  gAlignStartWindow->PostMessage(4);
  ASSERT_TRUE(gEvents.waitFor("quit 0"));
  // The outermost buttons of the four sets: -5, 5, -2 and 2.
  for (uint32 code : {60u, 90u, 100u, 124u}) gAlignSettingsWindow->PostMessage(code);
  gAlignSettingsWindow->PostMessage(1);
  ASSERT_TRUE(gEvents.waitFor("show 3"));
  ASSERT_TRUE(gEvents.waitFor("quit 2"));
  WaitForPrinter();
  // The pattern page and Continue each met the missing transport.
  EXPECT_EQ(fAlerts.Count(), 2u);
  // The failed Open must still leave both globals null, or later jobs would find the printer busy.
  EXPECT_EQ(gSocket, nullptr);
  EXPECT_EQ(gPCLEncap, nullptr);
  gAlignFinishWindow->PostMessage(1);
  EXPECT_TRUE(fDialog->DoneOnce());
}

}  // namespace
