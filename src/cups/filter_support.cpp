// SPDX-License-Identifier: GPL-2.0-or-later
#include "cups/filter_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cups/ppd_generator.h"
#include "imaging/model_rules.h"
#include "job/status_monitor.h"
#include "platform/storage.h"
#include "runtime/globals.h"

namespace ferljet::cups {

namespace {

// One line of text without line breaks, so that a message cannot start a
// CUPS control line of its own.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

// The size counts the ending NUL, so the attribute is stored as a complete C string.
void writeText(BNode& node, const char* name, const std::string& value) {
  node.WriteAttr(name, B_ASCII_TYPE, 0, value.c_str(), value.size() + 1);
}

void writeInt32(BNode& node, const char* name, int32 value) {
  node.WriteAttr(name, B_INT32_TYPE, 0, &value, sizeof value);
}

// Set by the signal handler and not cleared again, so Terminated() stays true after the watch has
// gone.
std::atomic<bool> gTerminated{false};
// Carries single bytes to the watcher thread: 1 for SIGTERM, 0 to stop. -1 means there is no pipe.
int gWakePipe[2] = {-1, -1};

// Runs as a signal handler, so it only sets flags and calls write, which is async-signal-safe. The
// byte wakes the watcher thread out of its blocking read.
void onTerminate(int) {
  gTerminated = true;
  gUserCancel = true;
  if (gWakePipe[1] >= 0) {
    const char c = 1;
    ssize_t ignored = ::write(gWakePipe[1], &c, 1);
    (void)ignored;
  }
}

// One for the whole program, like the pipe, so only one TTerminateWatch may exist at a time:
// assigning over a running thread ends the program.
std::thread gWatcher;

}  // namespace

std::string ModelFromPPD(std::string* why) {
  const char* ppd = std::getenv("PPD");
  if (!ppd || !*ppd) {
    *why = "no PPD file is given ($PPD is not set)";
    return "";
  }
  std::string model = ReadPPDValue(ppd, kModelKeyword);
  if (model.empty()) {
    *why = std::string("the PPD file ") + ppd + " names no FerlJet model (*" + kModelKeyword + ")";
    return "";
  }
  if (!isSupportedModel(model.c_str())) {
    *why = "the PPD's model \"" + model + "\" is not one this driver knows";
    return "";
  }
  return model;
}

int FilterError(const std::string& text) {
  std::fprintf(stderr, "ERROR: %s\n", oneLine(text).c_str());
  return 1;
}

// The model is settled before the input is opened, so a bad PPD fails without touching the job's
// data. `work` gets its job by reference and must not close the input itself.
int RunFilter(int argc, char** argv, const char* name, const char* inputKind, int (*work)(const TFilterJob&)) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc > 0 ? argv[0] : name);
    return 1;
  }
  std::string why;
  TFilterJob job;
  job.options = argv[5];
  job.model = ModelFromPPD(&why);
  if (job.model.empty()) return FilterError(why);
  if (argc == 7) {
    job.input = ::open(argv[6], O_RDONLY | O_CLOEXEC);
    if (job.input < 0)
      return FilterError(std::string("cannot open the ") + inputKind + " " + argv[6] + ": " + std::strerror(errno));
  }
  TFilterAlertPresenter alerts;
  set_alert_presenter(&alerts);
  gStatusPresenterFactory = nullptr;
  int status;
  {
    // The inner block ends the watch, and joins its thread, before the alert presenter is taken
    // away and the input closed.
    TTerminateWatch watch;
    status = work(job);
  }
  // `alerts` lives on this stack frame, so its pointer must not stay registered after the return.
  set_alert_presenter(nullptr);
  // Closes only a file opened here; 0 is stdin, which stays open.
  if (job.input > 0) ::close(job.input);
  return status;
}

// Answers 0 at once without waiting for anybody, since a filter has no user to ask.
int32 TFilterAlertPresenter::Present(const BAlertRequest& request) {
  FilterError(request.text);
  return 0;
}

void TFilterAlertPresenter::PresentAsync(const BAlertRequest& request) {
  std::fprintf(stderr, "INFO: %s\n", oneLine(request.text).c_str());
}

TFilterPrinter::~TFilterPrinter() {
  if (fRoot.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(fRoot, ec);
}

bool TFilterPrinter::Create(const std::string& model, std::string* why) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ferljet-cups-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *why = "cannot create a temporary folder " + pattern + ": " + std::strerror(errno);
    return false;
  }
  // Set only once the folder exists, so the destructor never removes a path this object did not
  // make. If a later step fails, the destructor still clears up what was created.
  fRoot = pattern;
  fFolder = fRoot + "/printer";
  if (::mkdir(fFolder.c_str(), 0700) != 0) {
    *why = "cannot create " + fFolder + ": " + std::strerror(errno);
    return false;
  }
  BNode node(fFolder.c_str());
  if (node.InitCheck() != B_OK) {
    *why = "cannot open " + fFolder;
    return false;
  }
  writeText(node, "Printer Name", "CUPS");
  writeText(node, "transport", "Print To File");
  writeText(node, "transport_address", output());
  writeText(node, "Comments", model);
  writeText(node, "Printer Name msg", "CUPS");
  writeInt32(node, "paper size", 2);
  writeInt32(node, "UI Language", 0);
  return true;
}

// Moving the file frees output() for the next job. The counter gives each a new name (held-1.pcl,
// held-2.pcl), and the rename stays inside one folder, so no data is copied.
bool TFilterPrinter::HoldOutput(std::string* path, std::string* why) {
  *path = file("held-" + std::to_string(++fHeld) + ".pcl");
  if (::rename(output().c_str(), path->c_str()) == 0) return true;
  if (errno == ENOENT) {  // the job sent nothing
    // SendFile takes an empty path as nothing to send, so callers can pass it on unchecked.
    path->clear();
    return true;
  }
  *why = "cannot keep the job's output aside: " + std::string(std::strerror(errno));
  return false;
}

bool TFilterPrinter::SendFile(const std::string& path, std::string* why, long long* bytes) {
  if (bytes) *bytes = 0;
  if (path.empty()) return true;
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return true;  // the job sent nothing
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = "cannot read the job's output: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    // write may take less than asked: if 4096 of 65536 bytes go out, the next call starts at 4096
    // with 61440 left. `*bytes` grows with each part, so after a failure it tells how much went
    // out.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(1, buffer + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      // With SIGPIPE ignored by TTerminateWatch, a closed stdout arrives here as an error instead
      // of killing the filter.
      if (put <= 0) {
        *why = "cannot write to the printer (stdout): " + std::string(std::strerror(errno));
        ok = false;
        break;
      }
      done += put;
      if (bytes) *bytes += put;
    }
    if (!ok) break;
  }
  ::close(in);
  ::unlink(path.c_str());
  // The file is gone by now even after a failure, so a send cannot be repeated.
  return ok;
}

TTerminateWatch::TTerminateWatch() {
  // Without a pipe the handler still sets both flags, but no thread renews the cancel flag.
  if (::pipe2(gWakePipe, O_CLOEXEC) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  // Has a system call such as a blocked read taken up again after SIGTERM instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  if (gWakePipe[0] < 0) return;
  // A job resets the cancel flag when it starts: once terminated, it is set
  // again until the program ends.
  gWatcher = std::thread([] {
    char c = 0;
    for (;;) {
      ssize_t got = ::read(gWakePipe[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || c == 0) return;  // closed, or told to stop
      break;
    }
    // Sets the cancel flag again about every 2 ms until the destructor's 0 byte arrives. A further
    // SIGTERM adds another 1, which is read and ignored.
    for (;;) {
      gUserCancel = true;
      struct timespec pause = {0, 2000000};
      ::nanosleep(&pause, nullptr);
      // From here the read must not block: on an empty pipe it would hang and the cancel flag
      // would no longer be renewed.
      int flags = ::fcntl(gWakePipe[0], F_GETFL);
      ::fcntl(gWakePipe[0], F_SETFL, flags | O_NONBLOCK);
      ssize_t got = ::read(gWakePipe[0], &c, 1);
      if (got == 1 && c == 0) return;
    }
  });
}

// The order matters: the thread is joined while its pipe is still open, and SIGTERM goes back to
// its default before the pipe closes, so the handler cannot write to a closed descriptor.
TTerminateWatch::~TTerminateWatch() {
  if (gWakePipe[1] >= 0) {
    const char stop = 0;
    ssize_t ignored = ::write(gWakePipe[1], &stop, 1);
    (void)ignored;
  }
  if (gWatcher.joinable()) gWatcher.join();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool TTerminateWatch::Terminated() { return gTerminated; }

}  // namespace ferljet::cups
