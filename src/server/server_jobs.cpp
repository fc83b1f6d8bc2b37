// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/server_jobs.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_support.h"
#include "imaging/model_rules.h"
#include "job/flip_window.h"
#include "job/print_drv.h"
#include "job/setup_entry.h"
#include "job/status_monitor.h"
#include "pcl/service_jobs.h"
#include "platform/alert.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/message_text.h"
#include "runtime/page_units.h"
#include "transport/network_address.h"
#include "transport/transport_kind.h"

namespace ferljet::server {

// Turns accepted print jobs into spool files and feeds them to a driver that can run just one job
// at a time. Documents pass through DocumentFilter in one call, while raster jobs build a
// TRasterJob across the start, page, line and end callbacks; both get their settings from
// SettingsForJob and end in PrintSpool. PrintSpool holds gDriverLock around take_job, and the
// presenters meanwhile report pages, alerts and flip prompts through gCurrentJob and the shared
// flip state. A TCancelWatch thread carries a cancel or a server stop into the driver.
std::atomic<bool> gStopping{false};

namespace {

std::mutex gRecordsLock;
std::map<std::string, TPrinterRecord> gRecords;
// Why a printer's last job did not reach it (by printer name), until a job
// prints again.
std::map<std::string, std::string> gProblems;
std::string gJobFolder = "/tmp";

// The driver keeps one job's state in process-wide globals: one job (or
// service job) at a time, whichever printer it is for.
std::mutex gDriverLock;

// The job take_job is printing now (under gDriverLock), for the presenters.
pappl_job_t* gCurrentJob = nullptr;
// Page changes seen since PrintSpool reset it to 0. It runs one ahead of the completed
// impressions, because a page counts as done only when the next one starts.
int gPagesStarted = 0;

// Alerts the driver shows during a job: its reasons for not printing.
class TAlertRecorder : public BAlertPresenter {
 public:
  // Answers 0 at once, so a driver alert never waits for someone to press a button.
  int32 Present(const BAlertRequest& request) override {
    record(request);
    return 0;
  }
  void PresentAsync(const BAlertRequest& request) override { record(request); }

  // Empties the list as it returns it. PrintSpool and RunService call it before a job to drop
  // leftovers and after it to get just that job's alerts.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(fLock);
    std::vector<std::string> texts;
    texts.swap(fTexts);
    return texts;
  }

 private:
  void record(const BAlertRequest& request) {
    std::lock_guard<std::mutex> lock(fLock);
    fTexts.push_back(request.text);
    std::fprintf(stderr, "ferljet server: driver alert: %s\n", request.text.c_str());
  }

  std::mutex fLock;
  std::vector<std::string> fTexts;
};

TAlertRecorder gAlerts;

// The status monitor of a served job: its page counter becomes the job's
// impressions.
class TJobStatusPresenter : public TStatusPresenter {
 public:
  void Show(TStatusWindow&) override {}
  void Changed(TStatusWindow& window, uint32 changes) override {
    // A service job leaves gCurrentJob null, so its page changes are not counted anywhere.
    if ((changes & ePageChanged) == 0 || gCurrentJob == nullptr) return;
    long current = 0, total = 0;
    if (std::sscanf(window.pageText(), "%ld/%ld", &current, &total) != 2) return;
    ++gPagesStarted;
    // PAPPL adds the given number to its count. With three pages, the starts of pages 2 and 3 add
    // one each, and PrintSpool adds the third once the driver reports success.
    if (gPagesStarted > 1) papplJobSetImpressionsCompleted(gCurrentJob, 1);
    (void)current;
    (void)total;
  }
  void Beep() override {}
  void Quit(TStatusWindow&) override {}
};

TStatusPresenter* makeStatusPresenter() { return new TJobStatusPresenter(); }

// The page flip prompt of the job being printed, shown on its printer's
// web page.
std::mutex gFlipLock;
// Non-null only between Show and Quit. gFlipLock guards it together with the name and the prompt
// below, since the printing job, the cancel watch and web requests all use them.
TFlipWindow* gFlipWindow = nullptr;
std::string gFlipPrinter;
TFlipPrompt gFlipPrompt;

// While a job waits for the turned stack, the printer's page links to the
// prompt.
constexpr const char kFlipLink[] = "Turn the Pages Over";

class TWebFlipPresenter : public TFlipPresenter {
 public:
  void Show(TFlipWindow& window) override {
    std::lock_guard<std::mutex> lock(gFlipLock);
    gFlipWindow = &window;
    gFlipPrinter = gCurrentJob != nullptr ? papplPrinterGetName(papplJobGetPrinter(gCurrentJob)) : "";
    if (gCurrentJob != nullptr) {
      pappl_printer_t* printer = papplJobGetPrinter(gCurrentJob);
      char path[1024];
      papplPrinterGetPath(printer, "ferljet", path, sizeof path);
      papplPrinterAddLink(printer, kFlipLink, path, PAPPL_LOPTIONS_STATUS);
    }
    gFlipPrompt = TFlipPrompt{};
    gFlipPrompt.waiting = true;
    gFlipPrompt.heading = window.heading();
    for (int32 n = 1; n <= 4; ++n) gFlipPrompt.steps.push_back(window.step(n));
    gFlipPrompt.continueLabel = window.continueLabel();
    if (gCurrentJob != nullptr)
      papplJobSetMessage(gCurrentJob,
                         "Waiting: turn the printed pages over, put them back and press %s on the "
                         "printer's page.",
                         gFlipPrompt.continueLabel.c_str());
  }
  void Beep() override {}
  void Quit(TFlipWindow& window) override {
    std::lock_guard<std::mutex> lock(gFlipLock);
    if (gFlipWindow == &window) {
      gFlipWindow = nullptr;
      gFlipPrompt = TFlipPrompt{};
      if (gCurrentJob != nullptr) {
        papplPrinterRemoveLink(papplJobGetPrinter(gCurrentJob), kFlipLink);
        papplJobSetMessage(gCurrentJob, "Printing the back sides.");
      }
    }
  }
};

TFlipPresenter* makeFlipPresenter() { return new TWebFlipPresenter(); }

// Continue for whoever waits: the cancel watch uses it so that a cancelled
// job does not wait for the stack.
void releaseFlip() {
  std::lock_guard<std::mutex> lock(gFlipLock);
  if (gFlipWindow != nullptr) {
    BMessage pressed(1);
    gFlipWindow->MessageReceived(&pressed);
  }
}

// Raises `flag` when PAPPL cancels the job or the server stops. Around
// take_job the flag is the driver's gUserCancel, which the driver looks at
// between bands, so the page and the job still end (and a job waiting for
// the turned stack is let go); while a document is read into the spool file
// it is the job's own flag, which the reader looks at between pages.
class TCancelWatch {
 public:
  TCancelWatch(pappl_job_t* job, std::atomic<bool>* flag, bool driver)
      : fJob(job), fFlag(flag), fDriver(driver), fThread([this] { run(); }) {}
  ~TCancelWatch() {
    {
      std::lock_guard<std::mutex> lock(fLock);
      fDone = true;
    }
    fWake.notify_all();
    fThread.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(fLock);
    while (!fDone) {
      if (gStopping || (fJob != nullptr && papplJobIsCanceled(fJob))) {
        *fFlag = true;
        if (fDriver) releaseFlip();
      }
      fWake.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  pappl_job_t* fJob;
  std::atomic<bool>* fFlag;
  bool fDriver;
  std::mutex fLock;
  std::condition_variable fWake;
  bool fDone = false;
  std::thread fThread;
};

const char* cancelledText() { return gStopping ? "Cancelled: the server is stopping." : "Cancelled."; }

// PAPPL numbers the jobs of each printer from 1: the printer's id keeps the
// spool files of two printers' jobs (both job 1, say) apart.
std::string spoolPathFor(pappl_job_t* job) {
  return gJobFolder + "/job-" + std::to_string(papplPrinterGetID(papplJobGetPrinter(job))) + "-" +
         std::to_string(papplJobGetID(job)) + "-" + std::to_string(::getpid()) + ".spool";
}

// Deletes the file when the scope ends, on whichever return is taken; a file that was never
// created is no error. Do not copy one, because the copy's destructor would delete the file early.
struct TRemoveFile {
  std::string path;
  ~TRemoveFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// The folder has no lock of its own, so set it before jobs can run.
void SetJobFolder(const std::string& folder) { gJobFolder = folder; }

// The pointer leads into gRecords and outlives the lock taken here. Callers copy the record before
// the long work of a job, during which RemoveRecord may erase the entry.
const TPrinterRecord* RecordFor(pappl_printer_t* printer) {
  if (printer == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gRecordsLock);
  const char* name = papplPrinterGetName(printer);
  if (name == nullptr) return nullptr;
  auto it = gRecords.find(name);
  return it == gRecords.end() ? nullptr : &it->second;
}

void AddRecord(const TPrinterRecord& record) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  // A second record with the same name replaces the first.
  gRecords[record.name] = record;
}

void RemoveRecord(const std::string& name) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  gRecords.erase(name);
  gProblems.erase(name);
}

std::string PrinterProblem(const std::string& name) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  auto it = gProblems.find(name);
  return it == gProblems.end() ? std::string() : it->second;
}

namespace {

void setProblem(const std::string& name, const std::string& problem) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  if (problem.empty()) gProblems.erase(name);
  else gProblems[name] = problem;
}

}  // namespace

TFlipPrompt PendingFlip(const std::string& printer) {
  std::lock_guard<std::mutex> lock(gFlipLock);
  // Only one job prints at a time, so there is one prompt for the whole server; the name check
  // keeps it off the other printers' pages.
  if (gFlipWindow == nullptr || gFlipPrinter != printer) return TFlipPrompt{};
  return gFlipPrompt;
}

// Takes gFlipLock and not gDriverLock: the waiting job holds gDriverLock inside PrintSpool, so
// asking for that here would block the very press that frees it.
bool ContinueFlip(const std::string& printer) {
  std::lock_guard<std::mutex> lock(gFlipLock);
  if (gFlipWindow == nullptr || gFlipPrinter != printer) return false;
  BMessage pressed(1);
  gFlipWindow->MessageReceived(&pressed);
  return true;
}

void InstallServerPresenters() {
  gStatusPresenterFactory = makeStatusPresenter;
  gFlipPresenterFactory = makeFlipPresenter;
  gWaitNoticePresenterFactory = nullptr;
  // The driver gets a pointer, which stays good because gAlerts lives as long as the process.
  set_alert_presenter(&gAlerts);
}

bool SettingsForJob(pappl_job_t* job, const pappl_pr_options_t& options, const TPrinterRecord& printer, bool raster,
                    TJobChoices* choices, BMessage* settings, std::string* why) {
  TJobChoices c;
  const std::string media = options.media.size_name;
  if (media == "na_letter_8.5x11in") c.paper = EPaperChoice::eLetter;
  else if (media == "iso_a4_210x297mm") c.paper = EPaperChoice::eA4;
  else if (!media.empty()) {
    *why = "the paper size " + media + " is not offered (na_letter_8.5x11in or iso_a4_210x297mm)";
    return false;
  }
  c.landscape = !raster && (options.orientation_requested == IPP_ORIENT_LANDSCAPE ||
                            options.orientation_requested == IPP_ORIENT_REVERSE_LANDSCAPE);
  if (options.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME) c.quality = eFaxGrayScaleQuality;
  else if (options.print_quality == IPP_QUALITY_DRAFT) c.quality = eFasterQuality;
  else c.quality = eBetterQuality;
  c.copies = options.copies < 1 ? 1 : options.copies;
  // The job's own page-ranges (the print options clip it to a page count
  // that a streamed raster job does not know yet).
  if (ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges")) {
    for (int i = 0; i < ippGetCount(ranges); ++i) {
      int upper = 0;
      const int lower = ippGetRange(ranges, i, &upper);
      if (lower < 1 || upper < lower) {
        *why = "the page range " + std::to_string(lower) + "-" + std::to_string(upper) + " is not valid";
        return false;
      }
      c.pageRanges.emplace_back(lower, upper);
    }
    std::sort(c.pageRanges.begin(), c.pageRanges.end());
    if (!c.pageRanges.empty()) {
      c.firstPage = c.pageRanges.front().first;
      c.lastPage = c.pageRanges.front().second;
      for (const auto& [from, to] : c.pageRanges) c.lastPage = std::max(c.lastPage, to);
    }
  }
  if (options.sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) c.duplex = EDuplexChoice::eAuto;
  else if (options.sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) {
    *why = "two-sided-short-edge is not offered";
    return false;
  }

  // What the saved defaults hold beyond the job's attributes.
  std::unique_ptr<BMessage> saved(load_printer_defaults(printer.name.c_str()));
  if (saved) {
    // Manual two-sided printing is a saved choice (print-setup): IPP offers
    // two-sided only where the printer turns the sheets itself.
    if (papplJobGetAttribute(job, "sides") == nullptr && saved->GetInt32(settings_key::kDuplexEngaged, 0) != 0 &&
        saved->GetInt32(settings_key::kUseAutoDuplexer, 1) == 0)
      c.duplex = EDuplexChoice::eManual;
    c.reverse = saved->GetInt32(settings_key::kReverseOrder, 0) != 0;
    c.safeMargins =
        saved->GetInt32(settings_key::kSafeMargins, 0) != 0 && hasSafeMarginsCheckBox(printer.model.c_str());
  }

  TPrinterInfo info;
  info.model = printer.model;
  BNode node(printer.folder.c_str());
  int32 paper = 0;
  if (node.ReadAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper) == ssize_t(sizeof paper) &&
      (paper == eUSLetter || paper == eA4)) {
    info.defaultPaper = paper;
  }
  if (!BuildJobSettings(c, info, settings, why)) return false;
  *choices = c;
  return true;
}

namespace {

// How long a job whose printer cannot be reached waits before it is tried
// again. FERLJET_SERVER_RETRY_SECONDS (1 to 3600) is for the tests, which
// cannot wait ten seconds a round; it is not a setting for users.
int retrySeconds() {
  static const int seconds = [] {
    const char* text = std::getenv("FERLJET_SERVER_RETRY_SECONDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n >= 1 && n <= 3600 ? n : 10;
  }();
  return seconds;
}

// The rule for a job that did not print: it waits and is tried again only
// when the driver could not open the connection (not a byte was sent) to a
// printer that can be switched on or plugged in later (a network, USB,
// parallel or serial port). Everything else ends the job with its reason:
// a damaged document, settings the printer refuses, an unknown model, a
// Print To File or Preview folder that cannot be written (a setting to put
// right, not a printer to switch on), and a printer that stopped taking
// data in the middle of the job (part of it is printed; printing it again
// from the start is the user's choice).
std::string printerText(const TPrinterRecord& printer, const char* attribute) {
  BNode node(printer.folder.c_str());
  char text[1025] = {};
  const ssize_t got = node.ReadAttr(attribute, B_ASCII_TYPE, 0, text, sizeof text - 1);
  return got > 0 ? std::string(text, strnlen(text, size_t(got))) : std::string();
}

bool waitsForPrinter(const TPrinterRecord& printer) {
  const ETransportKind kind = transportKind(printerText(printer, "transport").c_str());
  return kind == ETransportKind::eNetworkPort || isDevicePort(kind);
}

// A reason as a clause of a longer sentence.
std::string clause(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// Why the transport could not connect, in its own words: the driver's
// alert ends with them in brackets, after its sentence that the job will
// not be printed (which is not so for a job that waits).
std::string connectReason(const std::string& alert) {
  if (alert.empty() || alert.back() != ')') return clause(alert);
  int depth = 0;
  for (size_t i = alert.size(); i-- > 0;) {
    if (alert[i] == ')') ++depth;
    if (alert[i] == '(' && --depth == 0) return clause(alert.substr(i + 1, alert.size() - i - 2));
  }
  return clause(alert);
}

std::string retryText() {
  const int seconds = retrySeconds();
  return seconds == 1 ? "Trying again every second." : "Trying again every " + std::to_string(seconds) + " seconds.";
}

enum class EAttempt { ePrinted, eFailed, eUnreachable };

// One try of the job under the driver lock. eUnreachable (with the reason
// in *reason) when the printer could not be reached and the job may wait.
EAttempt printOnce(pappl_job_t* job, const TPrinterRecord& printer, const std::string& spoolPath, std::string* reason) {
  pappl_printer_t* pprinter = papplJobGetPrinter(job);
  std::lock_guard<std::mutex> lock(gDriverLock);
  if (gStopping) {
    papplJobSetMessage(job, "The server is stopping; the job was not printed.");
    return EAttempt::eFailed;
  }
  // Cancelled before it reached the printer (while its pages arrived or it
  // waited for the driver): the printer is not opened for it.
  if (papplJobIsCanceled(job)) {
    papplJobSetMessage(job, "%s", cancelledText());
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s (before printing)", cancelledText());
    return EAttempt::eFailed;
  }
  BNode node(printer.folder.c_str());
  if (node.InitCheck() != B_OK || !node.IsDirectory()) {
    papplJobSetMessage(job, "The printer's folder %s is gone; the job was not printed.", printer.folder.c_str());
    return EAttempt::eFailed;
  }
  BFile spool(spoolPath.c_str(), B_READ_WRITE);
  if (spool.InitCheck() != B_OK) {
    papplJobSetMessage(job, "Cannot open the job's spool file.");
    return EAttempt::eFailed;
  }
  const DriverEntryPoints& driver = loadDriver();
  gAlerts.take();
  gCurrentJob = job;
  gPagesStarted = 0;
  gUserCancel = false;
  std::unique_ptr<BMessage> reply;
  {
    TCancelWatch watch(job, &gUserCancel, true);
    reply.reset(driver.take_job(&spool, &node, nullptr));
  }
  const bool cancelled = gUserCancel;
  gUserCancel = false;
  gCurrentJob = nullptr;
  const std::vector<std::string> alerts = gAlerts.take();

  char status[64] = {};
  ssize_t got = spool.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof status - 1);
  const std::string result = got > 0 ? std::string(status, strnlen(status, size_t(got))) : "";
  const bool printed = reply && reply->what == FourCC("okok") && result == "Completed" && alerts.empty() && !cancelled;
  if (printed) {
    if (gPagesStarted > 0) papplJobSetImpressionsCompleted(job, 1);
    // A message of the job's own ("Printing the back sides.", "Waiting for
    // the printer") would outlast it; the finished job says what PAPPL says
    // of one.
    if (papplJobGetMessage(job) != nullptr) papplJobSetMessage(job, "Job completed.");
    papplPrinterSetReasons(pprinter, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);
    if (!PrinterProblem(printer.name).empty())
      papplSystemAddEvent(papplPrinterGetSystem(pprinter), pprinter, nullptr, PAPPL_EVENT_PRINTER_STATE_CHANGED,
                          "The printer takes jobs again.");
    setProblem(printer.name, "");
    return EAttempt::ePrinted;
  }
  if (cancelled && alerts.empty()) {
    papplJobSetMessage(job, "%s", cancelledText());
    return EAttempt::eFailed;
  }
  *reason = alerts.empty() ? "the printer did not take the job" : alerts.front();
  const bool notConnected = reply && reply->what != FourCC("okok") && reply->GetBool(kJobNotConnectedField, false);
  if (notConnected && !cancelled && waitsForPrinter(printer)) return EAttempt::eUnreachable;
  papplJobSetMessage(job, "Not printed: %s", reason->c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Not printed: %s (reply %s, status \"%s\")", reason->c_str(),
              reply && reply->what == FourCC("okok") ? "okok" : "not okok", result.c_str());
  // A driver alert during the job is the transport's (the printer could not
  // be reached or stopped taking data): the printer shows it until a job
  // prints again. PAPPL words printer-state-message itself ("Idle."): the
  // reason goes to the clients that subscribe to the printer's state as
  // the event's notify-text.
  if (!alerts.empty()) {
    const std::string problem = "Offline: the last job was not printed: " + *reason;
    papplPrinterSetReasons(pprinter, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    setProblem(printer.name, problem);
    papplSystemAddEvent(papplPrinterGetSystem(pprinter), pprinter, nullptr, PAPPL_EVENT_PRINTER_STATE_CHANGED, "%s",
                        problem.c_str());
  }
  return EAttempt::eFailed;
}

// Waits for the next try without the driver lock (other printers' jobs go
// on); false when the job is cancelled or the server stops meanwhile.
bool waitToRetry(pappl_job_t* job) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(retrySeconds());
  while (std::chrono::steady_clock::now() < until) {
    if (gStopping || papplJobIsCanceled(job)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !gStopping && !papplJobIsCanceled(job);
}

enum class EProbe { eAnswers, eNoAnswer, eStopped };

// Before a waiting job is tried again, a Network Port printer is asked
// whether it answers, outside the driver lock: a printer that is switched
// off drops the connection request without a word, and the transport would
// wait out its connect time-out inside take_job, holding up every other
// printer's job and not seeing a cancel meanwhile. The check connects with
// the transport's time-out, watching the job's cancel and the server's stop
// every 50 ms, and closes the connection at once (a printer takes an empty
// connection as no job). Only a printer that accepted it gets the driver.
// Other transports fail fast by themselves and are not asked; an address
// the transport would refuse goes to the driver, which says why.
EProbe probePrinter(pappl_job_t* job, const TPrinterRecord& printer, std::string* why) {
  const std::string address = printerText(printer, "transport_address");
  std::string host, port;
  if (!splitNetworkAddress(address, &host, &port)) return EProbe::eAnswers;
  addrinfo* list = nullptr;
  const int resolved = resolveNetworkAddress(host, port, &list);
  if (resolved != 0) {
    *why = std::string("Network Port: ") +
           MessageText(TUIStr::eEnglish, eMsgCannotResolve,
                       {host, resolved == EAI_NONAME ? MessageText(TUIStr::eEnglish, eMsgNameNotKnown)
                                                     : std::string(::gai_strerror(resolved))});
    return EProbe::eNoAnswer;
  }
  const auto stopped = [job] { return gStopping || papplJobIsCanceled(job); };
  EProbe result = EProbe::eNoAnswer;
  int err = EIO;
  for (const addrinfo* ai = list; ai != nullptr && result == EProbe::eNoAnswer; ai = ai->ai_next) {
    const int fd = connectWithin(ai, kNetworkConnectWaitMs, &err, stopped);
    if (fd >= 0) {
      ::close(fd);
      result = EProbe::eAnswers;
    } else if (err == ECANCELED && stopped()) {
      result = EProbe::eStopped;
    }
  }
  ::freeaddrinfo(list);
  if (result == EProbe::eNoAnswer)
    *why = std::string("Network Port: ") +
           MessageText(TUIStr::eEnglish, eMsgCannotConnect, {address, ErrorText(TUIStr::eEnglish, err)});
  return result;
}

}  // namespace

namespace {

// While a job waits for its printer, the printer's page links to the
// Maintenance page, which says why.
constexpr const char kWaitLink[] = "Waiting for the Printer";

class TWaitLink {
 public:
  explicit TWaitLink(pappl_printer_t* printer) : fPrinter(printer) {}
  ~TWaitLink() {
    if (fShown) papplPrinterRemoveLink(fPrinter, kWaitLink);
  }
  void Show() {
    if (fShown) return;
    char path[1024];
    papplPrinterGetPath(fPrinter, "ferljet", path, sizeof path);
    papplPrinterAddLink(fPrinter, kWaitLink, path, PAPPL_LOPTIONS_STATUS);
    fShown = true;
  }

 private:
  pappl_printer_t* fPrinter;
  bool fShown = false;
};

}  // namespace

bool PrintSpool(pappl_job_t* job, const TPrinterRecord& printer, const std::string& spoolPath) {
  pappl_printer_t* pprinter = papplJobGetPrinter(job);
  TWaitLink link(pprinter);
  std::string reported;  // the reason last told to the printer's subscribers
  std::string waiting;   // the printer's problem while this job waits
  std::string unreachable;
  // The printer is switched off, unplugged or not on the network: the job
  // stays processing, the printer offline, until it can be reached or the
  // job is cancelled.
  auto showWaiting = [&](const std::string& why) {
    papplJobSetMessage(job, "Waiting for the printer: %s. %s", why.c_str(), retryText().c_str());
    unreachable = "Offline: the printer cannot be reached: " + why + ".";
    waiting = unreachable + " A job waits for it. " + retryText();
    papplPrinterSetReasons(pprinter, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    setProblem(printer.name, waiting);
    link.Show();
    if (why != reported) {
      papplSystemAddEvent(papplPrinterGetSystem(pprinter), pprinter, nullptr, PAPPL_EVENT_PRINTER_STATE_CHANGED,
                          "%s A job waits for it.", unreachable.c_str());
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Waiting for the printer: %s", why.c_str());
      reported = why;
    }
  };
  auto stopWaiting = [&]() {
    papplJobSetMessage(job, "%s", cancelledText());
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s (while waiting for the printer)", cancelledText());
    if (PrinterProblem(printer.name) == waiting) setProblem(printer.name, unreachable);
    return false;
  };
  const bool probes = transportKind(printerText(printer, "transport").c_str()) == ETransportKind::eNetworkPort;
  for (;;) {
    std::string reason;
    const EAttempt attempt = printOnce(job, printer, spoolPath, &reason);
    if (attempt != EAttempt::eUnreachable) {
      // A job that stopped waiting without printing leaves the printer's
      // reason, not the word that a job waits.
      if (attempt != EAttempt::ePrinted && !waiting.empty() && PrinterProblem(printer.name) == waiting)
        setProblem(printer.name, unreachable);
      return attempt == EAttempt::ePrinted;
    }
    showWaiting(connectReason(reason));
    for (;;) {
      if (!waitToRetry(job)) return stopWaiting();
      if (!probes) break;
      std::string why;
      const EProbe probe = probePrinter(job, printer, &why);
      if (probe == EProbe::eStopped) return stopWaiting();
      if (probe == EProbe::eAnswers) break;
      // Each try is logged, as the driver logs its alert when it tries.
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The printer does not answer: %s", why.c_str());
      showWaiting(why);
    }
  }
}

// Expects *why to be empty on entry, since a reason already in it is kept in preference to the
// first alert.
bool RunService(const TPrinterRecord& printer, int serviceJob, std::string* why) {
  std::lock_guard<std::mutex> lock(gDriverLock);
  gAlerts.take();
  gUserCancel = false;
  // A service job's alerts are its messages (the test page says it is
  // coming); its status says whether the printer took it.
  status_t status = runServiceJobWithoutWindow(printer.folder.c_str(), EServiceJob(serviceJob), why);
  std::vector<std::string> alerts = gAlerts.take();
  if (status == B_OK) return true;
  if (why->empty()) *why = alerts.empty() ? "the printer did not take the job" : alerts.front();
  return false;
}

// --- documents: PDF, JPEG, PNG, text ---

bool DocumentFilter(pappl_job_t* job, pappl_device_t*, void*) {
  const TPrinterRecord* found = RecordFor(papplJobGetPrinter(job));
  if (found == nullptr) {
    papplJobSetMessage(job, "The printer is not a FerlJet printer of this server.");
    return false;
  }
  const TPrinterRecord printer = *found;
  const char* filename = papplJobGetFilename(job);
  if (filename == nullptr || papplJobIsCanceled(job)) {
    papplJobSetMessage(job, filename == nullptr ? "Not printed: the job has no document." : "Cancelled.");
    return false;
  }
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, INT_MAX, true);
  TJobChoices choices;
  BMessage settings;
  std::string why;
  bool ok = SettingsForJob(job, *options, printer, false, &choices, &settings, &why);
  papplJobDeletePrintOptions(options);
  if (!ok) {
    papplJobSetMessage(job, "Not printed: %s", why.c_str());
    return false;
  }
  TRemoveFile spool{spoolPathFor(job)};
  int32 pages = 0;
  std::atomic<bool> interrupted{false};
  bool spooled = false;
  {
    TCancelWatch watch(job, &interrupted, false);
    spooled = SpoolDocuments({filename}, settings, choices, spool.path, &why, &pages, &interrupted);
  }
  if (!spooled && interrupted) {
    papplJobSetMessage(job, "%s", cancelledText());
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s (while reading the document)", cancelledText());
    return false;
  }
  if (!spooled) {
    // The reason names the job's file in the spool folder; the client knows
    // the document by its own name.
    // Only a reason that names the document is the document's fault; the
    // spool file that cannot be written is the server's (and CUPS takes
    // document-format-error for "send it again as raster").
    const std::string file = filename;
    if (why.compare(0, file.size(), file) == 0) {
      why = "the document" + why.substr(file.size());
      papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    }
    papplJobSetMessage(job, "Not printed: %s", why.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Not printed: %s", why.c_str());
    return false;
  }
  papplJobSetImpressions(job, pages * choices.copies);
  return PrintSpool(job, printer, spool.path);
}

namespace {

// The formats the filters and the raster callbacks take.
constexpr const char* kTakenFormats[] = {
    "application/pdf",         "image/jpeg", "image/png", "text/plain", "image/pwg-raster", "image/urf",
    "application/octet-stream"};
constexpr const char kTakenText[] = "PDF, JPEG, PNG, plain text, PWG raster or Apple raster";

std::mutex gEndedLock;
std::vector<std::pair<int, int>> gEndedJobs;  // printer id, job id

}  // namespace

bool UntypedDocumentFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  const char* filename = papplJobGetFilename(job);
  char head[8] = {};
  if (filename != nullptr) {
    if (FILE* f = std::fopen(filename, "rb")) {
      (void)std::fread(head, 1, sizeof head, f);
      std::fclose(f);
    }
  }
  // PostScript (perhaps after an end-of-job byte) is a program for
  // Ghostscript: the printers take it from `ferljet print`, not from the
  // network.
  if (std::strncmp(head, "%!", 2) == 0 || std::strncmp(head, "\x04%!", 3) == 0) {
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "Not printed: the document is PostScript; documents are taken as %s.", kTakenText);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Not printed: the document is PostScript.");
    return false;
  }
  return DocumentFilter(job, device, data);
}

void NoteJobEvent(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void*) {
  if (printer == nullptr || job == nullptr || (event & PAPPL_EVENT_JOB_COMPLETED) == 0) return;
  // Only the ids here: PAPPL may hold the job's lock while it tells.
  std::lock_guard<std::mutex> lock(gEndedLock);
  gEndedJobs.emplace_back(papplPrinterGetID(printer), papplJobGetID(job));
}

void ExplainUntakenJobs(pappl_system_t* system) {
  std::vector<std::pair<int, int>> ended;
  {
    std::lock_guard<std::mutex> lock(gEndedLock);
    ended.swap(gEndedJobs);
  }
  for (const auto& [printerID, jobID] : ended) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerID, nullptr);
    pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, jobID) : nullptr;
    if (job == nullptr || papplJobGetState(job) != IPP_JSTATE_ABORTED) continue;
    const char* message = papplJobGetMessage(job);
    if (message != nullptr && *message != '\0') continue;
    const char* format = papplJobGetFormat(job);
    const std::string name = format != nullptr ? format : "";
    if (std::find(std::begin(kTakenFormats), std::end(kTakenFormats), name) != std::end(kTakenFormats)) continue;
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "Not printed: documents in %s are not taken; send %s.",
                       name.empty() ? "this format" : name.c_str(), kTakenText);
  }
}

bool RefuseRawFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  papplJobSetMessage(job, "Not printed: documents in this format are not taken.");
  return false;
}

// --- raster: PWG and Apple raster, streamed a line at a time ---

namespace {

// The state of one raster job between callbacks. RasterStartJob hands it to the PAPPL job as its
// data, and RasterEndJob takes it back and frees it; in between, the other callbacks only borrow
// it.
struct TRasterJob {
  TPrinterRecord printer;
  TJobChoices choices;
  TRasterSpool spool;
  std::string path;
  std::vector<uint32> page;  // the printable area of the page being received
  bool wanted = false;
  unsigned bytesPerPixel = 0;
  unsigned width = 0;
  std::string error;
};

TRasterJob* rasterJob(pappl_job_t* job) { return static_cast<TRasterJob*>(papplJobGetData(job)); }

// Always returns false, so a callback can report the reason and fail in a single return statement.
// It does not free the TRasterJob.
bool rasterFailed(pappl_job_t* job, const std::string& why) {
  papplJobSetMessage(job, "Not printed: %s", why.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Not printed: %s", why.c_str());
  return false;
}

}  // namespace

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
  const TPrinterRecord* found = RecordFor(papplJobGetPrinter(job));
  if (found == nullptr) return rasterFailed(job, "the printer is not a FerlJet printer of this server");
  auto r = std::make_unique<TRasterJob>();
  r->printer = *found;
  BMessage settings;
  std::string why;
  if (!SettingsForJob(job, *options, r->printer, true, &r->choices, &settings, &why)) return rasterFailed(job, why);
  // The page range is applied to the pages as they arrive (see below).
  TJobChoices all = r->choices;
  all.firstPage = 0;
  all.lastPage = INT_MAX;
  all.pageRanges.clear();
  r->path = spoolPathFor(job);
  if (!r->spool.Open(r->path, settings, all, &why)) return rasterFailed(job, why);
  // The job data owns the object from here on. On the earlier failures it was never set, so the
  // later callbacks find null and return false.
  papplJobSetData(job, r.release());
  return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  TRasterJob* r = rasterJob(job);
  if (r == nullptr) return false;
  const auto& h = options->header;
  // Pages count from 1.
  r->wanted = r->choices.pageRanges.empty();
  for (const auto& [from, to] : r->choices.pageRanges)
    if (int(page) >= from && int(page) <= to) r->wanted = true;
  if (h.HWResolution[0] != unsigned(kDotsPerInch) || h.HWResolution[1] != unsigned(kDotsPerInch))
    return rasterFailed(job, "raster pages must be 300 dpi, not " + std::to_string(h.HWResolution[0]) + "x" +
                                 std::to_string(h.HWResolution[1]));
  if (h.cupsBitsPerColor != 8 || (h.cupsBitsPerPixel != 24 && h.cupsBitsPerPixel != 8))
    return rasterFailed(job, "raster pages must be 8-bit sRGB or grey");
  r->bytesPerPixel = h.cupsBitsPerPixel / 8;
  r->width = h.cupsWidth;
  r->page.assign(size_t(r->spool.WidthDots()) * size_t(r->spool.HeightDots()), 0xFFFFFFFFu);
  return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
  TRasterJob* r = rasterJob(job);
  if (r == nullptr) return false;
  if (!r->wanted) return true;
  const int32 row = int32(y) - r->spool.TopDots();
  if (row < 0 || row >= r->spool.HeightDots()) return true;
  const int32 left = r->spool.LeftDots();
  const int32 width = r->spool.WidthDots();
  uint32* out = &r->page[size_t(row) * size_t(width)];
  for (int32 x = 0; x < width; ++x) {
    const int32 sx = left + x;
    // The raster may be narrower than the printable area; columns beyond its width are not read
    // and stay white.
    if (sx < 0 || unsigned(sx) >= r->width) continue;
    const unsigned char* p = line + size_t(sx) * r->bytesPerPixel;
    uint32 red = p[0], green = p[0], blue = p[0];
    if (r->bytesPerPixel == 3) {
      green = p[1];
      blue = p[2];
    }
    // Packs the pixel as alpha, red, green, blue: the bytes 12, 34, 56 (hex) become FF123456. A
    // grey byte was copied to all three colours above.
    out[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
  }
  return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  TRasterJob* r = rasterJob(job);
  if (r == nullptr) return false;
  if (!r->wanted) return true;
  std::string why;
  if (!r->spool.AddPage(r->page, &why)) return rasterFailed(job, why);
  return !gStopping && !papplJobIsCanceled(job);
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  // Takes ownership back and clears the job data at once, so the object is freed exactly once on
  // each of the returns below.
  std::unique_ptr<TRasterJob> r(rasterJob(job));
  papplJobSetData(job, nullptr);
  if (!r) return false;
  std::string why;
  TRemoveFile spoolFile{r->path};
  // PAPPL counted the pages as they arrived; the job's impressions are the
  // pages the driver prints.
  papplJobSetImpressionsCompleted(job, -papplJobGetImpressionsCompleted(job));
  if (!r->spool.Finish(&why)) return rasterFailed(job, why);
  papplJobSetImpressions(job, r->spool.PagesWritten() * r->choices.copies);
  return PrintSpool(job, r->printer, r->path);
}

}  // namespace ferljet::server
