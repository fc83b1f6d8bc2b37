// ferljet spool PRINTER FILE... -o SPOOL and ferljet print PRINTER FILE...:
// documents (PDF, PNG/JPEG/BMP, UTF-8 text) become a spool file with the
// settings the page setup and print dialogs would write; print then hands
// the spool file to the driver's take_job, as the print server does, and
// removes it afterwards.
#include <CLI/CLI.hpp>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_support.h"
#include "app/document_input.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "ui/console/console_presenters.h"

namespace {

struct TPrintCommand {
  std::string printer;
  std::vector<std::string> files;
  std::string output;
  std::string pages;
  ferljet::TJobChoices choices;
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

BMessage settingsFor(TPrintCommand& c, const ferljet::TPrinterInfo& info) {
  if (!c.pages.empty() && !ferljet::ParsePageRange(c.pages, &c.choices.firstPage, &c.choices.lastPage)) {
    ferljet::fail("--pages: expected FROM-TO or N with 1 <= FROM <= TO, not \"" + c.pages + "\"");
  }
  BMessage settings;
  std::string why;
  if (!ferljet::BuildJobSettings(c.choices, info, &settings, &why)) ferljet::fail(why);
  return settings;
}

void spool(TPrintCommand& c, const std::string& path, const BMessage& settings) {
  std::string why;
  int32 pages = 0;
  bool ok;
  {
    TSpoolInterruptScope scope;
    ok = ferljet::SpoolDocuments(c.files, settings, c.choices, path, &why, &pages, &gSpoolInterrupted);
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

void runPrint(TPrintCommand& c) {
  BNode node;
  ferljet::TPrinterInfo info = printerInfo(c.printer, node);
  BMessage settings = settingsFor(c, info);
  if (c.choices.duplex == "manual" && !HaveControllingTerminal()) {
    ferljet::fail("--duplex manual needs a terminal: the job stops halfway and asks you to turn the "
                  "printed pages over (run ferljet print from a terminal, or use --duplex auto)");
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ferljet-job-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) ferljet::fail("cannot create a spool file in " + std::string(tmp && *tmp ? tmp : "/tmp"));
  ::close(fd);
  TTempSpool job{name.data()};
  spool(c, job.path, settings);

  const ferljet::DriverEntryPoints& driver = ferljet::loadDriver();
  BFile spoolFile(job.path.c_str(), B_READ_WRITE);
  if (spoolFile.InitCheck() != B_OK) ferljet::fail("cannot open the spool file " + job.path);
  std::unique_ptr<BMessage> reply(driver.take_job(&spoolFile, &node, nullptr));
  char status[64] = {};
  ssize_t got = spoolFile.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof status - 1);
  std::string result = got > 0 ? std::string(status, strnlen(status, size_t(got))) : "";
  if (!reply || reply->what != FourCC("okok")) {
    ferljet::fail("the printer did not take the job" + (result.empty() ? "" : " (" + result + ")"), 2);
  }
  std::cerr << "ferljet: " << (result.empty() ? "no status" : result) << "\n";
  if (result == "Cancelled") throw CLI::RuntimeError(130);
}

void addJobOptions(CLI::App* cmd, TPrintCommand& c) {
  cmd->add_option("--paper", c.choices.paper, "Paper size (default: the printer's)")
      ->check(CLI::IsMember({"letter", "a4"}));
  cmd->add_flag("--landscape", c.choices.landscape, "Landscape orientation");
  cmd->add_option("--quality", c.choices.quality, "Print quality")
      ->check(CLI::IsMember({"better", "faster", "gray"}));
  cmd->add_option("--copies", c.choices.copies, "Number of copies")->check(CLI::Range(1, 999));
  cmd->add_option("--pages", c.pages, "Page range FROM-TO (or one page N), counted across all files");
  cmd->add_flag("--reverse", c.choices.reverse, "Reverse page order");
  cmd->add_option("--duplex", c.choices.duplex,
                  "Two-sided: auto (the printer's two-sided module) or manual (turn the pages over "
                  "when asked)")
      ->check(CLI::IsMember({"auto", "manual"}));
  cmd->add_flag("--safe-margins", c.choices.safeMargins, "Two Sided safe margins (0.7 inch top and bottom)");
}

}  // namespace

void register_print_commands(CLI::App& app) {
  auto printCmd = std::make_shared<TPrintCommand>();
  CLI::App* print = app.add_subcommand(
      "print", "Print documents: spool them, then run the driver's take_job on the printer "
               "(exit status 130 when cancelled, 2 when the printer does not take the job)");
  print->add_option("PRINTER", printCmd->printer, "The printer's name")->required();
  print->add_option("FILE", printCmd->files, "PDF, PNG, JPEG, BMP or UTF-8 text files, printed in this order")
      ->required()
      ->check(CLI::ExistingFile);
  addJobOptions(print, *printCmd);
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
  spool->add_option("FILE", spoolCmd->files, "PDF, PNG, JPEG, BMP or UTF-8 text files")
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
