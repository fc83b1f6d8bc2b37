// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet page-setup / print-setup PRINTER: the driver's page setup and print
// dialogs (answered at once without a display) whose settings become the
// printer's saved defaults, or go to a file; ferljet info: the stand-alone
// information window, or the About texts without a display.
#include "app/cmd_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_support.h"
#include "imaging/model_rules.h"
#include "job/setup_entry.h"
#include "platform/kernel.h"
#include "platform/looper.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/ui_str.h"
#include "ui/info_window.h"
#include "ui/ui_loader.h"

namespace {

// Runs the driver's setup dialogs, its add-printer entry point, the alignment wizard and the
// information window for the command line. A setup command settles on a printer, gathers the
// incoming settings, passes them through runSetupDialog and then writes the result to a file or
// saves it as the printer's defaults. The dialog, add-printer and wizard paths share one pattern:
// a run struct on the caller's stack carries the arguments in and the outcome back, and a small
// worker function unpacks it. They call installJobWindowPresenters before runWithWindows, and read
// the outcome only after that returns.
struct TSetupCommand {
  std::string printer;
  std::string input;
  std::string output;
};

// The printer's settings node; fails the command when there is none.
std::string existingPrinter(const std::string& name) { return ferljet::existingPrinterFolder(name); }

std::unique_ptr<BMessage> readMessageFile(const std::string& path) {
  BFile file(path.c_str(), B_READ_ONLY);
  if (file.InitCheck() != B_OK) ferljet::fail("cannot read '" + path + "'");
  auto msg = std::make_unique<BMessage>();
  if (msg->Unflatten(&file) != B_OK) ferljet::fail("'" + path + "' is not a settings file (one that -o wrote)");
  return msg;
}

// Written beside the target and renamed, so a failed write leaves nothing
// half-written.
void writeMessageFile(const std::string& path, const BMessage& msg) {
  const ssize_t size = msg.FlattenedSize();
  // A negative size is an error code; cast to size_t it would ask for an enormous buffer, so it
  // becomes 0 here and the next line reports the failure.
  std::vector<char> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  if (size <= 0 || msg.Flatten(bytes.data(), size) != B_OK) ferljet::fail("the settings could not be flattened");
  const std::string temp = path + ".new";
  // O_TRUNC lets a leftover .new file be reused, while O_NOFOLLOW makes the open fail if that name
  // is a symbolic link.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) ferljet::fail("cannot write '" + temp + "'");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 also ends the loop, which could otherwise spin forever; done then
    // stays short of the size and the test below sees it.
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == bytes.size();
  // The order matters: close runs in every case, and the rename is reached only when all bytes
  // were written and close succeeded, so the old target survives a failure.
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    ferljet::fail("cannot write '" + path + "'");
  }
}

// The incoming settings: a file, else for the print dialog what ferljet
// print would use (so it opens on the same quality), else the printer's
// saved defaults.
std::unique_ptr<BMessage> incomingSettings(const TSetupCommand& c, bool page) {
  if (!c.input.empty()) return readMessageFile(c.input);
  if (!page) return currentJobSettings(c.printer);
  char why[256] = {};
  // No saved defaults is not an error: the dialog then starts from an empty message. A reason left
  // in why is printed as a warning first, and why starts zeroed so that the test for a reason
  // holds.
  std::unique_ptr<BMessage> saved(load_printer_defaults(c.printer.c_str(), why, sizeof why));
  if (!saved && why[0] != '\0') std::fprintf(stderr, "ferljet: %s\n", why);
  return saved ? std::move(saved) : std::make_unique<BMessage>();
}

// The node and incoming message stay with runSetupDialog and its caller; result is handed over to
// whoever reads it after the run.
struct TDialogRun {
  BMessage* (*entry)(BNode*, BMessage*);
  BNode* node;
  BMessage* incoming;
  BMessage* result;
};

int32 runDialog(void* data) {
  auto* run = static_cast<TDialogRun*>(data);
  run->result = run->entry(run->node, run->incoming);
  return 0;
}

void runSetup(TSetupCommand c, bool page) {
  // Without a name, the printer a job would go to (the desktop entries
  // open the default printer's dialogs this way).
  if (c.printer.empty()) c.printer = ferljet::defaultPrinter();
  if (c.printer.empty())
    ferljet::fail(std::string("no printer named and no default printer: name one (ferljet ") +
                  (page ? "page-setup" : "print-setup") +
                  " PRINTER), or choose the default with ferljet printer default NAME (ferljet printer list "
                  "shows the printers)");
  // Called only for its check, so an unknown printer ends the command before any settings are
  // read; the folder is looked up again in runSetupDialog.
  existingPrinter(c.printer);
  std::unique_ptr<BMessage> incoming = incomingSettings(c, page);
  std::unique_ptr<BMessage> result = runSetupDialog(c.printer, page, incoming.get());
  // A null result means the dialog was cancelled, and the command ends with kExitCancelled before
  // anything is written.
  if (!result)
    ferljet::fail(std::string(page ? "page setup" : "print setup") + " cancelled; nothing was saved",
                  ferljet::kExitCancelled);
  // With an output file the printer's saved defaults stay untouched, hence the return before
  // save_printer_defaults.
  if (!c.output.empty()) {
    writeMessageFile(c.output, *result);
    std::printf("Saved the %s settings to %s\n", page ? "page" : "job", ferljet::quoted(c.output).c_str());
    return;
  }
  if (save_printer_defaults(c.printer.c_str(), *result) != B_OK)
    ferljet::fail("cannot save the defaults of printer '" + c.printer + "'");
  std::printf("Saved the %s settings as the defaults of printer %s\n", page ? "page" : "job",
              ferljet::quoted(c.printer).c_str());
}

// Receives the wizard's done message.
class TWizardDone : public BLooper {
 public:
  // The semaphore is only borrowed: runWizard creates it and deletes it.
  explicit TWizardDone(sem_id done) : BLooper("alignmentDone"), fDone(done) {}
  void MessageReceived(BMessage* message) override {
    if (message->what == 6) release_sem(fDone);
  }

 private:
  sem_id fDone;
};

struct TWizardRun {
  std::string folder;
  std::string problem;
};

// Returns 0 even when the wizard could not run; the reason travels in run->problem, which
// runAlignmentWizard turns into the failure. The job settings must be made before gJobSettings is
// read for the model, and the UI is made only for a model that has a wizard.
int32 runWizard(void* data) {
  auto* run = static_cast<TWizardRun*>(data);
  BNode node(run->folder.c_str());
  TEntryScope call(&node);
  call.makeMemMgr();
  call.makeJobSettings();
  const char* model = gJobSettings->getPrinterModel();
  if (!alignWindowKind(model)) {
    run->problem = std::string("the printer's model \"") + model +
                   "\" has no alignment wizard (use: ferljet service PRINTER align-auto)";
  } else {
    call.makeUI();
    // Starts at 0, so acquire_sem below waits for TWizardDone to release it. If the done message
    // arrives first, the count is already 1 and the wait ends at once.
    const sem_id done = create_sem(0, "alignmentDone");
    auto* looper = new TWizardDone(done);
    looper->Run();
    if (openAlignmentWizard(looper)) acquire_sem(done);
    else run->problem = "the alignment wizard needs a display (use: ferljet service PRINTER align-pattern)";
    looper->Lock();
    // Quit needs the looper locked and deletes it, which is why it was made with new and has no
    // delete here. The semaphore goes last, since the looper may release it until then.
    looper->Quit();
    delete_sem(done);
  }
  return 0;
}

int32 runInfo(void*) { return runInformationApplication(stdout); }

}  // namespace

std::unique_ptr<BMessage> runSetupDialog(const std::string& printer, bool page, BMessage* incoming) {
  const std::string folder = existingPrinter(printer);
  const ferljet::DriverEntryPoints& driver = ferljet::loadDriver();
  auto entry = page ? driver.config_page : driver.config_job;
  if (entry == nullptr) ferljet::fail("the driver has no setup entry point");
  BNode node(folder.c_str());
  // Stands in for a null incoming, so the entry point gets a message in either case; it must
  // outlive the run.
  BMessage empty;
  TDialogRun run{entry, &node, incoming != nullptr ? incoming : &empty, nullptr};
  // Windows live on this (the main) thread; the entry point runs on a worker.
  installJobWindowPresenters();
  runWithWindows(runDialog, &run);
  // Takes ownership of the message the entry point returned; null passes through for the caller to
  // handle.
  return std::unique_ptr<BMessage>(run.result);
}

namespace {

struct TAddPrinterRun {
  char* (*entry)(char*);
  std::vector<char> name;
  char* result;
};

int32 runAddPrinter(void* data) {
  auto* run = static_cast<TAddPrinterRun*>(data);
  run->result = run->entry(run->name.data());
  return 0;
}

}  // namespace

bool runAddPrinterWindow(const std::string& printer) {
  existingPrinter(printer);
  const ferljet::DriverEntryPoints& driver = ferljet::loadDriver();
  if (driver.add_printer == nullptr) ferljet::fail("the driver has no add printer entry point");
  TAddPrinterRun run{driver.add_printer, std::vector<char>(printer.begin(), printer.end()), nullptr};
  // The entry point takes a writable char*, so the name is copied into a vector; the copied range
  // has no terminator, and a name of 5 characters needs 6 bytes.
  run.name.push_back('\0');
  installJobWindowPresenters();
  runWithWindows(runAddPrinter, &run);
  return run.result != nullptr;
}

void runAlignmentWizard(const std::string& printer) {
  // The folder lookup comes first, so an unknown printer is reported before a missing display.
  TWizardRun run{existingPrinter(printer), {}};
  if (!displayAvailable())
    ferljet::fail("the alignment wizard needs a display (use: ferljet service PRINTER align-pattern)");
  installJobWindowPresenters();
  runWithWindows(runWizard, &run);
  if (!run.problem.empty()) ferljet::fail(run.problem);
}

void register_setup_commands(CLI::App& app) {
  // Each command has its own options, shared with its callback because parsing happens after this
  // function returns. The callback passes a copy, so filling in the default printer in runSetup
  // leaves these unchanged.
  auto pageCmd = std::make_shared<TSetupCommand>();
  CLI::App* page = app.add_subcommand(
      "page-setup", "Show the page setup dialog (orientation, paper size, safe margins) and save its settings "
                    "as the printer's defaults; without a display the current settings are taken as they are");
  page->add_option("PRINTER", pageCmd->printer, "The printer's name (default: the default printer)");
  page->add_option("-o,--output", pageCmd->output, "Write the chosen settings to FILE instead of saving them")
      ->option_text("FILE");
  page->callback([pageCmd] { runSetup(*pageCmd, true); });

  auto jobCmd = std::make_shared<TSetupCommand>();
  CLI::App* job = app.add_subcommand(
      "print-setup", "Show the print dialog (quality, copies, page range, two-sided) and save its settings as "
                     "the printer's defaults; without a display the current settings are taken as they are");
  job->add_option("PRINTER", jobCmd->printer, "The printer's name (default: the default printer)");
  job->add_option("-i,--input", jobCmd->input,
                  "Start from the settings in FILE, as -o wrote them (default: the printer's saved defaults)")
      ->option_text("FILE")
      ->check(CLI::ExistingFile);
  job->add_option("-o,--output", jobCmd->output, "Write the chosen settings to FILE instead of saving them")
      ->option_text("FILE");
  job->callback([jobCmd] { runSetup(*jobCmd, false); });

  CLI::App* info =
      app.add_subcommand("info", "Show the driver's information window (the About texts without a display)");
  info->callback([] {
    // No run struct is needed here: the status returned by the worker is the outcome, and a
    // non-zero one is passed on as the exit status.
    const int32 status = runWithWindows(runInfo, nullptr);
    if (status != 0) ferljet::fail("the information window failed", int(status));
  });
}
