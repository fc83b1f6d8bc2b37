// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/service_jobs.h"

#include <atomic>

#include "imaging/model_rules.h"
#include "pcl/model_families.h"
#include "pcl/pcl_encapsulator.h"
#include "platform/alert.h"
#include "platform/kernel.h"
#include "platform/looper.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/message_text.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

namespace {

// Runs the printer's service jobs, each on its own thread, and reports whether the job reached the
// printer. A thread function creates a job object whose Go calls runOnPrinter with one
// encapsulator operation; the connection and encapsulator live in globals for that time, so jobs
// must not overlap. The outcome is left in two statics, read through the lastServiceJob functions.
// runServiceJobWithoutWindow does the whole sequence for a caller without a dialog: it prepares
// the globals, starts the thread, waits for it and turns the outcome into a status.
typedef void (TPCL_encapsulator::*ServiceOperation)();

// Cleared at the start of each run, so a connection that fails to open leaves it false.
std::atomic<bool> sLastJobReachedPrinter{false};
// Why the last service job did not reach the printer; written by the job's
// thread before it ends, read after it was joined.
std::string sLastJobFailure;

// Shown without waiting: the job goes on while the alert is up.
void showServiceAlert(const char* title, EUIStr textId, EUIStr buttonId) {
  // The texts come from gUI, so it must exist before a job thread that shows an alert starts.
  FJ_ASSERT(gUI != nullptr);
  BAlert* alert = new BAlert(title, gUI->getUIStr(textId), gUI->getUIStr(buttonId), nullptr, nullptr, B_WIDTH_AS_USUAL,
                             B_INFO_ALERT);
  alert->Go(nullptr);
}

// Opens the printer, runs the family operation and closes again. When the
// connection cannot be opened it has already said why; nothing is sent.
void runOnPrinter(ServiceOperation operation) {
  FJ_ASSERT(gSocket == nullptr);
  gSocket = new TFerlIO;
  sLastJobReachedPrinter = false;
  sLastJobFailure.clear();
  if (gSocket->Open()) {
    // Built only once the connection is open. The operation is called through a pointer to a
    // virtual member, so the model family's own override runs.
    gPCLEncap = setUpPCLEncapsulator();
    FJ_ASSERT(gPCLEncap != nullptr);
    (gPCLEncap->*operation)();
    // Every service operation ends with nothing queued, so the encapsulator
    // may outlive the connection.
    gSocket->Close();
    sLastJobReachedPrinter = !gSocket->IsBroken();
    delete gPCLEncap;
    gPCLEncap = nullptr;
  }
  // Covers both a failed open and a connection that broke during the job. The text has to be
  // fetched before the socket is deleted.
  if (!sLastJobReachedPrinter) sLastJobFailure = gSocket->FailureText();
  delete gSocket;
  gSocket = nullptr;
}

// The data pointer given to the thread must be a BLooper that is still alive at this point. The
// message goes out after runOnPrinter has cleared the globals and stored the outcome.
void postDone(void* data) {
  BLooper* looper = static_cast<BLooper*>(data);
  FJ_ASSERT(looper != nullptr);
  status_t posted = looper->PostMessage(kServiceJobDoneWhat, looper, nullptr);
  FJ_ASSERT(posted == B_OK);
}

// Adapts a job class to the thread function signature. The exit value is 0 even when printing
// failed; the outcome is in the statics.
template <class Job>
int32 runJob(void* data) {
  Job* job = new Job;
  job->Go(data);
  delete job;
  return 0;
}

}  // namespace

void TTestPage::Go(void* data) {
  showServiceAlert("Test page alert", eStrTestPageAlert, eStrTestPageAlertOK);
  runOnPrinter(&TPCL_encapsulator::testPage);
  postDone(data);
}

void TAutoAlign::Go(void* data) {
  showServiceAlert("Alignment alert", eStrAlignAlert, eStrAlignAlertOK);
  runOnPrinter(&TPCL_encapsulator::AlignmentPrintQueryPage);
  postDone(data);
}

void TClean::Go(void* data) {
  showServiceAlert("FerlJet Clean alert", eStrCleanAlert, eStrCleanAlertOK);
  runOnPrinter(&TPCL_encapsulator::cleanPens);
  postDone(data);
}

// Shows no alert and posts no done message, so the data pointer is unused and may be null. A
// caller has to join the thread to learn that it ended.
void TManualAlign::Go(void*) { runOnPrinter(&TPCL_encapsulator::AlignmentPrintQueryPage); }

int32 testPageThread(void* data) { return runJob<TTestPage>(data); }
int32 autoAlignThread(void* data) { return runJob<TAutoAlign>(data); }
int32 cleanThread(void* data) { return runJob<TClean>(data); }
int32 manualAlignThread(void* data) { return runJob<TManualAlign>(data); }

bool lastServiceJobReachedPrinter() { return sLastJobReachedPrinter; }
std::string lastServiceJobFailure() { return sLastJobFailure; }

namespace {

// Stands in for the dialog window: counts the done messages it receives.
class TServiceDoneLooper : public BLooper {
 public:
  // The semaphore starts at 0, so a waiter blocks until a done message arrives.
  TServiceDoneLooper() : BLooper("service job"), fDone(create_sem(0, "service done")) {}
  ~TServiceDoneLooper() override { delete_sem(fDone); }
  void MessageReceived(BMessage* message) override {
    if (message->what == kServiceJobDoneWhat) {
      release_sem(fDone);
    } else {
      BLooper::MessageReceived(message);
    }
  }
  sem_id fDone;
};

}  // namespace

// The globals must be unset on entry, because this call creates its own. On failure the reason is
// written to why; on success why is left untouched.
status_t runServiceJobWithoutWindow(const char* printerFolder, EServiceJob job, std::string* why) {
  FJ_ASSERT(why != nullptr);
  FJ_ASSERT(gSocket == nullptr && gMemMgr == nullptr && gUI == nullptr && gJobSettings == nullptr &&
            gPrinterAttrDir == nullptr);
  thread_func func = nullptr;
  const char* name = nullptr;
  bool postsDone = true;
  switch (job) {
    case eServiceTestPage:
      func = testPageThread;
      name = "testPageThread";
      break;
    case eServiceClean:
      func = cleanThread;
      name = "cleanThread";
      break;
    case eServiceAutoAlign:
      func = autoAlignThread;
      name = "autoAlignThread";
      break;
    case eServicePatternPage:
      func = manualAlignThread;
      name = "manualAlignThread";
      // Waiting for a message from this job would run into the timeout below.
      postsDone = false;
      break;
  }
  FJ_ASSERT(func != nullptr);

  BNode node(printerFolder);
  if (node.InitCheck() != B_OK || !node.IsDirectory()) {
    *why = std::string("cannot open the printer folder ") + printerFolder;
    return B_ENTRY_NOT_FOUND;
  }
  TEntryScope call(&node);
  call.makeMemMgr();
  call.makeJobSettings();
  status_t status = B_OK;
  // Checked before any thread starts, so an unsupported model gives an error to the caller instead
  // of an assertion in the job.
  if (!encapsulatorFamily(gJobSettings->getPrinterModel())) {
    *why = std::string("the printer's model \"") + gJobSettings->getPrinterModel() + "\" is not supported";
    status = B_BAD_VALUE;
  } else {
    call.makeUI();
    TServiceDoneLooper* looper = new TServiceDoneLooper;
    looper->Run();
    // A spawned thread stays suspended until it is resumed. The looper is the data that postDone
    // later casts back.
    thread_id thread = spawn_thread(func, name, B_NORMAL_PRIORITY, looper);
    FJ_ASSERT(thread >= 0);
    status_t resumed = resume_thread(thread);
    FJ_ASSERT(resumed == B_OK);
    status_t exitValue = 0;
    // Joining comes before the failure text is read, since that string has no lock of its own.
    wait_for_thread(thread, &exitValue);
    if (postsDone) {
      // Posted just before the thread ended; the looper has it at once.
      status_t got = acquire_sem_etc(looper->fDone, 1, B_RELATIVE_TIMEOUT, 10000000);
      FJ_ASSERT(got == B_OK);
    }
    // Quit needs the looper locked and deletes it along with its semaphore, so the wait on fDone
    // has to come first.
    looper->Lock();
    looper->Quit();
    if (!lastServiceJobReachedPrinter()) {
      *why = lastServiceJobFailure();
      // When the connection gave no reason, a general message in the user's language is used, so a
      // failed job does not return an empty one.
      if (why->empty()) why->assign(MessageText(gUI->fLanguage, eMsgPrinterNotReached));
      status = B_IO_ERROR;
    }
  }
  return status;
}
