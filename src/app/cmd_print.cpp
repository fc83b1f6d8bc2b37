// ferljet spool PRINTER FILE... -o SPOOL and ferljet print PRINTER FILE...:
// documents (PDF, PNG/JPEG/BMP, UTF-8 text) become a spool file with the
// settings the page setup and print dialogs would write; print then hands
// the spool file to the driver's take_job, as the print server does, and
// removes it afterwards. Both start from the printer's saved defaults; only
// the options given on the command line change them.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_support.h"
#include "app/document_input.h"
#include "imaging/model_rules.h"
#include "job/setup_entry.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "ui/console/console_presenters.h"
#include "ui/ui_loader.h"

namespace {

// The job options as given; an option counts only when it was given.
struct TJobOptions {
  CLI::Option* paper = nullptr;
  CLI::Option* orientation = nullptr;
  CLI::Option* quality = nullptr;
  CLI::Option* copies = nullptr;
  CLI::Option* pages = nullptr;
  CLI::Option* reverse = nullptr;
  CLI::Option* duplex = nullptr;
  CLI::Option* safeMargins = nullptr;
};

struct TPrintCommand {
  std::string printer;
  std::vector<std::string> files;
  std::string output;
  std::string pages;
  ferljet::TJobChoices given;  // the command line's values
  TJobOptions options;
  ferljet::TJobChoices choices;  // the saved defaults with the given options over them
  bool dialog = false;
  bool console = false;
  bool noPageLimit = false;
};

std::atomic<bool> gSpoolInterrupted{false};

void onInterruptWhileSpooling(int) { gSpoolInterrupted = true; }

// Ctrl-C while the documents are spooled stops cleanly, without a partial file.
class TSpoolInterruptScope {
 public:
  TSpoolInterruptScope() {
    struct sigaction action = {};
    action.sa_handler = onInterruptWhileSpooling;
    sigemptyset(&action.sa_mask);
    gSpoolInterrupted = false;
    fInstalled = ::sigaction(SIGINT, &action, &fPrevious) == 0;
  }
  ~TSpoolInterruptScope() {
    if (fInstalled) ::sigaction(SIGINT, &fPrevious, nullptr);
  }

 private:
  struct sigaction fPrevious = {};
  bool fInstalled = false;
};

std::atomic<int> gJobInterrupts{0};

void onInterruptWhilePrinting(int) {
  if (gJobInterrupts.fetch_add(1) == 0) {
    gUserCancel = true;
    return;
  }
  ::signal(SIGINT, SIG_DFL);
  ::raise(SIGINT);
}

// With the status monitor in a window, Ctrl-C in the terminal still cancels
// the job as its Cancel button does (the page and the job end cleanly); a
// second one ends the program at once.
class TJobInterruptScope {
 public:
  TJobInterruptScope() {
    struct sigaction action = {};
    action.sa_handler = onInterruptWhilePrinting;
    sigemptyset(&action.sa_mask);
    gJobInterrupts = 0;
    fInstalled = ::sigaction(SIGINT, &action, &fPrevious) == 0;
  }
  ~TJobInterruptScope() {
    if (fInstalled) ::sigaction(SIGINT, &fPrevious, nullptr);
  }

 private:
  struct sigaction fPrevious = {};
  bool fInstalled = false;
};

std::string readText(BNode& node, const char* name) {
  char buffer[257] = {};
  ssize_t got = node.ReadAttr(name, B_ASCII_TYPE, 0, buffer, sizeof buffer - 1);
  if (got <= 0) return "";
  return std::string(buffer, strnlen(buffer, size_t(got)));
}

ferljet::TPrinterInfo printerInfo(const std::string& name, BNode& node) {
  const std::string folder = ferljet::printerFolder(name);
  node.SetTo(folder.c_str());
  if (node.InitCheck() != B_OK || !node.IsDirectory()) {
    ferljet::fail("there is no printer named '" + name + "' (" + folder + ")");
  }
  ferljet::TPrinterInfo info;
  info.model = readText(node, "Comments");
  if (info.model.empty()) ferljet::fail("the printer '" + name + "' has no model (attribute \"Comments\")");
  int32 paper = 0;
  if (node.ReadAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper) == ssize_t(sizeof paper) &&
      (paper == 2 || paper == 26)) {
    info.defaultPaper = paper;
  }
  return info;
}

bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

// The choices a saved settings message stands for; values the dialogs
// could not have written are left at their defaults.
void applySavedSettings(const BMessage& saved, const ferljet::TPrinterInfo& info, ferljet::TJobChoices* c) {
  const char* model = info.model.c_str();
  const int32 paper = saved.GetInt32("paper_size_type", 0);
  if (paper == eA4) c->paper = "a4";
  if (paper == eUSLetter) c->paper = "letter";
  c->landscape = saved.GetInt32("orientation", ePortrait) == eLandscape;
  c->safeMargins = saved.GetInt32("safe_margins", 0) != 0 && hasSafeMarginsCheckBox(model);
  const int32 quality = saved.GetInt32("quality", eBetterQuality);
  if (quality == eFasterQuality) c->quality = "faster";
  if (quality == eFaxGrayScaleQuality) c->quality = "gray";
  const int32 copies = saved.GetInt32("copies", 1);
  if (copies >= 1 && copies <= 999) c->copies = copies;
  const int32 first = saved.GetInt32("first_page", 0);
  const int32 last = saved.GetInt32("last_page", INT32_MAX);
  if (first >= 1 && first <= last) {
    c->firstPage = first;
    c->lastPage = last;
  }
  c->reverse = saved.GetInt32("reverseOrderEnabled", 0) != 0;
  if (saved.GetInt32("duplexEngaged", 0) != 0)
    c->duplex = saved.GetInt32("useAutoDuplexer", autoDuplexerDefault(model)) != 0 ? "auto" : "manual";
}

// The printer's saved defaults, then the options given over them.
void chooseSettings(TPrintCommand& c, const ferljet::TPrinterInfo& info) {
  ferljet::TJobChoices& ch = c.choices;
  ch = ferljet::TJobChoices{};
  char why[256] = {};
  std::unique_ptr<BMessage> saved(load_printer_defaults(c.printer.c_str(), why, sizeof why));
  if (saved) applySavedSettings(*saved, info, &ch);
  else if (why[0] != '\0') std::cerr << "ferljet: " << why << "\n";

  const TJobOptions& o = c.options;
  if (given(o.paper)) ch.paper = c.given.paper;
  if (given(o.orientation)) ch.landscape = c.given.landscape;
  if (given(o.quality)) ch.quality = c.given.quality;
  if (given(o.copies)) ch.copies = c.given.copies;
  if (given(o.reverse)) ch.reverse = c.given.reverse;
  if (given(o.duplex)) ch.duplex = c.given.duplex == "off" ? "" : c.given.duplex;
  if (given(o.safeMargins)) ch.safeMargins = c.given.safeMargins;
  if (given(o.pages) && !ferljet::ParsePageRange(c.pages, &ch.firstPage, &ch.lastPage)) {
    ferljet::fail("--pages: expected FROM-TO or N with 1 <= FROM <= TO, not \"" + c.pages + "\"");
  }
}

BMessage settingsFor(TPrintCommand& c, const ferljet::TPrinterInfo& info) {
  chooseSettings(c, info);
  BMessage settings;
  std::string why;
  if (!ferljet::BuildJobSettings(c.choices, info, &settings, &why)) ferljet::fail(why);
  return settings;
}

// A yes or no on the controlling terminal; no when there is none or the
// answer is not "y" or "yes".
bool askOnTerminal(const std::string& question) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string prompt = "ferljet: " + question + " [y/N] ";
  ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
  (void)ignored;
  std::string answer;
  char ch = 0;
  while (answer.size() < 16 && ::read(fd, &ch, 1) == 1 && ch != '\n') answer += ch;
  ::close(fd);
  return answer == "y" || answer == "Y" || answer == "yes";
}

// A document of more than 500 pages prints with --no-page-limit, or when
// the user says so on the terminal; without one it is refused.
ferljet::TManyPagesConsent manyPagesConsent(const TPrintCommand& c) {
  if (c.noPageLimit) return [](const std::string&) { return true; };
  if (HaveControllingTerminal() && ::isatty(0) == 1) return askOnTerminal;
  return {};
}

void spool(TPrintCommand& c, const std::string& path, const BMessage& settings) {
  std::string why;
  int32 pages = 0;
  bool ok;
  {
    TSpoolInterruptScope scope;
    ok = ferljet::SpoolDocuments(c.files, settings, c.choices, path, &why, &pages, &gSpoolInterrupted,
                                 manyPagesConsent(c));
  }
  if (!ok) ferljet::fail(why, gSpoolInterrupted ? 130 : 1);
  std::cerr << "ferljet: " << pages << (pages == 1 ? " page" : " pages") << " spooled\n";
}

void runSpool(TPrintCommand& c) {
  BNode node;
  ferljet::TPrinterInfo info = printerInfo(c.printer, node);
  BMessage settings = settingsFor(c, info);
  spool(c, c.output, settings);
  std::cout << c.output << "\n";
}

// Removes the job's spool file however the command ends.
struct TTempSpool {
  std::string path;
  ~TTempSpool() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

struct TPrintRun {
  TPrintCommand* command;
  BNode* printer;
  BMessage settings;
  bool windows;
  std::exception_ptr error;
};

// The job's thread: with windows, a worker beside the toolkit's event loop
// on the main thread, so a failure is handed back rather than thrown here.
int32 printJob(void* data) {
  auto* run = static_cast<TPrintRun*>(data);
  try {
    TPrintCommand& c = *run->command;
    const ferljet::DriverEntryPoints& driver = ferljet::loadDriver();
    if (c.dialog) {
      std::unique_ptr<BMessage> chosen(driver.config_job(run->printer, &run->settings));
      if (!chosen) ferljet::fail("printing cancelled in the print dialog; nothing was printed");
      run->settings = *chosen;
      // The spooler picks the pages of the range the dialog chose.
      const int32 first = run->settings.GetInt32("first_page", 0);
      const int32 last = run->settings.GetInt32("last_page", INT32_MAX);
      const bool all = first == 0 && last == INT32_MAX;
      c.choices.firstPage = all || first < 1 || first > last ? 0 : first;
      c.choices.lastPage = c.choices.firstPage == 0 ? INT32_MAX : last;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ferljet-job-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) ferljet::fail("cannot create a spool file in " + std::string(tmp && *tmp ? tmp : "/tmp"));
    ::close(fd);
    TTempSpool job{name.data()};
    spool(c, job.path, run->settings);

    BFile spoolFile(job.path.c_str(), B_READ_WRITE);
    if (spoolFile.InitCheck() != B_OK) ferljet::fail("cannot open the spool file " + job.path);
    std::unique_ptr<BMessage> reply;
    {
      std::optional<TJobInterruptScope> interrupts;
      if (run->windows) interrupts.emplace();
      reply.reset(driver.take_job(&spoolFile, run->printer, nullptr));
    }
    char status[64] = {};
    ssize_t got = spoolFile.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof status - 1);
    std::string result = got > 0 ? std::string(status, strnlen(status, size_t(got))) : "";
    if (!reply || reply->what != FourCC("okok")) {
      ferljet::fail("the printer did not take the job" + (result.empty() ? "" : " (" + result + ")"), 2);
    }
    std::cerr << "ferljet: " << (result.empty() ? "no status" : result) << "\n";
    if (result == "Cancelled") throw CLI::RuntimeError(130);
  } catch (...) {
    run->error = std::current_exception();
  }
  return 0;
}

void runPrint(TPrintCommand& c) {
  BNode node;
  ferljet::TPrinterInfo info = printerInfo(c.printer, node);
  // Windows for the dialog, the status monitor and the page flip prompt.
  const bool windows = !c.console && windowPresenters() != nullptr;
  TPrintRun run{&c, &node, settingsFor(c, info), windows, nullptr};
  if (c.dialog && !windows) {
    ferljet::fail("the print dialog needs a display; leave out --dialog to print with the printer's "
                  "defaults and the options given");
  }
  if (!windows && c.choices.duplex == "manual" && !HaveControllingTerminal()) {
    ferljet::fail("--duplex manual needs a terminal: the job stops halfway and asks you to turn the "
                  "printed pages over (run ferljet print from a terminal, or use --duplex auto)");
  }
  if (windows) {
    installJobWindowPresenters();
    runWithWindows(printJob, &run);
  } else {
    printJob(&run);
  }
  if (run.error) std::rethrow_exception(run.error);
}

// Every option left out keeps the printer's saved default (ferljet
// page-setup / print-setup), or the dialogs' default when none is saved.
void addJobOptions(CLI::App* cmd, TPrintCommand& c) {
  TJobOptions& o = c.options;
  o.paper = cmd->add_option("--paper", c.given.paper, "Paper size (default: the saved defaults, else the printer's)")
                ->check(CLI::IsMember({"letter", "a4"}));
  o.orientation = cmd->add_flag("--landscape,!--portrait", c.given.landscape,
                                "Landscape (or portrait) orientation");
  o.quality = cmd->add_option("--quality", c.given.quality, "Print quality")
                  ->check(CLI::IsMember({"better", "faster", "gray"}));
  o.copies = cmd->add_option("--copies", c.given.copies, "Number of copies")->check(CLI::Range(1, 999));
  o.pages = cmd->add_option("--pages", c.pages, "Page range FROM-TO (or one page N), counted across all files");
  o.reverse = cmd->add_flag("--reverse,!--in-order", c.given.reverse, "Reverse (or normal) page order");
  o.duplex = cmd->add_option("--duplex", c.given.duplex,
                             "Two-sided: auto (the printer's two-sided module), manual (turn the "
                             "pages over when asked) or off")
                 ->check(CLI::IsMember({"auto", "manual", "off"}));
  o.safeMargins = cmd->add_flag("--safe-margins,!--no-safe-margins", c.given.safeMargins,
                                "Two Sided safe margins (0.7 inch top and bottom), or none");
  cmd->add_flag("--no-page-limit", c.noPageLimit,
                "Print documents of more than 500 pages without asking (otherwise asked on the "
                "terminal, or refused without one)");
}

}  // namespace

void register_print_commands(CLI::App& app) {
  auto printCmd = std::make_shared<TPrintCommand>();
  CLI::App* print = app.add_subcommand(
      "print", "Print documents: spool them, then run the driver's take_job on the printer "
               "(exit status 130 when cancelled, 2 when the printer does not take the job)");
  print->add_option("PRINTER", printCmd->printer, "The printer's name")->required();
  print->add_option("FILE", printCmd->files, "PDF, PostScript, PNG, JPEG, BMP or UTF-8 text files, printed in this order")
      ->required()
      ->check(CLI::ExistingFile);
  addJobOptions(print, *printCmd);
  CLI::Option* dialog = print->add_flag(
      "--dialog", printCmd->dialog,
      "Show the print dialog first (needs a display): its quality, copies, pages and two-sided "
      "choices replace those options; Cancel prints nothing");
  print->add_flag("--console", printCmd->console,
                  "Show the status monitor and prompts on the terminal even when a display is present")
      ->excludes(dialog);
  print->callback([printCmd] { runPrint(*printCmd); });

  // `spool` also holds the spool file tools; with a printer and documents
  // it writes a spool file.
  auto spoolCmd = std::make_shared<TPrintCommand>();
  CLI::App* spool = nullptr;
  for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return s->get_name() == "spool"; })) spool = sub;
  if (!spool) spool = app.add_subcommand("spool", "Write and inspect spool files");
  spool->require_subcommand(0, 1);
  spool->description(spool->get_description() +
                     "; with PRINTER FILE... -o SPOOL: write the documents as a spool file");
  spool->add_option("PRINTER", spoolCmd->printer, "The printer whose settings the spool file gets");
  spool->add_option("FILE", spoolCmd->files, "PDF, PostScript, PNG, JPEG, BMP or UTF-8 text files")
      ->check(CLI::ExistingFile);
  spool->add_option("-o,--output", spoolCmd->output, "The spool file to write");
  addJobOptions(spool, *spoolCmd);
  spool->callback([spool, spoolCmd] {
    if (!spool->get_subcommands().empty()) return;
    if (spoolCmd->printer.empty() || spoolCmd->files.empty() || spoolCmd->output.empty()) {
      ferljet::fail("spool: give PRINTER FILE... -o SPOOL, or one of the subcommands (see --help)");
    }
    runSpool(*spoolCmd);
  });
}
