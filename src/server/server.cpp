// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pappl/pappl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_support.h"
#include "ferljet_version.h"
#include "imaging/model_rules.h"
#include "job/page_geometry.h"
#include "job/setup_entry.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/job_settings.h"
#include "runtime/page_units.h"
#include "server/server_jobs.h"
#include "server/web_pages.h"

namespace ferljet::server {

namespace {

constexpr const char kScheme[] = "ferljet";

// --- drivers: one per model of the catalogue ---

struct TDriverTable {
  // The four vectors run in parallel: index i is the same model in each. The driver entries point
  // into names and descriptions, so those two must not change once drivers is filled.
  std::vector<std::string> names;
  std::vector<std::string> descriptions;
  std::vector<std::string> models;
  std::vector<pappl_pr_driver_t> drivers;
};

// Letters and digits are lowered and everything else becomes an underscore: "P-2100U" gives
// "ferljet_p_2100u". Models must stay distinct after this folding, because modelForDriver returns
// the first match.
std::string driverNameFor(const std::string& model) {
  std::string name = "ferljet_";
  for (char c : model) name += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
  return name;
}

// The first word doubles as the manufacturer: ServePrinter cuts the result at its first space for
// the device ID.
std::string makeAndModel(const std::string& model) {
  if (model.rfind("Apple", 0) == 0) return model;
  if (model.rfind("P-", 0) == 0) return "Apollo " + model;
  return "HP " + model;
}

TDriverTable& driverTable() {
  // Built once on first use and kept until the process ends, so the pointers handed to PAPPL stay
  // valid.
  static TDriverTable table = [] {
    TDriverTable t;
    for (const TModelSeries& series : addPrinterModelList())
      for (const TModelListEntry& entry : series.fModels) {
        t.models.push_back(entry.fText);
        t.names.push_back(driverNameFor(entry.fText));
        t.descriptions.push_back("FerlJet " + makeAndModel(entry.fText));
      }
    // A second loop is needed: while names and descriptions still grow, their strings can move and
    // leave earlier c_str() pointers dangling. Returning the finished table does not move the
    // strings themselves.
    for (size_t i = 0; i < t.models.size(); ++i)
      t.drivers.push_back({t.names[i].c_str(), t.descriptions[i].c_str(), nullptr, nullptr});
    return t;
  }();
  return table;
}

// An unknown driver name gives an empty string, which driverCallback turns into a refusal.
std::string modelForDriver(const char* driverName) {
  const TDriverTable& t = driverTable();
  for (size_t i = 0; i < t.names.size(); ++i)
    if (t.names[i] == driverName) return t.models[i];
  return "";
}

// Makes a printer name fit for a device URI: "My Printer" becomes "My%20Printer". driverCallback
// undoes this, so the two must stay inverse to each other.
std::string percentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += char(c);
    } else {
      // Room for the percent sign, two digits and the NUL; c is unsigned, so a byte above 127
      // still gives exactly two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string deviceURIFor(const std::string& name) {
  return std::string(kScheme) + "://printer/" + percentEncoded(name);
}

// Reads at most 256 bytes, and the text ends at a stored NUL if there is one. A missing or empty
// attribute gives an empty string, so callers cannot tell the two apart.
std::string readText(const BNode& node, const char* attr) {
  char buffer[257] = {};
  ssize_t got = node.ReadAttr(attr, B_ASCII_TYPE, 0, buffer, sizeof(buffer) - 1);
  return got > 0 ? std::string(buffer, strnlen(buffer, size_t(got))) : std::string();
}

int hundredthsOfMillimetre(double points) { return int(std::lround(points * 2540.0 / kPointsPerInch)); }

// Describes one paper size for a model. Left and top margins are the printable area's own origin;
// right and bottom are its distance from the far edges of the paper.
void fillMedia(pappl_media_col_t* col, const char* sizeName, int32 paper, const std::string& model) {
  const TPageGeometry g = pageSetupGeometry(paper, false, false, model.c_str());
  std::memset(col, 0, sizeof *col);
  papplCopyString(col->size_name, sizeName, sizeof col->size_name);
  papplCopyString(col->source, "main", sizeof col->source);
  papplCopyString(col->type, "stationery", sizeof col->type);
  if (const pwg_media_t* pwg = pwgMediaForPWG(sizeName)) {
    col->size_width = pwg->width;
    col->size_length = pwg->length;
  }
  col->left_margin = hundredthsOfMillimetre(g.fPrintableRect.left);
  col->top_margin = hundredthsOfMillimetre(g.fPrintableRect.top);
  col->right_margin = hundredthsOfMillimetre(g.fPaperRect.right - g.fPrintableRect.right);
  col->bottom_margin = hundredthsOfMillimetre(g.fPaperRect.bottom - g.fPrintableRect.bottom);
}

void identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
  // The printers have no light, sound or display to show it on.
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer%s%s", message ? ": " : "", message ? message : "");
}

// Set while ServePrinter creates a printer on this thread: the only way a
// printer comes to be. PAPPL's own ways (its Add Printer page, IPP
// Create-Printer) would make a printer without a printer folder.
thread_local bool tServingFolder = false;

bool driverCallback(pappl_system_t* system, const char* driverName, const char* deviceURI, const char*,
                    pappl_pr_driver_data_t* d, ipp_t** attrs, void*) {
  const std::string model = modelForDriver(driverName);
  if (model.empty()) return false;
  if (!tServingFolder) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR,
             "Not creating a printer for %s: printers are added with \"ferljet printer "
             "add\" or on the Add FerlJet Printer page, which make their printer folders.",
             deviceURI ? deviceURI : "?");
    return false;
  }

  // The driver's own format: one the filters take anyway (see kNativeFormat).
  d->printfile_cb = RefuseRawFile;
  d->rstartjob_cb = RasterStartJob;
  d->rstartpage_cb = RasterStartPage;
  d->rwriteline_cb = RasterWriteLine;
  d->rendpage_cb = RasterEndPage;
  d->rendjob_cb = RasterEndJob;
  d->identify_cb = identify;
  // No testpage_cb: PAPPL's own Print Test Page button says "Test page
  // printed." whatever came of it. The Maintenance page prints it and says
  // whether the printer took it.
  d->delete_cb = PrinterDeleted;
  d->format = kNativeFormat;
  papplCopyString(d->make_and_model, makeAndModel(model).c_str(), sizeof d->make_and_model);
  d->ppm = 8;
  d->ppm_color = 4;
  d->kind = pappl_kind_t(PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO);
  d->orient_default = IPP_ORIENT_PORTRAIT;
  d->color_supported = pappl_color_mode_t(PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME);
  d->color_default = PAPPL_COLOR_MODE_AUTO;
  d->content_default = PAPPL_CONTENT_AUTO;
  d->quality_default = IPP_QUALITY_NORMAL;
  d->scaling_default = PAPPL_SCALING_AUTO;
  d->raster_types = pappl_raster_type_t(PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
  d->num_resolution = 1;
  d->x_resolution[0] = d->y_resolution[0] = kDotsPerInch;
  d->x_default = d->y_default = kDotsPerInch;
  // The automatic two-sided module turns the back sides itself.
  const bool autoDuplex = autoDuplexerDefault(model.c_str()) != 0;
  d->duplex = autoDuplex ? PAPPL_DUPLEX_NORMAL : PAPPL_DUPLEX_NONE;
  d->sides_supported = pappl_sides_t(PAPPL_SIDES_ONE_SIDED | (autoDuplex ? PAPPL_SIDES_TWO_SIDED_LONG_EDGE : 0));
  d->sides_default = PAPPL_SIDES_ONE_SIDED;

  d->num_media = 2;
  d->media[0] = "na_letter_8.5x11in";
  d->media[1] = "iso_a4_210x297mm";
  pappl_media_col_t letter, a4;
  fillMedia(&letter, d->media[0], eUSLetter, model);
  fillMedia(&a4, d->media[1], eA4, model);
  // One margin pair for every size: the larger of each.
  d->left_right = std::max({letter.left_margin, letter.right_margin, a4.left_margin, a4.right_margin});
  d->bottom_top = std::max({letter.top_margin, letter.bottom_margin, a4.top_margin, a4.bottom_margin});
  for (pappl_media_col_t* col : {&letter, &a4}) {
    col->left_margin = col->right_margin = d->left_right;
    col->top_margin = col->bottom_margin = d->bottom_top;
  }
  d->num_source = 1;
  d->source[0] = "main";
  d->num_type = 1;
  d->type[0] = "stationery";

  // The printer's own defaults: its paper size and saved quality.
  int32 paper = eUSLetter;
  std::string name;
  const std::string prefix = std::string(kScheme) + "://printer/";
  if (deviceURI != nullptr && std::strncmp(deviceURI, prefix.c_str(), prefix.size()) == 0) {
    char decoded[1024];
    const char* in = deviceURI + prefix.size();
    size_t n = 0;
    while (*in != '\0' && n + 1 < sizeof decoded) {
      if (in[0] == '%' && std::isxdigit(static_cast<unsigned char>(in[1])) &&
          std::isxdigit(static_cast<unsigned char>(in[2]))) {
        char hex[3] = {in[1], in[2], 0};
        decoded[n++] = char(std::strtol(hex, nullptr, 16));
        in += 3;
      } else {
        decoded[n++] = *in++;
      }
    }
    decoded[n] = '\0';
    name = decoded;
  }
  if (!name.empty()) {
    BPath path;
    if (is_plain_file_name(name) && printer_settings_path(name, &path) == B_OK) {
      BNode node(path.Path());
      int32 stored = 0;
      if (node.ReadAttr("paper size", B_INT32_TYPE, 0, &stored, sizeof stored) == ssize_t(sizeof stored) &&
          stored == eA4)
        paper = eA4;
    }
    std::unique_ptr<BMessage> saved(load_printer_defaults(name.c_str()));
    if (saved) {
      const int32 quality = saved->GetInt32(settings_key::kQuality, eBetterQuality);
      if (quality == eFasterQuality) d->quality_default = IPP_QUALITY_DRAFT;
      if (quality == eFaxGrayScaleQuality) d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    }
  }
  // Colours are matched by the driver's own tables: rendering intent auto.
  *attrs = ippNew();
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  d->media_ready[0] = paper == eA4 ? a4 : letter;
  d->media_default = d->media_ready[0];
  return true;
}

// --- the device: the printer's transport is the driver's business ---

bool deviceOpen(pappl_device_t*, const char*, const char*) { return true; }
void deviceClose(pappl_device_t*) {}
ssize_t deviceRead(pappl_device_t*, void*, size_t) { return 0; }
// Reports every byte as written, so PAPPL sees neither a short write nor an error on a device that
// carries no data.
ssize_t deviceWrite(pappl_device_t*, const void*, size_t bytes) { return ssize_t(bytes); }
pappl_preason_t deviceStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

// --- printers: the folders under <settings>/printers ---

struct TFolderPrinter {
  std::string name;
  std::string folder;
  std::string model;
  std::string transport;
};

// Lists the printer folders with their attributes. If the settings folder cannot be found or the
// printers folder cannot be opened, the list is empty and the server starts without printers.
std::vector<TFolderPrinter> folderPrinters() {
  std::vector<TFolderPrinter> out;
  BPath settings;
  if (find_directory(B_COMMON_SETTINGS_DIRECTORY, &settings) != B_OK) return out;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(settings.Path()) / "printers", ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory(ec) || !is_plain_file_name(name)) continue;
    BNode node(e.path().c_str());
    if (node.InitCheck() != B_OK) continue;
    out.push_back({name, e.path().string(), readText(node, "Comments"), readText(node, "transport")});
  }
  // Directory order is unspecified; sorting makes the printers get created in the same order at
  // each start.
  std::sort(out.begin(), out.end(), [](const TFolderPrinter& a, const TFolderPrinter& b) { return a.name < b.name; });
  return out;
}

}  // namespace

bool ServePrinter(pappl_system_t* system, const std::string& name, std::string* why) {
  BPath path;
  if (!is_plain_file_name(name) || printer_settings_path(name, &path) != B_OK) {
    *why = "'" + name + "' is not a usable printer name";
    return false;
  }
  BNode node(path.Path());
  if (node.InitCheck() != B_OK || !node.IsDirectory()) {
    *why = "there is no printer named '" + name + "'";
    return false;
  }
  const std::string model = readText(node, "Comments");
  if (model.empty() || !encapsulatorFamily(model.c_str())) {
    *why = "the printer '" + name + "' has no supported model (\"" + model + "\")";
    return false;
  }
  AddRecord({name, path.Path(), model});
  const std::string driver = driverNameFor(model);
  const std::string deviceID =
      "MFG:" + makeAndModel(model).substr(0, makeAndModel(model).find(' ')) + ";MDL:" + model + ";CMD:PCL;";
  tServingFolder = true;
  pappl_printer_t* printer =
      papplPrinterCreate(system, 0, name.c_str(), driver.c_str(), deviceID.c_str(), deviceURIFor(name).c_str());
  tServingFolder = false;
  if (printer == nullptr) {
    RemoveRecord(name);
    *why = "PAPPL could not create the printer '" + name + "'";
    return false;
  }
  AddPrinterPages(system, printer);
  return true;
}

namespace {

// Defaults changed in the web interface go back to the printer's folder,
// where `ferljet print` finds them too.
bool saveDefaults(pappl_system_t* system, void*) {
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void*) {
        const TPrinterRecord* record = RecordFor(printer);
        if (record == nullptr) return;
        pappl_pr_driver_data_t d;
        papplPrinterGetDriverData(printer, &d);
        const int32 paper = std::strcmp(d.media_default.size_name, "iso_a4_210x297mm") == 0 ? eA4 : eUSLetter;
        BNode node(record->folder.c_str());
        int32 stored = 0;
        if (node.ReadAttr("paper size", B_INT32_TYPE, 0, &stored, sizeof stored) != ssize_t(sizeof stored) ||
            stored != paper)
          node.WriteAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper);
        int32 quality = eBetterQuality;
        if (d.quality_default == IPP_QUALITY_DRAFT) quality = eFasterQuality;
        if (d.color_default == PAPPL_COLOR_MODE_MONOCHROME) quality = eFaxGrayScaleQuality;
        std::unique_ptr<BMessage> saved(load_printer_defaults(record->name.c_str()));
        if (!saved) saved = std::make_unique<BMessage>(FourCC("okok"));
        const bool paperChanged = saved->HasData(settings_key::kPaperSizeType, B_INT32_TYPE) &&
                                  saved->GetInt32(settings_key::kPaperSizeType, 0) != paper;
        if (saved->GetInt32(settings_key::kQuality, eBetterQuality) == quality && !paperChanged) return;
        saved->SetInt32(settings_key::kQuality, quality);
        if (paperChanged) saved->SetInt32(settings_key::kPaperSizeType, paper);
        if (save_printer_defaults(record->name.c_str(), *saved) != B_OK)
          papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Cannot save the printer's defaults.");
      },
      nullptr);
  return true;
}

// Takes the first usable variable in the order state, home, configuration. A relative or empty
// value counts as unset, so the result does not depend on the working folder. An empty result
// makes RunServer stop.
std::string stateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/ferljet";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/ferljet";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/ferljet/server";
  return "";
}

bool makeFolders(const std::string& folder) {
  std::error_code ec;
  // Folders that already exist are no error, so a restart gets through here. The owner-only mode
  // set below applies to the last folder of the path, not to its parents.
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  ::chmod(folder.c_str(), 0700);
  return true;
}

// "info" and any unlisted word both end at the info level.
pappl_loglevel_t logLevel(const std::string& text) {
  if (text == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (text == "warn") return PAPPL_LOGLEVEL_WARN;
  if (text == "error") return PAPPL_LOGLEVEL_ERROR;
  return PAPPL_LOGLEVEL_INFO;
}

// The system's loop sleeps in poll() for many seconds; a connection wakes it
// so that a shutdown takes effect at once.
void wakeListener(int port) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // only to wake it
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// The server's connections that are still open: TCP sockets of this
// process whose local port is the server's and that do not listen.
std::vector<int> openConnections(int port) {
  std::set<unsigned long> inodes;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || state == "0A" || inode == 0) continue;
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == unsigned(port)) inodes.insert(inode);
    }
  }
  std::vector<int> fds;
  std::error_code ec;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    char target[64] = {};
    if (::readlink(e.path().c_str(), target, sizeof target - 1) <= 0) continue;
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode) != 0)
      fds.push_back(std::atoi(e.path().filename().c_str()));
  }
  return fds;
}

// When the system's loop has ended its listeners are closed, but each
// connection accepted before still has a PAPPL thread that uses the system
// until the connection ends. They are ended here (shut down, so that their
// threads see the end at once) and the system may be deleted only when
// their threads are done; false when some did not end in time.
bool endOpenConnections(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (std::vector<int> fds = openConnections(port); !fds.empty(); fds = openConnections(port)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A connection's thread still counts itself out of the system after it
  // has closed its socket.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

// PAPPL's own Add Printer page makes printers without a printer folder:
// its address leads to FerlJet's.
bool addPrinterRedirect(pappl_client_t* client, void*) {
  return papplClientRespondRedirect(client, HTTP_STATUS_MOVED_PERMANENTLY, "/ferljet/add");
}

}  // namespace

int RunServer(const TServerOptions& o) {
  try {
    loadDriver();
  } catch (...) { return 1; }
  const std::string state = stateFolder();
  if (state.empty()) {
    std::fprintf(stderr, "ferljet: no folder for the server's state: set XDG_STATE_HOME or HOME\n");
    return 1;
  }
  const std::string spool = state + "/spool";
  const std::string jobs = state + "/jobs";
  if (!makeFolders(spool) || !makeFolders(jobs)) {
    std::fprintf(stderr, "ferljet: cannot create the server's state folders under %s\n", state.c_str());
    return 1;
  }
  SetJobFolder(jobs);
  InstallServerPresenters();

  // Signals are taken by one thread of ours: the running job is cancelled
  // through the driver's flag (its page and the job still end), then the
  // system shuts down.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const bool local = !o.exposed;
  pappl_soptions_t soptions =
      pappl_soptions_t(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG);
  if (local) soptions = pappl_soptions_t(soptions | PAPPL_SOPTIONS_NO_TLS);
  else soptions = pappl_soptions_t(soptions | PAPPL_SOPTIONS_WEB_REMOTE);
  // Beyond localhost the settings pages ask for a system login (PAM); there
  // is no password of the server's own.
  pappl_system_t* system =
      papplSystemCreate(soptions, "FerlJet", o.port, "_print,_universal", spool.c_str(), o.logFile.c_str(),
                        logLevel(o.logLevel), local ? nullptr : o.authService.c_str(), false);
  if (system == nullptr) {
    std::fprintf(stderr, "ferljet: cannot create the printer application\n");
    return 1;
  }
  if (!papplSystemAddListeners(system, local ? "localhost" : o.listen.c_str())) {
    std::fprintf(stderr, "ferljet: cannot listen on %s port %d\n", o.listen.c_str(), o.port);
    papplSystemDelete(system);
    return 1;
  }
  // The printers' URIs name the address listened on.
  if (local) papplSystemSetHostName(system, "localhost");
  else if (o.listen != "*" && o.listen.find(':') == std::string::npos) papplSystemSetHostName(system, o.listen.c_str());
  // PAPPL 1.3 needs a footer: its web pages fail without one.
  papplSystemSetFooterHTML(system, "FerlJet for Linux: printer driver for HP DeskJet, PhotoSmart, Apollo and Apple "
                                   "StyleWriter printers.");
  // The program's own version, as `ferljet --version` gives it.
  pappl_version_t version = {};
  papplCopyString(version.name, "FerlJet", sizeof version.name);
  papplCopyString(version.sversion, FERLJET_VERSION, sizeof version.sversion);
  std::sscanf(FERLJET_VERSION, "%hu.%hu.%hu", &version.version[0], &version.version[1], &version.version[2]);
  papplSystemSetVersions(system, 1, &version);

  papplDeviceAddScheme(kScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, deviceOpen, deviceClose, deviceRead, deviceWrite,
                       deviceStatus, nullptr);
  TDriverTable& drivers = driverTable();
  papplSystemSetPrinterDrivers(system, int(drivers.drivers.size()), drivers.drivers.data(), nullptr, nullptr,
                               driverCallback, nullptr);
  for (const char* format : {"application/pdf", "image/jpeg", "image/png", "text/plain"})
    // Each filter makes the job's spool file itself; the destination is the
    // format PAPPL is told the driver takes (kNativeFormat).
    papplSystemAddMIMEFilter(system, format, kNativeFormat, DocumentFilter, nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", kNativeFormat, UntypedDocumentFilter, nullptr);

  int served = 0;
  for (const TFolderPrinter& p : folderPrinters()) {
    std::string why;
    if (ServePrinter(system, p.name, &why)) {
      ++served;
    } else {
      papplLog(system, PAPPL_LOGLEVEL_WARN, "Not serving '%s': %s", p.name.c_str(), why.c_str());
    }
  }
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Serving %d printer%s on %s port %d%s", served, served == 1 ? "" : "s",
           local ? "localhost" : o.listen.c_str(), o.port, local ? "" : "; the settings pages ask for a login");
  AddWebPages(system);
  papplSystemRemoveResource(system, "/addprinter");
  papplSystemAddResourceCallback(system, "/addprinter", "text/html", addPrinterRedirect, nullptr);
  papplSystemSetSaveCallback(system, saveDefaults, nullptr);
  // The loop calls the save callback only when it wakes, which without
  // connections is many seconds later: a timer wakes it every second, so
  // that defaults changed in the web interface reach the printer's folder
  // (and `ferljet print`) at once.
  // The same timer gives the jobs PAPPL aborted for their format the reason.
  papplSystemSetEventCallback(system, NoteJobEvent, nullptr);
  papplSystemAddTimerCallback(
      system, 0, 1,
      [](pappl_system_t* s, void*) {
        ExplainUntakenJobs(s);
        return true;
      },
      nullptr);

  const int port = o.port;
  std::thread signalThread([system, signals, port] {
    int which = 0;
    sigwait(&signals, &which);
    if (which == SIGUSR1) return;
    gStopping = true;
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping (signal %d)", which);
    // The running job is cancelled (it still ends its page and the job);
    // waiting ones would otherwise hold the shutdown for a minute.
    papplSystemIteratePrinters(
        system, [](pappl_printer_t* printer, void*) { papplPrinterCancelAllJobs(printer); }, nullptr);
    papplSystemShutdown(system);
    wakeListener(port);
  });
  papplSystemRun(system);
  if (!gStopping) pthread_kill(signalThread.native_handle(), SIGUSR1);
  signalThread.join();
  gStopping = true;
  if (endOpenConnections(port)) {
    papplSystemDelete(system);
  } else {
    // Deleting the system under a connection's thread would pull it out
    // from under it; the process ends without.
    papplLog(system, PAPPL_LOGLEVEL_WARN, "Connections still open at the end; exiting without cleaning up.");
  }
  return 0;
}

}  // namespace ferljet::server
