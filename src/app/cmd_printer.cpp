// ferljet printer add / list: creates a printer's settings folder with the
// attributes that the printing system and the driver's setup write, and
// lists the printers.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>

#include "app/app_support.h"
#include "app/cmd_setup.h"
#include "imaging/model_rules.h"
#include "platform/storage.h"
#include "ui/ui_loader.h"

namespace {

struct AddOptions {
  std::string name;
  std::string model;
  std::string transport;
  std::string address;
  std::string paper = "letter";
  std::string language = "english";
};

void writeText(BNode& node, const char* attr, const std::string& value) {
  if (node.WriteAttr(attr, B_ASCII_TYPE, 0, value.c_str(), value.size() + 1) !=
      ssize_t(value.size() + 1))
    ferljet::fail(std::string("cannot write the attribute \"") + attr + "\"");
}

void writeInt32(BNode& node, const char* attr, int32 value) {
  if (node.WriteAttr(attr, B_INT32_TYPE, 0, &value, sizeof(value)) != ssize_t(sizeof(value)))
    ferljet::fail(std::string("cannot write the attribute \"") + attr + "\"");
}

std::string readText(const BNode& node, const char* attr) {
  char buffer[257] = {};
  ssize_t got = node.ReadAttr(attr, B_ASCII_TYPE, 0, buffer, sizeof(buffer) - 1);
  return got > 0 ? std::string(buffer) : std::string();
}

// The models the add-printer window offers; their texts become the model
// string that every model rule reads.
bool isListedModel(const std::string& model) {
  for (const TModelSeries& series : addPrinterModelList())
    for (const TModelListEntry& entry : series.fModels)
      if (model == entry.fText) return true;
  return false;
}

void listModels() {
  for (const TModelSeries& series : addPrinterModelList()) {
    std::cout << series.fHeading << "\n";
    for (const TModelListEntry& entry : series.fModels) std::cout << "  " << entry.fText << "\n";
  }
}

// Creates the printer's folder. Without a model it holds what the printing
// system writes ("Printer Name", the transport and its address) and the
// driver's add printer window writes the rest.
void makePrinterFolder(const AddOptions& o, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(folder, ec)) ferljet::fail("a printer named '" + o.name + "' exists already");
  const std::string printers = fs::path(folder).parent_path().string();
  if (create_directory(printers.c_str(), 0755) != B_OK)
    ferljet::fail("cannot create the printers folder " + printers);

  // Written in a hidden folder and renamed into place, so that a failure
  // leaves no half-made printer behind.
  std::string scratch = printers + "/.adding-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) ferljet::fail("cannot create a folder in " + printers);
  try {
    BNode node(scratch.c_str());
    if (node.InitCheck() != B_OK) ferljet::fail("cannot open " + scratch);
    // What the printing system writes when it creates the printer.
    writeText(node, "Printer Name", o.name);
    writeText(node, "transport", o.transport);
    if (!o.address.empty()) writeText(node, "transport_address", o.address);
    if (!o.model.empty()) {
      // What the driver's setup writes after the model was chosen.
      writeText(node, "Comments", o.model);
      writeText(node, "Printer Name msg", o.name);
      writeInt32(node, "paper size", o.paper == "a4" ? 26 : 2);
      writeInt32(node, "UI Language", o.language == "german" ? 1000 : 0);
      if (o.transport == "Serial Port") {
        writeText(node, "_serial/DataRate", "57600");
        writeText(node, "_serial/StopBits", "1");
        writeText(node, "_serial/DataBits", "8");
        writeText(node, "_serial/Parity", "No");
        writeText(node, "_serial/FlowControl", "No");
      }
    }
    node.Unset();
    // Never over a folder that appeared meanwhile.
    if (renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0)
      ferljet::fail("cannot move the new printer into place: " + std::string(strerror(errno)));
  } catch (...) {
    fs::remove_all(scratch, ec);
    throw;
  }
}

// While the add printer window is open, an interrupt takes the model-less
// folder away before the program ends (it holds only attributes then).
char gPendingFolder[4096];
struct sigaction gPreviousActions[3];
constexpr int kEndSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void removePendingFolder(int signal) {
  ::rmdir(gPendingFolder);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

class TPendingFolderScope {
 public:
  explicit TPendingFolderScope(const std::string& folder) {
    if (folder.size() >= sizeof gPendingFolder) return;
    std::memcpy(gPendingFolder, folder.c_str(), folder.size() + 1);
    struct sigaction action = {};
    action.sa_handler = removePendingFolder;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(kEndSignals[i], &action, &gPreviousActions[i]);
    fInstalled = true;
  }
  ~TPendingFolderScope() {
    if (!fInstalled) return;
    for (int i = 0; i < 3; ++i) ::sigaction(kEndSignals[i], &gPreviousActions[i], nullptr);
  }

 private:
  bool fInstalled = false;
};

// Line breaks, tabs and escapes in a name would break `printer list` and
// reach terminals that show the name.
bool hasControlBytes(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

void addPrinter(const AddOptions& o) {
  if (hasControlBytes(o.name))
    ferljet::fail("a printer name must not hold control characters (line breaks, tabs, escapes)");
  if (hasControlBytes(o.transport))
    ferljet::fail("a transport name must not hold control characters (line breaks, tabs, escapes)");
  const std::string folder = ferljet::printerFolder(o.name);
  if (!is_plain_file_name(o.transport))
    ferljet::fail("'" + o.transport + "' is not a usable transport name (no slash, no leading dot)");
  if (!o.model.empty() && !isListedModel(o.model))
    ferljet::fail("'" + o.model + "' is not a model of the list (ferljet printer models)");
  if (o.address.size() > 255) ferljet::fail("the transport address must be at most 255 bytes long");
  if (o.model.empty() && !displayAvailable())
    ferljet::fail("there is no display for the add printer window; give the model with --model "
                  "(one of `ferljet printer models`)");

  makePrinterFolder(o, folder);
  if (!o.model.empty()) {
    std::cout << "Added printer '" << o.name << "' (" << o.model << ", " << o.transport << ")\n";
    return;
  }
  // The add printer window chooses the model; a printer without one is
  // taken away again.
  bool added = false;
  try {
    TPendingFolderScope pending(folder);
    added = runAddPrinterWindow(o.name);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    throw;
  }
  if (!added) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ferljet::fail("printer '" + o.name + "' was not added (no model was chosen; --model gives it "
                  "without a window)");
  }
  BNode node(folder.c_str());
  std::cout << "Added printer '" << o.name << "' (" << readText(node, "Comments") << ", "
            << o.transport << ")\n";
}

void listPrinters() {
  BPath settings;
  if (find_directory(B_COMMON_SETTINGS_DIRECTORY, &settings) != B_OK) return;
  namespace fs = std::filesystem;
  const fs::path printers = fs::path(settings.Path()) / "printers";
  std::error_code ec;
  std::map<std::string, std::string> lines;
  for (const fs::directory_entry& e : fs::directory_iterator(printers, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory() || !is_plain_file_name(name)) continue;
    BNode node(e.path().c_str());
    if (node.InitCheck() != B_OK) continue;
    std::string line = name + "\t" + readText(node, "Comments") + "\t" + readText(node, "transport");
    const std::string address = readText(node, "transport_address");
    if (!address.empty()) line += "\t" + address;
    lines[name] = line;
  }
  for (const auto& [name, line] : lines) std::cout << line << "\n";
}

std::string typeName(type_code type) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = char(type >> (24 - 8 * i));
    s[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// Every attribute of the printer's folder as "name type value", by name.
void showPrinter(const std::string& name) {
  const std::string folder = ferljet::printerFolder(name);
  BNode node(folder.c_str());
  if (node.InitCheck() != B_OK || !node.IsDirectory())
    ferljet::fail("there is no printer named '" + name + "'");
  std::map<std::string, std::string> lines;
  char attr[B_ATTR_NAME_LENGTH];
  while (node.GetNextAttrName(attr) == B_OK) {
    attr_info info;
    if (node.GetAttrInfo(attr, &info) != B_OK || info.size < 0 || info.size > 4096) continue;
    std::string value(size_t(info.size), '\0');
    if (node.ReadAttr(attr, info.type, 0, value.data(), value.size()) != ssize_t(value.size())) continue;
    std::string shown;
    if (info.type == B_INT32_TYPE && value.size() == 4) {
      int32 v;
      std::memcpy(&v, value.data(), 4);
      shown = std::to_string(v);
    } else if (info.type == B_POINT_TYPE && value.size() == 8) {
      float xy[2];
      std::memcpy(xy, value.data(), 8);
      shown = std::to_string(xy[0]) + " " + std::to_string(xy[1]);
    } else if (info.type == B_ASCII_TYPE || info.type == B_STRING_TYPE) {
      shown = "\"" + std::string(value.c_str()) + "\"";
    } else {
      shown = "<" + std::to_string(value.size()) + " bytes>";
    }
    lines[attr] = std::string(attr) + " " + typeName(info.type) + " " + shown;
  }
  for (const auto& [key, line] : lines) std::cout << line << "\n";
}

}  // namespace

void register_printer_commands(CLI::App& app) {
  CLI::App* printer = app.add_subcommand("printer", "Add, list and show printers; list the models");
  printer->require_subcommand(1);

  auto options = std::make_shared<AddOptions>();
  CLI::App* add = printer->add_subcommand(
      "add", "Create a printer's settings folder with its model, transport and defaults (without "
      "--model the add printer window chooses them)");
  add->add_option("NAME", options->name, "The printer's name")->required();
  add->add_option("--model", options->model,
                  "Model text, one of `ferljet printer models`; without it the add printer "
                  "window asks for the model (needs a display)");
  add->add_option("--transport", options->transport,
                  "Transport add-on name: \"Print To File\", \"Parallel Port\", \"USB Port\", "
                  "\"Serial Port\", \"Network Port\" or \"Preview\"")
      ->required();
  add->add_option("--address", options->address, "The transport's address (file, device, host)");
  add->add_option("--paper", options->paper, "Default paper size (with --model; otherwise the window asks)")
      ->check(CLI::IsMember({"letter", "a4"}));
  add->add_option("--language", options->language, "Language of the driver's texts (with --model; otherwise the window asks)")
      ->check(CLI::IsMember({"english", "german"}));
  add->callback([options] { addPrinter(*options); });

  CLI::App* list = printer->add_subcommand("list", "List printers: name, model, transport, address");
  list->callback(listPrinters);

  CLI::App* models = printer->add_subcommand("models", "List the printer models, by series");
  models->callback(listModels);

  auto showName = std::make_shared<std::string>();
  CLI::App* show = printer->add_subcommand("show", "Show a printer's attributes: name type value");
  show->add_option("NAME", *showName, "The printer's name")->required();
  show->callback([showName] { showPrinter(*showName); });
}
