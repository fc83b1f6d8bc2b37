// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet spool [PRINTER] FILE... -o SPOOL and ferljet print [PRINTER]
// [FILE...]: documents (PDF, PNG/JPEG/BMP, UTF-8 text, or standard input)
// become a spool file with the settings the page setup and print dialogs
// would write; print then hands the spool file to the driver's take_job, as
// the print server does, and removes it afterwards. Both start from the
// printer's saved defaults; only the options given on the command line
// (ferljet's own spellings or lp's) change them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_support.h"
#include "app/cli_words.h"
#include "app/cmd_setup.h"
#include "app/document_input.h"
#include "imaging/model_rules.h"
#include "job/page_sequencer.h"
#include "job/print_drv.h"
#include "job/setup_entry.h"
#include "job/spool_file_stream.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/message_text.h"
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

// The job options as the command line spells them.
struct TGivenChoices {
  std::string paper;  // "letter" or "a4", in any letter case
  bool landscape = false;
  std::string quality;  // "better", "faster" or "gray"
  int copies = 1;
  bool reverse = false;
  std::string duplex;  // "auto", "manual" or "off"
  bool safeMargins = false;
};

struct TPrintCommand {
  std::vector<std::string> args;  // [PRINTER] FILE...
  std::string destination;        // -d
  std::string printer;
  std::vector<std::string> files;
  std::string output;
  std::string pages;
  std::vector<std::string> lpOptions;  // -o NAME=VALUE
  TGivenChoices given;                 // the command line's values
  TJobOptions options;
  ferljet::TJobChoices choices;  // the saved defaults with the given options over them
  bool savedRangeUsed = false;   // the range print-setup chose, for this job only
  std::string stdinCopy;         // standard input, copied to a private file
  bool dialog = false;
  bool console = false;
  bool noPageLimit = false;
  TUIStr::UILanguage language = TUIStr::eEnglish;  // the printer's, for the job's lines
};

// A line of the job in the printer's language.
void say(const TPrintCommand& c, EMsgText id, std::initializer_list<std::string> args = {}) {
  std::cerr << "ferljet: " << MessageText(c.language, id, args) << "\n";
}

std::atomic<bool> gSpoolInterrupted{false};

// Ctrl-C and the end signals of a session or a service manager.
constexpr int kEndSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void onInterruptWhileSpooling(int) { gSpoolInterrupted = true; }

// A signal while the documents are spooled stops cleanly, without a partial file.
class TSpoolInterruptScope {
 public:
  TSpoolInterruptScope() {
    struct sigaction action = {};
    action.sa_handler = onInterruptWhileSpooling;
    sigemptyset(&action.sa_mask);
    gSpoolInterrupted = false;
    for (int i = 0; i < 3; ++i) fInstalled[i] = ::sigaction(kEndSignals[i], &action, &fPrevious[i]) == 0;
  }
  ~TSpoolInterruptScope() {
    for (int i = 0; i < 3; ++i) {
      if (fInstalled[i]) ::sigaction(kEndSignals[i], &fPrevious[i], nullptr);
    }
  }

 private:
  struct sigaction fPrevious[3] = {};
  bool fInstalled[3] = {};
};

// The job's private folder and what may lie in it, for a signal handler.
char gJobFiles[3][4096];
std::atomic<int> gJobSignals{0};

void removeJobFiles() {
  ::unlink(gJobFiles[0]);
  ::unlink(gJobFiles[1]);
  ::rmdir(gJobFiles[2]);
}

// The first signal cancels the job as the status monitor's Cancel does (the
// page and the job end cleanly, the files go); another one, or one after
// a cancel, removes the job's files and ends the program at once.
void onEndSignal(int signal) {
  if (gJobSignals.fetch_add(1) == 0 && !gUserCancel) {
    // Kept by the job's start, so a signal before it cancels the job too;
    // set before the spooler stops, so that a job printing while it spools
    // sees a cancel, not a spooler that failed.
    requestJobCancel();
    gSpoolInterrupted = true;
    return;
  }
  removeJobFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// For the whole print command: its spool file lives in `folder`. While the
// status monitor is on the terminal, it takes the signals itself and hands
// a second one back here.
class TJobSignalScope {
 public:
  explicit TJobSignalScope(const std::string& folder) {
    const std::string files[3] = {folder + "/job.spool", folder + "/job.spool.part", folder};
    for (int i = 0; i < 3; ++i) std::snprintf(gJobFiles[i], sizeof gJobFiles[i], "%s", files[i].c_str());
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    gJobSignals = 0;
    for (int i = 0; i < 3; ++i) fInstalled[i] = ::sigaction(kEndSignals[i], &action, &fPrevious[i]) == 0;
  }
  ~TJobSignalScope() {
    for (int i = 0; i < 3; ++i) {
      if (fInstalled[i]) ::sigaction(kEndSignals[i], &fPrevious[i], nullptr);
    }
    removeJobFiles();
  }
  static bool Signalled() { return gJobSignals > 0; }

 private:
  struct sigaction fPrevious[3] = {};
  bool fInstalled[3] = {};
};

std::string readText(BNode& node, const char* name) {
  char buffer[257] = {};
  ssize_t got = node.ReadAttr(name, B_ASCII_TYPE, 0, buffer, sizeof buffer - 1);
  if (got <= 0) return "";
  return std::string(buffer, strnlen(buffer, size_t(got)));
}

ferljet::TPrinterInfo printerInfo(const std::string& name, BNode& node) {
  const std::string folder = ferljet::existingPrinterFolder(name);
  node.SetTo(folder.c_str());
  if (node.InitCheck() != B_OK || !node.IsDirectory()) {
    ferljet::fail("cannot open the printer " + ferljet::quoted(name));
  }
  ferljet::TPrinterInfo info;
  info.model = readText(node, "Comments");
  if (info.model.empty())
    ferljet::fail("the printer " + ferljet::quoted(name) + " has no model; give it one with ferljet printer set " +
                  ferljet::escaped(name) + " --model MODEL");
  int32 paper = 0;
  if (node.ReadAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper) == ssize_t(sizeof paper) &&
      (paper == 2 || paper == 26)) {
    info.defaultPaper = paper;
  }
  return info;
}

bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

bool isPrinter(const std::string& name) {
  BPath path;
  if (!is_plain_file_name(name) || printer_settings_path(name, &path) != B_OK) return false;
  BNode node(path.Path());
  return node.InitCheck() == B_OK && node.IsDirectory();
}

// The printer and the files: -d PRINTER; else the first argument when a
// printer has that name; else $PRINTER, $LPDEST, the default printer.
void choosePrinterAndFiles(TPrintCommand& c) {
  c.files = c.args;
  if (!c.destination.empty()) {
    c.printer = c.destination;
    return;
  }
  if (!c.args.empty() && isPrinter(c.args.front())) {
    // A file of the same name might be the document meant: never guess.
    struct stat st;
    if (::stat(c.args.front().c_str(), &st) == 0)
      ferljet::usageError(ferljet::quoted(c.args.front()) + " is both a printer and a file here: print on the " +
                          "printer with -d " + ferljet::escaped(c.args.front()) + ", or give the file as ./" +
                          ferljet::escaped(c.args.front()));
    c.printer = c.args.front();
    c.files.erase(c.files.begin());
    return;
  }
  std::string source;
  c.printer = ferljet::defaultPrinter(&source);
  if (c.printer.empty()) {
    std::string first = c.args.empty() ? "" : c.args.front();
    struct stat st;
    if (!first.empty() && first != "-" && ::stat(first.c_str(), &st) != 0)
      ferljet::fail("there is no printer named " + ferljet::quoted(first) + " (nor a file)" +
                    ferljet::didYouMean(ferljet::closeMatches(first, ferljet::printerNames())));
    ferljet::fail("no printer named and no default printer: give one with -d PRINTER, or choose the "
                  "default with ferljet printer default NAME (ferljet printer list shows the printers)");
  }
  if (!isPrinter(c.printer))
    ferljet::fail(source + " names the printer " + ferljet::quoted(c.printer) + ", which does not exist" +
                  ferljet::didYouMean(ferljet::closeMatches(c.printer, ferljet::printerNames())) +
                  "; ferljet printer list shows the printers");
}

// Where private temporary files go: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
std::string temporaryFolder() {
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    struct stat st;
    if (value != nullptr && *value != '\0' && ::stat(value, &st) == 0 && S_ISDIR(st.st_mode)) return value;
  }
  return "/tmp";
}

// A private file (mode 0600) in the temporary folder.
std::string privateTempFile(const char* stem, int* fd) {
  const std::string folder = temporaryFolder();
  std::string pattern = folder + "/" + stem + "-XXXXXX";
  *fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (*fd < 0) ferljet::fail("cannot create a temporary file in " + ferljet::quoted(folder));
  ::fchmod(*fd, 0600);
  return pattern;
}

// Standard input ("-", or no file at all) becomes a private file, read
// before the job starts, so the document kinds are found from its content.
void copyStandardInput(TPrintCommand& c) {
  size_t dashes = 0;
  for (const std::string& f : c.files) dashes += f == "-";
  if (c.files.empty()) {
    if (::isatty(0) == 1)
      ferljet::usageError("no file to print: name the files, or send a document to standard input "
                          "(cat report.pdf | ferljet print -)");
    c.files.push_back("-");
    dashes = 1;
  }
  if (dashes == 0) return;
  if (dashes > 1) ferljet::usageError("standard input (-) can be printed only once per job");
  int fd = -1;
  c.stdinCopy = privateTempFile("ferljet-stdin", &fd);
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(fd, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) ferljet::fail("cannot read standard input into " + ferljet::quoted(c.stdinCopy));
  for (std::string& f : c.files) {
    if (f == "-") f = c.stdinCopy;
  }
}

void checkFiles(const TPrintCommand& c) {
  for (const std::string& f : c.files) {
    if (f == c.stdinCopy) continue;
    struct stat st;
    if (::stat(f.c_str(), &st) != 0)
      ferljet::fail(ferljet::quoted(f) + ": " + std::strerror(errno) +
                    (c.args.size() == c.files.size() && !c.args.empty() && f == c.args.front()
                         ? std::string(" (and no printer has that name)")
                         : std::string()));
    if (S_ISDIR(st.st_mode)) ferljet::fail(ferljet::quoted(f) + " is a folder, not a document");
  }
  // A job of one empty document says so rather than that it has no pages.
  struct stat st;
  if (c.files.size() == 1 && ::stat(c.files.front().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ferljet::fail((c.files.front() == c.stdinCopy ? std::string("standard input") : ferljet::quoted(c.files.front())) +
                  " is empty: there is nothing to print");
}

// Messages about standard input's copy name it as such.
std::string withInputNames(std::string text, const TPrintCommand& c) {
  if (c.stdinCopy.empty()) return text;
  for (size_t at; (at = text.find(c.stdinCopy)) != std::string::npos;)
    text.replace(at, c.stdinCopy.size(), "standard input");
  return text;
}

struct TStdinCopy {
  const std::string* path;
  ~TStdinCopy() {
    if (!path->empty()) ::unlink(path->c_str());
  }
};

// The choices a saved settings message stands for; values the dialogs
// could not have written are left at their defaults.
void applySavedSettings(const BMessage& saved, const ferljet::TPrinterInfo& info, ferljet::TJobChoices* c) {
  const char* model = info.model.c_str();
  const int32 paper = saved.GetInt32(settings_key::kPaperSizeType, 0);
  if (paper == eA4) c->paper = ferljet::EPaperChoice::eA4;
  if (paper == eUSLetter) c->paper = ferljet::EPaperChoice::eLetter;
  c->landscape = saved.GetInt32(settings_key::kOrientation, ePortrait) == eLandscape;
  c->safeMargins = saved.GetInt32(settings_key::kSafeMargins, 0) != 0 && hasSafeMarginsCheckBox(model);
  const int32 quality = saved.GetInt32(settings_key::kQuality, eBetterQuality);
  if (quality == eFasterQuality || quality == eFaxGrayScaleQuality) c->quality = EPrintQuality(quality);
  const int32 copies = saved.GetInt32(settings_key::kCopies, 1);
  if (copies >= 1 && copies <= 999) c->copies = copies;
  c->reverse = saved.GetInt32(settings_key::kReverseOrder, 0) != 0;
  if (saved.GetInt32(settings_key::kDuplexEngaged, 0) != 0)
    c->duplex = saved.GetInt32(settings_key::kUseAutoDuplexer, autoDuplexerDefault(model)) != 0
                    ? ferljet::EDuplexChoice::eAuto
                    : ferljet::EDuplexChoice::eManual;
}

// A page range print-setup saved is for the next job only.
bool savedPageRange(const BMessage& saved, int* first, int* last) {
  const int32 f = saved.GetInt32(settings_key::kFirstPage, 0);
  const int32 l = saved.GetInt32(settings_key::kLastPage, INT32_MAX);
  if (f < 1 || f > l) return false;
  *first = f;
  *last = l;
  return true;
}

void usePages(const ferljet::TPageSelection& pages, ferljet::TJobChoices* ch) {
  ch->pageRanges = pages.ranges;
  ch->firstPage = pages.first();
  ch->lastPage = pages.last();
  if (pages.ranges.size() == 1) ch->pageRanges.clear();
}

// The printer's saved defaults, then the options given over them (lp's -o
// options after ferljet's own).
void chooseSettings(TPrintCommand& c, const ferljet::TPrinterInfo& info) {
  ferljet::TJobChoices& ch = c.choices;
  ch = ferljet::TJobChoices{};
  ch.language = int32(c.language);
  c.savedRangeUsed = false;
  char why[256] = {};
  std::unique_ptr<BMessage> saved(load_printer_defaults(c.printer.c_str(), why, sizeof why));
  if (saved) applySavedSettings(*saved, info, &ch);
  else if (why[0] != '\0') std::cerr << "ferljet: " << why << "\n";

  // The words were checked by the options themselves (and by parseLpOption).
  auto word = [](bool known, const std::string& option, const std::string& value) {
    if (!known) ferljet::usageError(option + ": unknown value " + ferljet::quoted(value));
  };
  const TJobOptions& o = c.options;
  if (given(o.paper))
    word(ferljet::ParsePaperWord(ferljet::lowerWord(c.given.paper), &ch.paper), "--paper", c.given.paper);
  if (given(o.orientation)) ch.landscape = c.given.landscape;
  if (given(o.quality)) word(ferljet::ParseQualityWord(c.given.quality, &ch.quality), "--quality", c.given.quality);
  if (given(o.copies)) ch.copies = c.given.copies;
  if (given(o.reverse)) ch.reverse = c.given.reverse;
  if (given(o.duplex)) word(ferljet::ParseDuplexWord(c.given.duplex, &ch.duplex), "--duplex", c.given.duplex);
  if (given(o.safeMargins)) ch.safeMargins = c.given.safeMargins;
  const std::vector<std::string> lpWords = ferljet::splitLpOptions(c.lpOptions);
  for (const std::string& text : lpWords) {
    ferljet::TLpOption lp;
    std::string problem;
    if (!ferljet::parseLpOption(text, &lp, &problem)) ferljet::usageError(problem);
    if (lp.paper) word(ferljet::ParsePaperWord(*lp.paper, &ch.paper), "-o media", *lp.paper);
    if (lp.quality) word(ferljet::ParseQualityWord(*lp.quality, &ch.quality), "-o print-quality", *lp.quality);
    if (lp.landscape) ch.landscape = *lp.landscape;
    if (lp.reverse) ch.reverse = *lp.reverse;
    if (lp.twoSided) {
      ch.duplex = !*lp.twoSided                             ? ferljet::EDuplexChoice::eOff
                  : autoDuplexerDefault(info.model.c_str()) ? ferljet::EDuplexChoice::eAuto
                                                            : ferljet::EDuplexChoice::eManual;
    }
  }
  std::string lpPages;  // -o page-ranges, the last one given
  for (const std::string& text : lpWords) {
    ferljet::TLpOption lp;
    std::string problem;
    if (ferljet::parseLpOption(text, &lp, &problem) && lp.pages) lpPages = *lp.pages;
  }
  if (given(o.pages) || !lpPages.empty()) {
    ferljet::TPageSelection pages;
    std::string problem;
    const bool fromLp = !lpPages.empty();
    if (!ferljet::parsePageSelection(fromLp ? lpPages : c.pages, &pages, &problem))
      ferljet::usageError((fromLp ? "-o page-ranges: " : "-P/--pages: ") + problem);
    usePages(pages, &ch);
  } else if (saved && savedPageRange(*saved, &ch.firstPage, &ch.lastPage)) {
    c.savedRangeUsed = true;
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

// After a job that used the range print-setup chose, the saved defaults
// print every page again.
void forgetSavedPageRange(const TPrintCommand& c) {
  if (!c.savedRangeUsed) return;
  std::unique_ptr<BMessage> saved(load_printer_defaults(c.printer.c_str()));
  if (!saved) return;
  saved->SetInt32(settings_key::kFirstPage, 0);
  saved->SetInt32(settings_key::kLastPage, INT32_MAX);
  if (save_printer_defaults(c.printer.c_str(), *saved) != B_OK) say(c, eMsgCannotClearRange);
  say(c, eMsgSavedRangeOnce,
      {std::to_string(c.choices.firstPage) + "-" +
       (c.choices.lastPage == INT32_MAX ? std::string() : std::to_string(c.choices.lastPage))});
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
  if (!ok) ferljet::fail(withInputNames(why, c), gSpoolInterrupted ? ferljet::kExitCancelled : ferljet::kExitFailed);
  say(c, pages == 1 ? eMsgPageSpooled : eMsgPagesSpooled, {std::to_string(pages)});
  forgetSavedPageRange(c);
}

void runSpool(TPrintCommand& c) {
  if (c.output.empty()) ferljet::usageError("spool: give the spool file to write with -o SPOOL");
  choosePrinterAndFiles(c);
  TStdinCopy input{&c.stdinCopy};
  copyStandardInput(c);
  checkFiles(c);
  BNode node;
  ferljet::TPrinterInfo info = printerInfo(c.printer, node);
  c.language = PrinterLanguage(ferljet::existingPrinterFolder(c.printer).c_str());
  BMessage settings = settingsFor(c, info);
  spool(c, c.output, settings);
  std::cout << ferljet::escaped(c.output) << "\n";
}

// The job's spool file: private (mode 0600, in a folder only its owner can
// enter) while it waits and prints; removed, with its folder, however the
// command ends.
std::string privateJobFolder() {
  const std::string base = temporaryFolder();
  std::string pattern = base + "/ferljet-job-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    ferljet::fail("cannot create a folder for the spool file in " + ferljet::quoted(base));
  return pattern;
}

struct TPrintRun {
  TPrintCommand* command;
  BNode* printer;
  BMessage settings;
  bool windows;
  std::exception_ptr error;
};

// "_spool/Status" of a job's spool file, as the driver left it.
std::string jobStatus(BFile& spoolFile) {
  char status[64] = {};
  ssize_t got = spoolFile.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof status - 1);
  return got > 0 ? std::string(status, strnlen(status, size_t(got))) : "";
}

// The pages (0-based) in the order a job of `pages` pages with these
// settings prints them, when it prints each of them once a copy, one after
// the other; empty for a two-sided job, and for a landscape one: the spool's
// strips run across a landscape page's bands, so such a page holds all its
// pictures while it prints, and with the writer drawing the next page beside
// it the job would pass the 40 MB a job may take (43-44 MB for the bench's 20
// pages, against 34 MB spooled first).
std::vector<int32> onePassOrder(const BMessage& settings, int32 pages) {
  if (pages < 1 || settings.GetInt32(settings_key::kDuplexEngaged, 0) != 0) return {};
  if (settings.GetInt32(settings_key::kOrientation, ePortrait) == eLandscape) return {};
  TNextPageNumberCalculater sequencer(settings.GetInt32(settings_key::kUseAutoDuplexer, 0) != 0, false,
                                      settings.GetInt32(settings_key::kReverseOrder, 0) != 0, pages, 1);
  std::vector<int32> order;
  std::vector<bool> seen(size_t(pages), false);
  for (int32 code = sequencer.nextPageNumber(); code != ePagesDone; code = sequencer.nextPageNumber()) {
    if (code < 1 || code > pages || seen[size_t(code - 1)]) return {};
    seen[size_t(code - 1)] = true;
    order.push_back(code - 1);
  }
  return order.size() == size_t(pages) ? order : std::vector<int32>();
}

// The pages are drawn on a thread of their own, in the order the job prints
// them, while the driver prints those already drawn: the first page goes to
// the printer while the later ones are still being drawn. A page that cannot
// be drawn ends the job as failed, after the pages before it.
void printWhileSpooling(TPrintCommand& c, TPrintRun& run, const ferljet::DriverEntryPoints& driver,
                        const std::string& path, const ferljet::TStreamPlan& plan, const std::vector<int32>& order,
                        std::unique_ptr<BMessage>* reply, std::string* result) {
  TSpoolFileStream stream(path.c_str());
  if (stream.InitCheck() != B_OK) ferljet::fail("cannot create the spool file " + ferljet::quoted(path));
  bool spooled = false;
  std::thread writer([&] {
    std::string why;
    try {
      spooled = ferljet::SpoolStreamed(c.files, plan, order, run.settings, c.choices, path, &stream, &why,
                                       &gSpoolInterrupted);
    } catch (const std::exception& e) { why = std::string("cannot spool the documents: ") + e.what(); }
    if (spooled) stream.PublishEnd();
    else stream.PublishFailure(withInputNames(why, c));
  });
  reply->reset(driver.take_job(&stream, run.printer, nullptr));
  // A job that ended early (cancelled, refused, a printer that stopped
  // taking data) needs no more pages.
  gSpoolInterrupted = true;
  writer.join();
  *result = jobStatus(stream);
  if (spooled) {
    say(c, plan.fPages.size() == 1 ? eMsgPageSpooled : eMsgPagesSpooled, {std::to_string(plan.fPages.size())});
    forgetSavedPageRange(c);
  }
}

// The job's thread: with windows, a worker beside the toolkit's event loop
// on the main thread, so a failure is handed back rather than thrown here.
int32 printJob(void* data) {
  auto* run = static_cast<TPrintRun*>(data);
  try {
    TPrintCommand& c = *run->command;
    const ferljet::DriverEntryPoints& driver = ferljet::loadDriver();
    if (c.dialog) {
      std::unique_ptr<BMessage> chosen(driver.config_job(run->printer, &run->settings));
      if (!chosen)
        ferljet::fail("printing cancelled in the print dialog; nothing was printed", ferljet::kExitCancelled);
      run->settings = *chosen;
      // The spooler picks the pages of the range the dialog chose.
      const int32 first = run->settings.GetInt32(settings_key::kFirstPage, 0);
      const int32 last = run->settings.GetInt32(settings_key::kLastPage, INT32_MAX);
      const bool all = first == 0 && last == INT32_MAX;
      c.choices.firstPage = all || first < 1 || first > last ? 0 : first;
      c.choices.lastPage = c.choices.firstPage == 0 ? INT32_MAX : last;
      c.choices.pageRanges.clear();
    }

    const std::string folder = privateJobFolder();
    TJobSignalScope signals(folder);
    const std::string path = folder + "/job.spool";
    std::unique_ptr<BMessage> reply;
    std::string result;
    ferljet::TStreamPlan plan;
    std::vector<int32> order;
    if (ferljet::PlanStreamedSpool(c.files, c.choices, &plan) &&
        !(order = onePassOrder(run->settings, int32(plan.fPages.size()))).empty()) {
      printWhileSpooling(c, *run, driver, path, plan, order, &reply, &result);
    } else {
      spool(c, path, run->settings);
      ::chmod(path.c_str(), 0600);
      if (TJobSignalScope::Signalled())
        ferljet::fail(MessageText(c.language, eMsgCancelledNothingPrinted), ferljet::kExitCancelled);

      BFile spoolFile(path.c_str(), B_READ_WRITE);
      if (spoolFile.InitCheck() != B_OK) ferljet::fail("cannot open the spool file " + ferljet::quoted(path));
      reply.reset(driver.take_job(&spoolFile, run->printer, nullptr));
      result = jobStatus(spoolFile);
    }
    if (!reply || reply->what != FourCC("okok")) {
      const char* reason = nullptr;
      if (!reply || reply->FindString(kJobErrorField, &reason) != B_OK || reason == nullptr) reason = "";
      ferljet::fail(reason[0] != '\0' ? MessageText(c.language, eMsgJobDidNotPrintBecause, {ferljet::escaped(reason)})
                                      : MessageText(c.language, eMsgJobDidNotPrint));
    }
    // The status in the printer's language.
    if (result == "Completed" || result == "Cancelled" || result.empty())
      say(c, result == "Completed" ? eMsgCompleted : result == "Cancelled" ? eMsgCancelled : eMsgNoStatus);
    else std::cerr << "ferljet: " << ferljet::escaped(result) << "\n";
    if (result == "Cancelled") throw CLI::RuntimeError(ferljet::kExitCancelled);
  } catch (...) { run->error = std::current_exception(); }
  return 0;
}

void runPrint(TPrintCommand& c) {
  choosePrinterAndFiles(c);
  TStdinCopy input{&c.stdinCopy};
  copyStandardInput(c);
  checkFiles(c);
  BNode node;
  ferljet::TPrinterInfo info = printerInfo(c.printer, node);
  c.language = PrinterLanguage(ferljet::existingPrinterFolder(c.printer).c_str());
  // Windows for the dialog, the status monitor and the page flip prompt.
  const bool windows = !c.console && windowPresenters() != nullptr;
  TPrintRun run{&c, &node, settingsFor(c, info), windows, nullptr};
  if (c.dialog && !windows) { ferljet::fail(MessageText(c.language, eMsgDialogNeedsDisplay)); }
  if (!windows && c.choices.duplex == ferljet::EDuplexChoice::eManual && !HaveControllingTerminal()) {
    ferljet::fail(MessageText(c.language, eMsgManualDuplexNeedsTerminal));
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
void addJobOptions(CLI::App* cmd, TPrintCommand& c, bool lp) {
  TJobOptions& o = c.options;
  o.paper = cmd->add_option("--paper", c.given.paper, "Paper size: letter or a4")
                ->option_text("PAPER")
                ->check(CLI::IsMember({"letter", "a4"}, CLI::ignore_case));
  o.orientation = cmd->add_flag("--landscape,!--portrait", c.given.landscape, "Landscape (or portrait) pages");
  o.quality = cmd->add_option("--quality", c.given.quality,
                              "Print quality: better (the default), faster or gray (black ink only)")
                  ->option_text("QUALITY")
                  ->check(CLI::IsMember({"better", "faster", "gray"}));
  o.copies = cmd->add_option(lp ? "-n,--copies" : "--copies", c.given.copies, "Number of copies, 1 to 999")
                 ->option_text("N")
                 ->check(CLI::Range(1, 999));
  o.pages = cmd->add_option(lp ? "-P,--pages" : "--pages", c.pages,
                            "Pages to print, counted across all files: 3, 2-5, 5- (to the end), lists such "
                            "as 1,3,5-7, or all")
                ->option_text("PAGES");
  o.reverse = cmd->add_flag("--reverse,!--in-order", c.given.reverse, "Last page first (or first page first)");
  o.duplex = cmd->add_option("--duplex", c.given.duplex,
                             "Two-sided: auto (the printer's two-sided module), manual (turn the pages "
                             "over when asked) or off")
                 ->option_text("MODE")
                 ->check(CLI::IsMember({"auto", "manual", "off"}));
  o.safeMargins = cmd->add_flag("--safe-margins,!--no-safe-margins", c.given.safeMargins,
                                "Two Sided safe margins (0.7 inch top and bottom), or none");
  cmd->add_flag("--no-page-limit", c.noPageLimit,
                "Print documents of more than 500 pages without asking (otherwise asked on the "
                "terminal, or refused without one)");
}

}  // namespace

std::unique_ptr<BMessage> currentJobSettings(const std::string& printer) {
  TPrintCommand c;
  c.printer = printer;
  BNode node;
  ferljet::TPrinterInfo info = printerInfo(printer, node);
  chooseSettings(c, info);
  auto settings = std::make_unique<BMessage>();
  std::string why;
  if (!ferljet::BuildJobSettings(c.choices, info, settings.get(), &why)) ferljet::fail(why);
  return settings;
}

void register_print_commands(CLI::App& app) {
  auto printCmd = std::make_shared<TPrintCommand>();
  CLI::App* print = app.add_subcommand(
      "print",
      "Print documents (PDF, PostScript, PNG, JPEG, BMP, UTF-8 text) on a printer, with its saved defaults and "
      "the options given");
  print
      ->add_option("-d,--destination", printCmd->destination,
                   "The printer (default: $PRINTER, then $LPDEST, then ferljet printer default)")
      ->option_text("PRINTER");
  print->add_option("FILE", printCmd->args,
                    "The printer, when its name comes first, then the files in the order they print; - or "
                    "no file reads standard input");
  addJobOptions(print, *printCmd, true);
  print
      ->add_option("-o", printCmd->lpOptions,
                   "lp's options, one or more apart by spaces: media=letter|a4|na_letter_8.5x11in|iso_a4_210x297mm, "
                   "sides=one-sided|two-sided-long-edge, print-quality=3|4|5 (draft, normal, high), "
                   "orientation-requested=3|4 (portrait, landscape), landscape, outputorder=normal|reverse, "
                   "page-ranges=PAGES (as -P), fit-to-page (pages are always fitted)")
      ->option_text("NAME=VALUE")
      ->allow_extra_args(false);
  CLI::Option* dialog =
      print->add_flag("--dialog", printCmd->dialog,
                      "Show the print dialog first (needs a display): its quality, copies, pages and two-sided "
                      "choices replace those options; Cancel prints nothing");
  CLI::Option* console = print->add_flag(
      "--console", printCmd->console, "Show the progress and questions on the terminal even when a display is present");
  dialog->excludes(console);
  console->excludes(dialog);
  print->footer("A file or printer name that starts with a dash goes after --: ferljet print -d office -- "
                "-report.pdf");
  print->callback([printCmd] { runPrint(*printCmd); });

  // `spool` also holds the spool file tools; with a printer and documents
  // it writes a spool file.
  auto spoolCmd = std::make_shared<TPrintCommand>();
  CLI::App* spool = nullptr;
  for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return s->get_name() == "spool"; })) spool = sub;
  if (!spool) spool = app.add_subcommand("spool", "Write and inspect spool files");
  spool->require_subcommand(0, 1);
  spool->description(spool->get_description() +
                     "; with [PRINTER] FILE... -o SPOOL: write the documents as a spool file");
  spool->add_option("-d,--destination", spoolCmd->destination, "The printer whose settings the spool file gets")
      ->option_text("PRINTER");
  spool->add_option("FILE", spoolCmd->args, "The printer, when its name comes first, then the files");
  spool->add_option("-o,--output", spoolCmd->output, "The spool file to write")->option_text("SPOOL");
  addJobOptions(spool, *spoolCmd, true);
  spool->callback([spool, spoolCmd] {
    if (!spool->get_subcommands().empty()) return;
    if (spoolCmd->args.empty() && spoolCmd->output.empty())
      ferljet::usageError("spool: give [PRINTER] FILE... -o SPOOL, or one of dump and sample (ferljet help spool)");
    runSpool(*spoolCmd);
  });
}
