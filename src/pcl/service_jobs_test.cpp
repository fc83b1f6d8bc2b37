// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/service_jobs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "pcl/model_families.h"
#include "pcl/pcl_encapsulator.h"
#include "platform/kernel.h"
#include "platform/looper.h"
#include "runtime/job_settings.h"
#include "runtime/resource_mgr.h"
#include "transport_test_env.h"

// The string table and the service streams are found through the program's
// cookie (weak: another test file of this program may define it too).
extern "C" __attribute__((visibility("default"), weak)) const uint32 FerlJet20MagicCookie = FourCC("FJ20");

namespace {

// The alert texts are spelled out here instead of being read from the string table, so a changed
// table entry makes the comparisons fail. The tests compare the three job texts as a whole.
const char* const kText34 =
    "A test page should be starting to print. If not then check the power, connection and which I/O port is "
    "selected.";
const char* const kText37 =
    "An alignment page should be starting to print. Once this page prints your print cartridges are aligned. If a "
    "page does not print then check the power, connection and which I/O port is selected.";
const char* const kText40 =
    "A print cartridge cleaning page should be starting to print. If not then check the power, connection and "
    "which I/O port is selected.";
// Only the beginning of the failure alert: the job adds the reason in parentheses, so the test
// appends that part before comparing.
const char* const kText170 = "Failed to load transport add-on so the print job will be cancelled.";

// The bytes every job here sends first: 645 zero bytes, then ESC and E, 647 bytes in all, which is
// the length the cleaning test cuts off the front. The literal is split after \x1b because E is a
// hex digit and would otherwise be read as part of the escape.
std::string StartBytes() {
  return std::string(645, '\0') + "\x1b"
                                  "E";
}

// A service stream as the program's resources hold it.
std::string Blob(int id) {
  // Built from pointer and size, because a stream holds zero bytes (stream 6 does) and would be
  // cut short as a C string.
  TResourceMgr res(FourCC("cat1"), id);
  return std::string(static_cast<const char*>(res.getResourcePtr()), res.getResourceSize());
}

// Records the what codes posted to it; shared so it outlives the looper.
struct TDoneLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32> codes;
  // True once at least `count` codes have arrived, including those that came before the call,
  // since the condition is tested before sleeping. False when the time runs out first.
  bool WaitFor(size_t count, int ms = 10000) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return codes.size() >= count; });
  }
  // Returns a copy taken under the lock, so the caller can compare it while the looper goes on
  // adding codes.
  std::vector<uint32> Codes() {
    std::lock_guard<std::mutex> l(lock);
    return codes;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(lock);
    codes.clear();
  }
};

// Receives the done message in place of the window that would start the job. Every message is
// logged whatever its code, so an unexpected one shows up in the comparison with {6}.
class TDoneLooper : public BLooper {
 public:
  explicit TDoneLooper(std::shared_ptr<TDoneLog> log) : BLooper("service test"), fLog(std::move(log)) {}
  void MessageReceived(BMessage* message) override {
    std::lock_guard<std::mutex> l(fLog->lock);
    fLog->codes.push_back(message->what);
    fLog->changed.notify_all();
  }

 private:
  std::shared_ptr<TDoneLog> fLog;
};

// Takes the place of the pause during cleaning: it returns at once and notes how long the pause
// would have been, what the printer had taken by then and how many done messages had arrived. The
// members are static because Snooze() is installed as a plain function and has no object to keep
// them in; they outlive a test, so SetUp() resets them.
struct TWaitLog {
  static inline std::vector<bigtime_t> waits;
  static inline std::string sentBeforeWait;
  static inline size_t doneBeforeWait = 0;
  static inline TRecorderState* recorder = nullptr;
  static inline TDoneLog* done = nullptr;
  static void Snooze(bigtime_t t) {
    waits.push_back(t);
    if (recorder != nullptr) sentBeforeWait = recorder->taken;
    if (done != nullptr) doneBeforeWait = done->Codes().size();
  }
};

// Plays the part of the window that starts a job. UsePrinter() prepares the settings and the
// recording transport, RunThread() runs the thread function with the looper as its argument, and
// the checks then compare three records: the bytes in the recorder, the alerts in fAlerts and the
// done codes in fLog. UsePrinter() has to come before RunThread(), as it creates gJobSettings.
class ServiceJobsTest : public TransportEnv {
 protected:
  void SetUp() override {
    TransportEnv::SetUp();
    fLog = std::make_shared<TDoneLog>();
    fLooper = new TDoneLooper(fLog);
    fLooper->Run();
    // The wait settings are shared by the whole program, so they are saved here and put back in
    // TearDown(); otherwise later tests would keep the replaced pause.
    fSavedWait = PCLCleaningWait();
    PCLCleaningWait().fSnooze = &TWaitLog::Snooze;
    TWaitLog::waits.clear();
    TWaitLog::sentBeforeWait.clear();
    TWaitLog::recorder = nullptr;
    TWaitLog::done = fLog.get();
    TWaitLog::doneBeforeWait = 0;
  }
  void TearDown() override {
    // Quit() is called with the looper locked, as the Be API requires. fLooper must not be used
    // after it.
    fLooper->Lock();
    fLooper->Quit();
    PCLCleaningWait() = fSavedWait;
    // This pointer refers to the log owned by the fixture, so it is cleared before the fixture
    // goes away.
    TWaitLog::done = nullptr;
    delete gJobSettings;
    gJobSettings = nullptr;
    TransportEnv::TearDown();
  }

  // A printer of `model` reached through the test transport `transport`.
  TRecorderState* UsePrinter(const char* model, const char* transport) {
    fPrinter.SetText("Comments", model);
    fPrinter.SetText("transport", transport);
    fPrinter.SetInt32("UI Language", 0);
    // A test may call this several times, as the loops over cases do, so the settings of the
    // previous printer are deleted first. TearDown() deletes the last ones.
    delete gJobSettings;
    gJobSettings = new TJobSettings();
    TRecorderState* state = Recorder(TestAddonDir(), transport);
    // Lets the replaced pause see what this printer has taken so far.
    TWaitLog::recorder = state;
    return state;
  }

  // Runs the thread function as a window would and waits for its end.
  void RunThread(thread_func func, const char* name) {
    // A spawned thread stays suspended until resume_thread(). The ASSERT lines leave only this
    // helper when they fail; the calling test goes on with its own checks.
    thread_id t = spawn_thread(func, name, B_NORMAL_PRIORITY, fLooper);
    ASSERT_GE(t, 0);
    ASSERT_EQ(resume_thread(t), B_OK);
    // Starts at a value other than the expected 0, so a result that was never written is noticed.
    status_t result = -1;
    ASSERT_EQ(wait_for_thread(t, &result), B_OK);
    EXPECT_EQ(result, 0);
    // By the time its thread has ended, a job must have closed the connection and cleared both
    // globals, or the next job would find them still set.
    EXPECT_EQ(gSocket, nullptr);
    EXPECT_EQ(gPCLEncap, nullptr);
  }

  // Passes for {6} and fails for {6, 6} or any other code. The message is handled on the looper's
  // thread and may arrive after the job's thread has ended, hence the wait for the first one.
  void ExpectOneDone() {
    ASSERT_TRUE(fLog->WaitFor(1));
    snooze(50000);  // a second message would have arrived by now
    EXPECT_EQ(fLog->Codes(), std::vector<uint32>{6});
  }

  // Checks one recorded alert in full. The announcement of a job must be asynchronous with a
  // single OK button, so that the job does not stop until somebody answers it.
  void ExpectAsyncAlert(size_t index, const char* title, const char* text) {
    auto records = fAlerts.Records();
    ASSERT_GT(records.size(), index);
    EXPECT_EQ(records[index].request.title, title);
    EXPECT_EQ(records[index].request.text, text);
    EXPECT_EQ(records[index].request.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(records[index].request.type, B_INFO_ALERT);
    EXPECT_TRUE(records[index].async);
  }

  std::shared_ptr<TDoneLog> fLog;
  TDoneLooper* fLooper = nullptr;
  TPCLCleaningWait fSavedWait;
};

// The 690 gets just ESC z after the start bytes, 649 bytes in all, and the transport's exit must
// be called exactly once.
TEST_F(ServiceJobsTest, TestPageOnA690SendsTheSelfTestCommand) {
  TRecorderState* state = UsePrinter("DeskJet 690", "Test Recorder");
  ASSERT_NE(state, nullptr);
  RunThread(testPageThread, "testPageThread");
  EXPECT_EQ(state->taken, StartBytes() + "\x1b"
                                         "z");
  EXPECT_EQ(state->exitCalls, 1);
  ASSERT_EQ(fAlerts.Count(), 1u);
  ExpectAsyncAlert(0, "Test page alert", kText34);
  ExpectOneDone();
}

// For this model the whole request is stream 6, so the printer takes 647 + 30 = 677 bytes.
TEST_F(ServiceJobsTest, AutoAlignOnA970SendsItsAlignmentRequest) {
  TRecorderState* state = UsePrinter("DeskJet 970", "Test Recorder");
  ASSERT_NE(state, nullptr);
  RunThread(autoAlignThread, "autoAlignThread");
  std::string blob6 = Blob(6);
  ASSERT_EQ(blob6.size(), 30u);
  EXPECT_EQ(state->taken, StartBytes() + blob6);
  ASSERT_EQ(fAlerts.Count(), 1u);
  ExpectAsyncAlert(0, "Alignment alert", kText37);
  ExpectOneDone();
}

// Cleaning sends a request, pauses, then prints a test page (stream 3). With the file transport
// there is no mechanism to wait for, so no pause may be asked for, while the bytes still have to
// begin and end the same way.
TEST_F(ServiceJobsTest, CleaningAn895WaitsUnlessPrintingToFile) {
  const struct {
    const char* transport;
    size_t waits;
  } cases[] = {{"Print To File", 0}, {"Test Recorder", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    // Both cases run in one fixture, so the alerts, codes and waits of the first must be gone
    // before the second is counted.
    fAlerts.Clear();
    fLog->Clear();
    TWaitLog::waits.clear();
    TRecorderState* state = UsePrinter("DeskJet 895", c.transport);
    ASSERT_NE(state, nullptr);
    RunThread(cleanThread, "cleanThread");
    ASSERT_EQ(TWaitLog::waits.size(), c.waits);
    std::string blob3 = Blob(3);
    ASSERT_FALSE(blob3.empty());
    // Keeps the subtraction below from wrapping around, and being strict it also demands that
    // something precedes the test page.
    ASSERT_GT(state->taken.size(), blob3.size());
    EXPECT_EQ(state->taken.substr(state->taken.size() - blob3.size()), blob3);
    EXPECT_EQ(state->taken.substr(0, 647), StartBytes());
    if (c.waits == 1) {
      // The time is in microseconds: 48000000 is 48 seconds, which the replaced pause does not
      // really spend.
      EXPECT_EQ(TWaitLog::waits[0], 48000000);
      // The cleaning request went out before the wait, the test page after it.
      EXPECT_EQ(TWaitLog::sentBeforeWait, state->taken.substr(0, state->taken.size() - blob3.size()));
      // The done message may only come after the pause, since the job is not finished before it.
      EXPECT_EQ(TWaitLog::doneBeforeWait, 0u);
    }
    ASSERT_EQ(fAlerts.Count(), 1u);
    ExpectAsyncAlert(0, "FerlJet Clean alert", kText40);
    ExpectOneDone();
  }
}

// Each of the three jobs with a done message must report the same way when no connection can be
// opened: first its own announcement, then the failure, and still one done message, so that a
// window waiting for it is not left hanging.
TEST_F(ServiceJobsTest, UnreachablePrinterStillShowsTheAlertAndPostsDone) {
  const struct {
    thread_func func;
    const char* name;
    const char* title;
    const char* text;
  } cases[] = {
      {testPageThread, "testPageThread", "Test page alert", kText34},
      {autoAlignThread, "autoAlignThread", "Alignment alert", kText37},
      {cleanThread, "cleanThread", "FerlJet Clean alert", kText40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fAlerts.Clear();
    fLog->Clear();
    UsePrinter("DeskJet 895", "Test Recorder");
    // Written after UsePrinter(), which needs a real transport name to find its recorder; the job
    // then reads the name that no add-on has.
    fPrinter.SetText("transport", "No Such Transport");
    RunThread(c.func, c.name);
    ASSERT_EQ(fAlerts.Count(), 2u);
    ExpectAsyncAlert(0, c.title, c.text);
    // The table's text, then why.
    EXPECT_EQ(fAlerts.Records()[1].request.text,
              std::string(kText170) + " (no transport add-on named \"No Such Transport\" is installed)");
    // The failure is shown with the blocking form of the alert, unlike the announcement before it.
    EXPECT_FALSE(fAlerts.Records()[1].async);
    // Without a connection the cleaning job must not spend its pause either.
    EXPECT_TRUE(TWaitLog::waits.empty());
    ExpectOneDone();
  }
}

// The pattern page belongs to a wizard, so this job sends stream 9 without an alert and without a
// done message.
TEST_F(ServiceJobsTest, ManualAlignPrintsThePatternPageQuietly) {
  TRecorderState* state = UsePrinter("DeskJet 690", "Test Recorder");
  ASSERT_NE(state, nullptr);
  RunThread(manualAlignThread, "manualAlignThread");
  std::string blob9 = Blob(9);
  ASSERT_FALSE(blob9.empty());
  EXPECT_EQ(state->taken, StartBytes() + blob9);
  EXPECT_EQ(fAlerts.Count(), 0u);
  // A missing message cannot be waited for, so a wrongly posted one gets 50 ms to arrive before
  // the log is checked.
  snooze(50000);
  EXPECT_TRUE(fLog->Codes().empty());
}

TEST_F(ServiceJobsTest, NetworkPrinterReceivesTheTestPage) {
  TFakePrinter printer;
  UsePrinter("DeskJet 690", "Test Recorder");
  // UsePrinter() looks up its recorder among the test add-ons; only after that are the folders
  // switched to the real add-ons, where the network transport is found.
  UseAddonDirs(RealAddonDir(), TestUserAddonDir());
  fPrinter.SetText("transport", "Network Port");
  fPrinter.SetText("transport_address", printer.Address());
  RunThread(testPageThread, "testPageThread");
  // Waits for the connection to be closed, so that Received() is compared when all bytes are in.
  ASSERT_TRUE(printer.WaitForClosed(1));
  EXPECT_EQ(printer.Received(), StartBytes() + "\x1b"
                                               "z");
  EXPECT_TRUE(lastServiceJobReachedPrinter());
  ExpectOneDone();
}

// The add-on loads here but the printer refuses the connection, so the failure comes from a later
// step than a missing add-on and carries another text. The alerts and the done message must follow
// the same pattern.
TEST_F(ServiceJobsTest, RefusingNetworkPrinterStillEndsWithOneDone) {
  TFakePrinter printer(TFakePrinter::Mode::kRefuse);
  UsePrinter("DeskJet 690", "Test Recorder");
  UseAddonDirs(RealAddonDir(), TestUserAddonDir());
  fPrinter.SetText("transport", "Network Port");
  fPrinter.SetText("transport_address", printer.Address());
  RunThread(testPageThread, "testPageThread");
  EXPECT_FALSE(lastServiceJobReachedPrinter());
  ASSERT_EQ(fAlerts.Count(), 2u);
  const std::string expected = "Tranport could not be initialized so the print job will be cancelled. (Network Port: "
                               "cannot connect to " +
                               printer.Address() + ": connection refused)";
  EXPECT_EQ(fAlerts.Records()[1].request.text, expected);
  // The stored failure is the very text shown in the alert, address and reason included.
  EXPECT_EQ(lastServiceJobFailure(), expected);
  ExpectOneDone();
}

// The window-less runner creates and destroys the job's globals itself.
class ServiceRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fPrevious = set_alert_presenter(&fAlerts);
    ::UseAddonDirs(TestAddonDir(), TestUserAddonDir());
    fPrinter.SetText("Comments", "DeskJet 690");
    fPrinter.SetInt32("UI Language", 0);
  }
  // fAlerts is a member of the fixture, so the earlier presenter is put back before fAlerts is
  // destroyed.
  void TearDown() override { set_alert_presenter(fPrevious); }

  TTempPrinterFolder fPrinter;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
};

TEST_F(ServiceRunnerTest, RunsEachJobAndLeavesNoGlobalsBehind) {
  // The alert counts follow from the job: announcement and failure make 2, the pattern page has no
  // announcement and so makes 1, and an unsupported model is turned down before any alert, with
  // only the status and the reason to show for it.
  const struct {
    EServiceJob job;
    const char* model;
    const char* transport;
    status_t status;
    size_t alerts;
  } cases[] = {
      {eServiceTestPage, "DeskJet 690", "Test Recorder", B_OK, 1},
      {eServiceClean, "DeskJet 690", "Test Recorder", B_OK, 1},
      {eServicePatternPage, "DeskJet 690", "Test Recorder", B_OK, 0},
      {eServiceAutoAlign, "DeskJet 970", "Test Recorder", B_OK, 1},
      {eServiceTestPage, "DeskJet 690", "No Such Transport", B_IO_ERROR, 2},
      {eServicePatternPage, "DeskJet 690", "No Such Transport", B_IO_ERROR, 1},
      {eServiceClean, "LaserJet 4", "Test Recorder", B_BAD_VALUE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " / " + c.transport);
    fAlerts.Clear();
    fPrinter.SetText("Comments", c.model);
    fPrinter.SetText("transport", c.transport);
    std::string why;
    EXPECT_EQ(runServiceJobWithoutWindow(fPrinter.Path().c_str(), c.job, &why), c.status);
    // A reason must be given exactly when the status is not B_OK: a leftover text after success
    // fails as well.
    EXPECT_EQ(why.empty(), c.status == B_OK) << why;
    EXPECT_EQ(fAlerts.Count(), c.alerts);
    // Everything the runner created must be gone after every case, the failing ones included,
    // since the next case creates it anew.
    EXPECT_EQ(gSocket, nullptr);
    EXPECT_EQ(gPCLEncap, nullptr);
    EXPECT_EQ(gMemMgr, nullptr);
    EXPECT_EQ(gUI, nullptr);
    EXPECT_EQ(gJobSettings, nullptr);
    EXPECT_EQ(gPrinterAttrDir, nullptr);
  }
  std::string why;
  // A missing folder has a status of its own, apart from the B_BAD_VALUE of an unsupported model.
  EXPECT_EQ(runServiceJobWithoutWindow("/nonexistent/printer", eServiceTestPage, &why), B_ENTRY_NOT_FOUND);
  EXPECT_FALSE(why.empty());
}

}  // namespace
