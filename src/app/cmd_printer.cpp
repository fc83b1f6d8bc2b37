// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet printer add / set / remove / default / list / show / models: the
// printers' settings folders with the attributes that the printing system
// and the driver's setup write, checked as they are typed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "app/app_support.h"
#include "app/cli_words.h"
#include "app/cmd_setup.h"
#include "imaging/model_rules.h"
#include "job/setup_entry.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/job_settings.h"
#include "ui/ui_loader.h"

namespace {

namespace fs = std::filesystem;

// Holds what one add or set command line typed. CLI11 fills the strings by reference during
// parsing, and the option pointers tell later whether a value was typed at all, which an empty
// string alone cannot show.
struct TPrinterOptions {
  std::string name;
  std::string model;
  std::string transport;
  std::string address;
  std::string paper;
  std::string language;
  CLI::Option* modelOption = nullptr;
  CLI::Option* transportOption = nullptr;
  CLI::Option* addressOption = nullptr;
  CLI::Option* paperOption = nullptr;
  CLI::Option* languageOption = nullptr;
};

// Tells a typed option from an absent one, so set touches just the attributes the user named. The
// pointers stay null until addPrinterOptions has run, and a null one counts as not given.
bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

// The terminating zero is stored too, so "A4" takes 3 bytes. A short write counts as a failure
// just like an error, because the result must equal the full length.
void writeText(BNode& node, const char* attr, const std::string& value) {
  if (node.WriteAttr(attr, B_ASCII_TYPE, 0, value.c_str(), value.size() + 1) != ssize_t(value.size() + 1))
    ferljet::fail(std::string("cannot write the attribute \"") + attr + "\"");
}

// Stores the four bytes in the machine's own order; readInt32 and showAttributes read them back
// the same way.
void writeInt32(BNode& node, const char* attr, int32 value) {
  if (node.WriteAttr(attr, B_INT32_TYPE, 0, &value, sizeof(value)) != ssize_t(sizeof(value)))
    ferljet::fail(std::string("cannot write the attribute \"") + attr + "\"");
}

// Reads at most 256 bytes into a zeroed buffer of 257, then cuts at the first zero byte, so values
// with and without a stored terminator read alike. A missing attribute, a read error and an empty
// text all come back as "", which callers take as "not set".
std::string readText(const BNode& node, const char* attr) {
  char buffer[257] = {};
  ssize_t got = node.ReadAttr(attr, B_ASCII_TYPE, 0, buffer, sizeof(buffer) - 1);
  return got > 0 ? std::string(buffer, strnlen(buffer, size_t(got))) : std::string();
}

// Anything but a full four-byte read yields the fallback, so a printer without the attribute still
// shows a sensible value.
int32 readInt32(const BNode& node, const char* attr, int32 fallback) {
  int32 value = 0;
  if (node.ReadAttr(attr, B_INT32_TYPE, 0, &value, sizeof value) != ssize_t(sizeof value)) return fallback;
  return value;
}

// Line breaks, tabs and escapes in a name would break `printer list` and
// reach terminals that show the name.
bool hasControlBytes(const std::string& text) {
  // The cast matters where char is signed: the bytes of a UTF-8 letter such as 0xC3 0xBC would be
  // negative, hence below 0x20, and accented names would be refused. As unsigned values they are
  // 195 and 188 and pass.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

void listModels() {
  for (const TModelSeries& series : addPrinterModelList()) {
    std::cout << series.fHeading << "\n";
    for (const TModelListEntry& entry : series.fModels) std::cout << "  " << entry.fText << "\n";
  }
}

// The model list's text for what was typed; fails with close names.
std::string modelFor(const std::string& typed) {
  // Returns the list's own spelling rather than what was typed, so the stored model is one the
  // list knows. No return follows the failure below, since ferljet::fail does not come back; the
  // other checks here rely on that too.
  if (const char* model = matchModelName(typed.c_str())) return model;
  std::vector<std::string> close;
  for (const char* c : closeModelNames(typed.c_str())) close.push_back(c);
  ferljet::fail("there is no model named " + ferljet::quoted(typed) + ferljet::didYouMean(close) +
                "; ferljet printer models lists them");
}

// Turns the typed transport into the name of an installed one. The plain checks come first, so
// text with control characters or a slash is turned down before it is compared with the installed
// names; when nothing matches, the message in why comes from the matcher.
std::string transportFor(const std::string& typed) {
  std::string why;
  if (hasControlBytes(typed))
    ferljet::fail("a transport name must not hold control characters (line breaks, tabs, escapes)");
  if (!is_plain_file_name(typed))
    ferljet::fail(ferljet::quoted(typed) + " is not a usable transport name (no slash, no leading dot)");
  std::optional<std::string> name = ferljet::matchTransportName(typed, ferljet::installedTransports(), &why);
  if (!name) ferljet::fail(why);
  return *name;
}

// The address to store for the transport (relative folders made absolute).
std::string addressFor(const std::string& transport, const std::string& address) {
  ferljet::TAddressCheck check = ferljet::checkTransportAddress(transport, address, true);
  if (!check.ok) ferljet::fail(check.why);
  // Notes go to stderr, which keeps stdout for the command's result line.
  if (!check.note.empty()) std::cerr << "ferljet: " << check.note << "\n";
  return check.stored;
}

// Everything except "a4" in either letter case becomes US Letter, the empty string included. The
// option's own check has already limited typed values to letter and a4.
int32 paperValue(const std::string& paper) { return ferljet::lowerWord(paper) == "a4" ? eA4 : eUSLetter; }
// A stored number that is neither size shows as "?" instead of passing for one of them.
std::string paperWords(int32 paper) { return paper == eA4 ? "A4" : paper == eUSLetter ? "US Letter" : "?"; }
// 1000 stands for German and 0 for the rest; showPrinter compares with the same 1000, so both
// places must change together.
int32 languageValue(const std::string& language) {
  return ferljet::lowerWord(language) == "german" || ferljet::lowerWord(language) == "de" ? 1000 : 0;
}

// Starting values for the serial line, stored as text like the other connection attributes. They
// are written when a printer is created with a model on the serial port, or moved to that port
// without having a data rate yet.
void writeSerialSettings(BNode& node) {
  writeText(node, "_serial/DataRate", "57600");
  writeText(node, "_serial/StopBits", "1");
  writeText(node, "_serial/DataBits", "8");
  writeText(node, "_serial/Parity", "No");
  writeText(node, "_serial/FlowControl", "No");
}

// What the printing system writes when it creates the printer, and (with a
// model) what the driver's setup writes after the model was chosen.
void writeNewPrinter(BNode& node, const TPrinterOptions& o) {
  // These attributes are written even when no model is known, so the add printer window starts
  // from a folder that already has its name and connection.
  writeText(node, "Printer Name", o.name);
  writeText(node, "transport", o.transport);
  // An empty address is left out rather than stored as an empty text; displayAddress then shows
  // the transport's default for it.
  if (!o.address.empty()) writeText(node, "transport_address", o.address);
  // Without a model the folder stays half filled on purpose. An absent or empty "Comments"
  // attribute is how the rest of this code recognises a printer that has no model.
  if (o.model.empty()) return;
  // The model is kept in the attribute called "Comments"; readers of the model in add, set, list
  // and show all look there.
  writeText(node, "Comments", o.model);
  writeText(node, "Printer Name msg", o.name);
  writeInt32(node, "paper size", paperValue(o.paper));
  writeInt32(node, "UI Language", languageValue(o.language));
  if (o.transport == "Serial Port") writeSerialSettings(node);
}

// Folders being built are hidden in the printers folder and named after
// the process that builds them, so a later add clears those of processes
// that were killed.
constexpr const char kScratchPrefix[] = ".adding-";

// Clears leftovers by the process number in their names. For ".adding-4711-a1B2c3" the number 4711
// is taken from behind the prefix, and the folder goes only if no process has that number now.
void removeAbandonedScratch(const std::string& printers) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(printers, ec)) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 can match just at the start, so it works as a "starts with" test; real
    // printers' folders are passed over.
    if (name.rfind(kScratchPrefix, 0) != 0) continue;
    // strtol stops at the dash before the random part. A name with no number there gives 0, which
    // the next line treats as abandoned.
    const long pid = std::strtol(name.c_str() + std::strlen(kScratchPrefix), nullptr, 10);
    // Signal 0 sends nothing and only asks whether the process exists; EPERM means it does but
    // belongs to another user. The test for a positive number must come first, because kill takes
    // 0 and negative numbers as process groups.
    if (pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)) continue;
    // A folder that cannot be deleted is simply left, so old leftovers do not stop a new add.
    std::error_code removeError;
    fs::remove_all(e.path(), removeError);
  }
}

// Creates the building folder inside the printers folder itself, which keeps it on the same file
// system, as the later rename needs. The process number in the name is what removeAbandonedScratch
// reads back, so the two must agree on the format.
std::string makeScratch(const std::string& printers) {
  std::string scratch = printers + "/" + kScratchPrefix + std::to_string(::getpid()) + "-XXXXXX";
  // mkdtemp replaces the X characters in the string's own buffer, so afterwards scratch holds the
  // real path.
  if (mkdtemp(scratch.data()) == nullptr) ferljet::fail("cannot create a folder in " + ferljet::quoted(printers));
  return scratch;
}

// Moves the finished folder to its name; never over one that appeared meanwhile.
void moveIntoPlace(const std::string& built, const std::string& folder, const std::string& name) {
  // RENAME_NOREPLACE makes the check for an existing target and the move one step in the kernel.
  // The earlier exists test in addPrinter gives the friendlier message, but only this call settles
  // a race between two adds of the same name.
  if (renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY)
      ferljet::fail("a printer named " + ferljet::quoted(name) + " was added meanwhile; nothing was changed");
    ferljet::fail("cannot move the new printer into place: " + std::string(strerror(errno)));
  }
}

// Deletes its folder with all contents when it goes out of scope. After a successful move the path
// may no longer exist, which remove_all accepts, so the owner needs no "keep it" switch. Each
// folder should have just one such object.
class TScratchFolder {
 public:
  explicit TScratchFolder(std::string path) : fPath(std::move(path)) {}
  ~TScratchFolder() {
    // The error_code form is used so that a failed deletion does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(fPath, ec);
  }
  const std::string& path() const { return fPath; }

 private:
  std::string fPath;
};

// While the add printer window is open the printer is built in a settings
// folder of its own ($XDG_CONFIG_HOME points there for the window), so an
// interrupted window leaves no printer behind.
class TSettingsHomeScope {
 public:
  explicit TSettingsHomeScope(const std::string& home) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Remembers whether the variable existed at all, because an unset variable and an empty one
    // must be restored differently.
    fHad = old != nullptr;
    // The value is copied now, since the pointer from getenv may no longer be valid once setenv
    // has changed the variable.
    if (fHad) fOld = old;
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  }
  ~TSettingsHomeScope() {
    if (fHad) setenv("XDG_CONFIG_HOME", fOld.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }

 private:
  bool fHad = false;
  std::string fOld;
};

// Applied where a name is about to be stored, by add and by default NAME.
void checkPrinterName(const std::string& name) {
  if (hasControlBytes(name))
    ferljet::fail("a printer name must not hold control characters (line breaks, tabs, escapes)");
}

// The address for people to read: the stored one if there is any, else the transport's default,
// else "(no address)". It is for output only and is never written back.
std::string displayAddress(const std::string& transport, const std::string& address) {
  if (!address.empty()) return address;
  const std::string fallback = ferljet::defaultTransportAddress(transport);
  return fallback.empty() ? "(no address)" : fallback;
}

// Takes the options by value because it replaces typed text with checked names and fills in
// defaults. Names, model, display and address are checked before a folder is created; then the
// printer is built in a scratch folder and appears under its real name by a single rename, either
// directly or after the window was confirmed.
void addPrinter(TPrinterOptions o) {
  checkPrinterName(o.name);
  const std::string folder = ferljet::printerFolder(o.name);
  o.transport = transportFor(o.transport);
  if (given(o.modelOption)) o.model = modelFor(o.model);
  // An absent model means the window has to ask, so without a display the command stops here,
  // before it has created anything.
  if (o.model.empty() && !displayAvailable())
    ferljet::fail("there is no display for the add printer window; give the model with --model "
                  "(one of `ferljet printer models`)");
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    BNode node(folder.c_str());
    // A folder without a model is told apart from a finished printer so that the message can point
    // to set --model, which completes it.
    if (readText(node, "Comments").empty())
      ferljet::fail("a printer named " + ferljet::quoted(o.name) +
                    " exists already but has no model; give it "
                    "one with ferljet printer set " +
                    o.name + " --model MODEL, or remove it");
    ferljet::fail("a printer named " + ferljet::quoted(o.name) +
                  " exists already; change it with ferljet "
                  "printer set, or remove it with ferljet printer remove");
  }
  o.address = addressFor(o.transport, o.address);
  // A default is filled in only if the option was not typed. This happens before either route
  // calls writeNewPrinter, which expects both values to be settled when a model is given.
  if (!given(o.paperOption)) o.paper = "letter";
  if (!given(o.languageOption)) o.language = ferljet::languageFromEnvironment();

  const std::string printers = fs::path(folder).parent_path().string();
  if (create_directory(printers.c_str(), 0755) != B_OK)
    ferljet::fail("cannot create the printers folder " + ferljet::quoted(printers));
  // Runs before this command makes its own scratch folder, and folders of other adds still running
  // are kept because their processes exist.
  removeAbandonedScratch(printers);
  TScratchFolder scratch(makeScratch(printers));

  if (!o.model.empty()) {
    {
      // The inner block closes the node before the folder is renamed.
      BNode node(scratch.path().c_str());
      if (node.InitCheck() != B_OK) ferljet::fail("cannot open " + ferljet::quoted(scratch.path()));
      writeNewPrinter(node, o);
    }
    moveIntoPlace(scratch.path(), folder, o.name);
    std::cout << "Added printer " << ferljet::quoted(o.name) << ": " << o.model << ", " << o.transport << " "
              << ferljet::escaped(displayAddress(o.transport, o.address)) << "\n";
    return;
  }

  // The add printer window chooses the model, paper and language; it
  // writes them into a printer built aside, which moves into place only
  // when the window was confirmed.
  const std::string home = scratch.path() + "/home";
  const std::string built = home + "/ferljet/printers/" + o.name;
  if (create_directory(built.c_str(), 0755) != B_OK)
    ferljet::fail("cannot create a folder in " + ferljet::quoted(printers));
  {
    BNode node(built.c_str());
    if (node.InitCheck() != B_OK) ferljet::fail("cannot open " + ferljet::quoted(built));
    // The model is still empty here, so this writes the name, the transport and a non-empty
    // address, and no more.
    writeNewPrinter(node, o);
  }
  bool added = false;
  {
    // Ends right after the window, so the user's own settings home is back in the environment
    // before the result is examined. The variable folder was worked out before the switch and
    // still names the real printers folder.
    TSettingsHomeScope settings(home);
    added = runAddPrinterWindow(o.name);
  }
  // Opened afresh to read what the window stored. A confirmed window that left no model is treated
  // like a cancelled one, because a printer without a model must not be moved into place by this
  // route.
  BNode node(built.c_str());
  if (!added || readText(node, "Comments").empty())
    ferljet::fail("printer " + ferljet::quoted(o.name) +
                  " was not added (no model was chosen; --model gives it without a window)");
  const std::string model = readText(node, "Comments");
  // Lets go of the folder before it is moved.
  node.Unset();
  moveIntoPlace(built, folder, o.name);
  std::cout << "Added printer " << ferljet::quoted(o.name) << ": " << ferljet::escaped(model) << ", " << o.transport
            << " " << ferljet::escaped(displayAddress(o.transport, o.address)) << "\n";
}

// Changes only what was typed, in two phases. The first works out and checks the model, transport
// and address, with old values standing in for options not given; the second writes. A refused
// value therefore leaves the printer as it was.
void setPrinter(const TPrinterOptions& o) {
  if (!given(o.modelOption) && !given(o.transportOption) && !given(o.addressOption) && !given(o.paperOption) &&
      !given(o.languageOption))
    ferljet::usageError("printer set needs something to change: --model, --transport, --address, --paper "
                        "or --language");
  const std::string folder = ferljet::existingPrinterFolder(o.name);
  BNode node(folder.c_str());
  if (node.InitCheck() != B_OK) ferljet::fail("cannot open the printer " + ferljet::quoted(o.name));
  // Everything is checked before anything is written.
  const std::string model = given(o.modelOption) ? modelFor(o.model) : readText(node, "Comments");
  // The model may come from the option or from the folder, so set --model is accepted for a
  // printer that has none, while other changes to it are refused until it has one.
  if (model.empty())
    ferljet::fail("the printer " + ferljet::quoted(o.name) + " has no model yet; give it with --model");
  const std::string oldTransport = readText(node, "transport");
  const std::string transport = given(o.transportOption) ? transportFor(o.transport) : oldTransport;
  if (transport.empty()) ferljet::fail("the printer has no transport; give it with --transport");
  // An address belongs to its transport: a new transport without --address
  // starts from its own default (or asks for one), never from an address
  // meant for another kind of connection.
  const bool newTransport = given(o.transportOption) && transport != oldTransport;
  std::string address = given(o.addressOption) ? o.address
                        : newTransport         ? std::string()
                                               : readText(node, "transport_address");
  // The address is checked again even if only the transport was typed, since what is acceptable
  // depends on the transport. If neither was typed, the stored address is not touched.
  if (given(o.addressOption) || given(o.transportOption)) {
    ferljet::TAddressCheck check = ferljet::checkTransportAddress(transport, address, true);
    if (!check.ok)
      ferljet::fail(check.why + (given(o.addressOption) ? "" : " (give the new transport's --address too)"));
    if (!check.note.empty()) std::cerr << "ferljet: " << check.note << "\n";
    address = check.stored;
  }

  if (given(o.modelOption)) {
    writeText(node, "Comments", model);
    writeText(node, "Printer Name msg", o.name);
  }
  if (given(o.transportOption)) writeText(node, "transport", transport);
  if (given(o.addressOption) || given(o.transportOption)) {
    // No address means no attribute, the same rule as in writeNewPrinter; leaving the old
    // attribute would keep the previous transport's address alive.
    if (address.empty()) node.RemoveAttr("transport_address");
    else writeText(node, "transport_address", address);
  }
  // Only fills in serial settings that were never there. A printer that already has a data rate
  // keeps its own settings when it comes back to the serial port.
  if (given(o.transportOption) && transport == "Serial Port" && readText(node, "_serial/DataRate").empty())
    writeSerialSettings(node);
  if (given(o.paperOption)) writeInt32(node, "paper size", paperValue(o.paper));
  if (given(o.languageOption)) writeInt32(node, "UI Language", languageValue(o.language));
  std::cout << "Changed printer " << ferljet::quoted(o.name) << ": " << ferljet::escaped(model) << ", " << transport
            << " " << ferljet::escaped(displayAddress(transport, address)) << "\n";
  // Jobs take the paper of the saved print defaults, which keep theirs.
  if (given(o.paperOption)) {
    std::unique_ptr<BMessage> saved(load_printer_defaults(o.name.c_str()));
    // The typed paper serves as the fallback, so saved defaults that hold no paper size compare
    // equal and cause no warning. The 0 for missing defaults is not used, because the next test
    // asks for saved first.
    const int32 savedPaper = saved ? saved->GetInt32(settings_key::kPaperSizeType, paperValue(o.paper)) : 0;
    if (saved && savedPaper != paperValue(o.paper))
      std::cerr << "ferljet: the saved print defaults still print on " << paperWords(savedPaper)
                << "; change them with ferljet page-setup " << ferljet::escaped(o.name) << ", or print with --paper "
                << ferljet::lowerWord(o.paper) << "\n";
  }
}

// The saved default file, written beside and renamed into place.
void writeDefaultPrinter(const std::string& name) {
  // An empty name means "no default" and removes the file; otherwise the name is stored as one
  // line.
  BPath settings;
  if (find_directory(B_COMMON_SETTINGS_DIRECTORY, &settings, true) != B_OK)
    ferljet::fail("cannot find the settings folder");
  const std::string target = std::string(settings.Path()) + "/default-printer";
  if (name.empty()) {
    // A file that is already absent is the wanted result, so ENOENT is not an error and clearing
    // twice works.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) ferljet::fail("cannot remove " + ferljet::quoted(target));
    return;
  }
  // The temporary file sits in the same folder, so the rename replaces the old file in one step
  // and a reader sees either the old name or the new one.
  const std::string temp = target + ".new";
  FILE* f = std::fopen(temp.c_str(), "w");
  const std::string line = name + "\n";
  bool ok = f != nullptr && std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // The close is checked as well, because buffered text may reach the disk only then and a full
  // disk would otherwise go unnoticed. The file is closed even if the write failed.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    ferljet::fail("cannot write " + ferljet::quoted(target));
  }
}

// Moves the printer into a new hidden folder by one rename and lets TScratchFolder delete it from
// there. If the rename fails, the printer and the default setting are both still as they were.
void removePrinter(const std::string& name) {
  const std::string folder = ferljet::existingPrinterFolder(name);
  // Moved aside first, so a printer is either whole or gone.
  const std::string printers = fs::path(folder).parent_path().string();
  std::string aside = printers + "/.removing-" + std::to_string(::getpid()) + "-XXXXXX";
  if (mkdtemp(aside.data()) == nullptr) ferljet::fail("cannot remove the printer " + ferljet::quoted(name));
  TScratchFolder scratch(aside);
  // The printer becomes a subfolder named "printer" of the new folder; both lie in the printers
  // folder, so this is a rename and not a copy.
  if (std::rename(folder.c_str(), (aside + "/printer").c_str()) != 0)
    ferljet::fail("cannot remove the printer " + ferljet::quoted(name) + ": " + strerror(errno));
  // Compares with the saved default, not with one named by the environment, since the file is all
  // that can be cleared here.
  if (ferljet::savedDefaultPrinter() == name) {
    writeDefaultPrinter("");
    std::cout << "Removed printer " << ferljet::quoted(name) << " (it was the default printer)\n";
    return;
  }
  std::cout << "Removed printer " << ferljet::quoted(name) << "\n";
}

// Three uses in order of precedence: --none clears the default even if a name was typed too, a
// name stores it, and neither shows the current one.
void defaultCommand(const std::string& name, bool clear) {
  if (clear) {
    writeDefaultPrinter("");
    std::cout << "No default printer now\n";
    return;
  }
  if (!name.empty()) {
    checkPrinterName(name);
    // Called for its check alone: it fails if there is no such printer, so the default cannot be
    // set to an unknown name.
    ferljet::existingPrinterFolder(name);
    writeDefaultPrinter(name);
    std::cout << "The default printer is now " << ferljet::quoted(name) << "\n";
    const char* env = std::getenv("PRINTER");
    // $LPDEST is looked at only when $PRINTER is unset or empty, and an empty value counts as
    // unset for both. With PRINTER=office and the new default "lab" the warning names office; if
    // they are equal there is nothing to warn about.
    if (env == nullptr || *env == '\0') env = std::getenv("LPDEST");
    if (env != nullptr && *env != '\0' && name != env)
      std::cerr << "ferljet: $PRINTER or $LPDEST (" << ferljet::quoted(env) << ") still takes precedence here\n";
    return;
  }
  std::string source;
  const std::string current = ferljet::defaultPrinter(&source);
  if (current.empty()) ferljet::fail("there is no default printer; choose one with ferljet printer default NAME");
  std::cout << ferljet::escaped(current) << "\n";
  // The origin goes to stderr, so a script reading stdout gets the name alone. Indexing an empty
  // string at 0 gives the zero character, so an unset source is fine.
  if (source[0] == '$') std::cerr << "ferljet: (from " << source << ")\n";
}

void listPrinters() {
  const std::vector<std::string> names = ferljet::printerNames();
  if (names.empty()) {
    std::cout << "No printers yet: ferljet printer add NAME --model MODEL --transport TRANSPORT "
                 "[--address ADDRESS]\n";
    return;
  }
  // Asked once, outside the loop, as it is the same for every row.
  const std::string defaultName = ferljet::defaultPrinter();
  for (const std::string& name : names) {
    BNode node(ferljet::printerFolder(name).c_str());
    if (node.InitCheck() != B_OK) continue;
    const std::string transport = readText(node, "transport");
    std::string model = readText(node, "Comments");
    // Columns are separated by tabs and the values are escaped, so the layout holds even for
    // attributes written by other programs.
    std::cout << ferljet::escaped(name) << "\t" << (model.empty() ? "(no model)" : ferljet::escaped(model)) << "\t"
              << ferljet::escaped(transport) << "\t"
              << ferljet::escaped(displayAddress(transport, readText(node, "transport_address")));
    if (name == defaultName) std::cout << "\t(default)";
    std::cout << "\n";
  }
}

// Spells a four-byte type code as its characters, highest byte first: 0x4C4F4E47 gives "LONG".
// Bytes outside printable ASCII become "?", so the result has four characters whatever the code.
std::string typeName(type_code type) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = char(type >> (24 - 8 * i));
    s[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// Every attribute of the printer's folder as "name type value", by name.
void showAttributes(const std::string& folder) {
  BNode node(folder.c_str());
  // The map puts the lines in order by raw attribute name, since the file system may hand the
  // names out in any order.
  std::map<std::string, std::string> lines;
  char attr[B_ATTR_NAME_LENGTH];
  while (node.GetNextAttrName(attr) == B_OK) {
    attr_info info;
    // Attributes above 4096 bytes, or ones whose details cannot be read, are left out; the limit
    // also bounds the buffer allocated below.
    if (node.GetAttrInfo(attr, &info) != B_OK || info.size < 0 || info.size > 4096) continue;
    std::string value(size_t(info.size), '\0');
    if (node.ReadAttr(attr, info.type, 0, value.data(), value.size()) != ssize_t(value.size())) continue;
    std::string shown;
    // The size is tested along with the type before the bytes are copied into a number. An int32
    // attribute that holds 8 bytes falls through to "<8 bytes>".
    if (info.type == B_INT32_TYPE && value.size() == 4) {
      int32 v;
      std::memcpy(&v, value.data(), 4);
      shown = std::to_string(v);
    } else if (info.type == B_POINT_TYPE && value.size() == 8) {
      // A point is two floats, printed with six decimals: 300 and 600 show as "300.000000
      // 600.000000".
      float xy[2];
      std::memcpy(xy, value.data(), 8);
      shown = std::to_string(xy[0]) + " " + std::to_string(xy[1]);
    } else if (info.type == B_ASCII_TYPE || info.type == B_STRING_TYPE) {
      // Going through c_str cuts at the first zero byte, so the terminator that writeText stores
      // does not appear in the output.
      shown = "\"" + ferljet::escaped(std::string(value.c_str())) + "\"";
    } else {
      shown = "<" + std::to_string(value.size()) + " bytes>";
    }
    lines[attr] = ferljet::escaped(attr) + " " + typeName(info.type) + " " + shown;
  }
  for (const auto& [key, line] : lines) std::cout << line << "\n";
}

// The printer in plain words: model, connection, paper, language and the
// defaults page-setup and print-setup saved.
void showPrinter(const std::string& name, bool attributes) {
  const std::string folder = ferljet::existingPrinterFolder(name);
  if (attributes) return showAttributes(folder);
  BNode node(folder.c_str());
  const std::string model = readText(node, "Comments");
  const std::string transport = readText(node, "transport");
  const std::string address = readText(node, "transport_address");
  std::cout << "Printer:     " << ferljet::escaped(name)
            << (ferljet::defaultPrinter() == name ? " (the default printer)" : "") << "\n";
  std::cout << "Model:       "
            << (model.empty() ? "none (give one with ferljet printer set NAME --model MODEL)" : ferljet::escaped(model))
            << "\n";
  std::cout << "Connection:  " << ferljet::escaped(transport) << ", "
            << ferljet::escaped(displayAddress(transport, address))
            << (address.empty() && !ferljet::defaultTransportAddress(transport).empty() ? " (the usual port)" : "")
            << "\n";
  // The fallbacks match what add uses for a letter-size, English printer, so a folder without
  // these attributes still gives a plain answer.
  std::cout << "Paper:       " << paperWords(readInt32(node, "paper size", eUSLetter)) << "\n";
  std::cout << "Language:    " << (readInt32(node, "UI Language", 0) == 1000 ? "German" : "English") << "\n";
  char why[256] = {};
  // Null means there are no usable saved defaults. The buffer starts out zeroed, so a reason is
  // printed only if the call put one there.
  std::unique_ptr<BMessage> saved(load_printer_defaults(name.c_str(), why, sizeof why));
  if (!saved) {
    std::cout << "Saved print defaults: none" << (why[0] ? std::string(" (") + why + ")" : std::string())
              << "; ferljet print uses Better quality, portrait, one copy\n";
    return;
  }
  const int32 quality = saved->GetInt32(settings_key::kQuality, eBetterQuality);
  std::cout << "Saved print defaults (ferljet page-setup / print-setup):\n";
  std::cout << "  Orientation:  "
            << (saved->GetInt32(settings_key::kOrientation, ePortrait) == eLandscape ? "landscape" : "portrait")
            << "\n";
  // FindInt32 serves to ask whether a paper size was saved; without one the line is dropped
  // instead of showing a made-up size.
  if (int32 p = 0; saved->FindInt32(settings_key::kPaperSizeType, &p) == B_OK)
    std::cout << "  Paper:        " << paperWords(saved->GetInt32(settings_key::kPaperSizeType, eUSLetter)) << "\n";
  std::cout << "  Quality:      "
            << (quality == eFasterQuality         ? "Faster"
                : quality == eFaxGrayScaleQuality ? "Grayscale"
                                                  : "Better")
            << "\n";
  std::cout << "  Copies:       " << saved->GetInt32(settings_key::kCopies, 1) << "\n";
  std::cout << "  Page order:   " << (saved->GetInt32(settings_key::kReverseOrder, 0) ? "reverse" : "first page first")
            << "\n";
  const bool duplex = saved->GetInt32(settings_key::kDuplexEngaged, 0) != 0;
  std::cout << "  Two-sided:    "
            << (duplex ? (saved->GetInt32(settings_key::kUseAutoDuplexer, 0) ? "yes, by the two-sided module"
                                                                             : "yes, turned by hand")
                       : "no")
            << "\n";
  if (saved->GetInt32(settings_key::kSafeMargins, 0)) std::cout << "  Safe margins: yes (0.7 inch top and bottom)\n";
  // With nothing saved the range is 0 to INT32_MAX and the line stays hidden, as page numbers
  // start at 1. 2 to INT32_MAX prints "2-", 3 to 5 prints "3-5", and a range that ends before it
  // starts is not shown.
  const int32 first = saved->GetInt32(settings_key::kFirstPage, 0);
  const int32 last = saved->GetInt32(settings_key::kLastPage, INT32_MAX);
  if (first >= 1 && first <= last)
    std::cout << "  Pages:        " << first << "-" << (last == INT32_MAX ? std::string() : std::to_string(last))
              << " for the next job only\n";
}

// Shared by add and set, which differ in their help texts and in --transport being required for
// add. The options are bound to the fields of o, so o must stay alive until parsing and the
// callback are done.
void addPrinterOptions(CLI::App* cmd, TPrinterOptions& o, bool adding) {
  o.modelOption = cmd->add_option("--model", o.model,
                                  adding ? "The model, as in `ferljet printer models` (letter case, a leading HP "
                                           "and the letters printers carry after the number do not matter); "
                                           "without it the add printer window asks (needs a display)"
                                         : "The model, as in `ferljet printer models`")
                      ->option_text("MODEL");
  o.transportOption = cmd->add_option("--transport", o.transport,
                                      "How the printer is reached: \"USB Port\", \"Parallel Port\", \"Serial Port\", "
                                      "\"Network Port\", \"Print To File\" or \"Preview\" (letter case does not "
                                      "matter)")
                          ->option_text("TRANSPORT");
  if (adding) o.transportOption->required();
  o.addressOption = cmd->add_option("--address", o.address,
                                    "Where: a device (/dev/usb/lp0), host[:port] for Network Port, a file or "
                                    "folder/ for Print To File, a folder for Preview")
                        ->option_text("ADDRESS");
  // The check ignores letter case, and paperValue lowers the word again when it is used, so "A4"
  // and "a4" give the same size.
  o.paperOption = cmd->add_option("--paper", o.paper, "Default paper size: letter or a4")
                      ->option_text("PAPER")
                      ->check(CLI::IsMember({"letter", "a4"}, CLI::ignore_case));
  o.languageOption =
      cmd->add_option("--language", o.language,
                      adding ? "Language of the driver's messages and windows: english or german (default: "
                               "from $LANG)"
                             : "Language of the driver's messages and windows: english or german")
          ->option_text("LANGUAGE")
          ->check(CLI::IsMember({"english", "german", "en", "de"}, CLI::ignore_case));
}

}  // namespace

// Builds the command tree only; the work happens in the callbacks, which CLI11 runs while it
// parses the command line.
void register_printer_commands(CLI::App& app) {
  CLI::App* printer = app.add_subcommand("printer", "Add, change, remove and list printers; choose the default");
  printer->require_subcommand(1);

  // The options live in shared pointers that the callbacks copy, because this function has
  // returned by the time parsing fills and reads them. Add and set each get their own, so neither
  // sees the other's option pointers.
  auto addOptions = std::make_shared<TPrinterOptions>();
  CLI::App* add = printer->add_subcommand("add", "Add a printer (without --model the add printer window asks "
                                                 "for the model, paper and language)");
  add->add_option("NAME", addOptions->name, "The printer's name")->required();
  addPrinterOptions(add, *addOptions, true);
  add->callback([addOptions] { addPrinter(*addOptions); });

  auto setOptions = std::make_shared<TPrinterOptions>();
  CLI::App* set = printer->add_subcommand("set", "Change a printer's model, connection, paper or language");
  set->add_option("NAME", setOptions->name, "The printer's name")->required();
  addPrinterOptions(set, *setOptions, false);
  set->callback([setOptions] { setPrinter(*setOptions); });

  auto removeName = std::make_shared<std::string>();
  CLI::App* remove = printer->add_subcommand("remove", "Remove a printer and its saved defaults");
  remove->add_option("NAME", *removeName, "The printer's name")->required();
  remove->callback([removeName] { removePrinter(*removeName); });

  auto defaultName = std::make_shared<std::string>();
  auto clearDefault = std::make_shared<bool>(false);
  CLI::App* def = printer->add_subcommand(
      "default", "Choose the printer used when none is named (without NAME: show it); $PRINTER, then "
                 "$LPDEST, go before it");
  // Not required, unlike in the other commands: leaving it out is how the current default is asked
  // for.
  def->add_option("NAME", *defaultName, "The printer's name");
  def->add_flag("--none", *clearDefault, "Have no default printer");
  def->callback([defaultName, clearDefault] { defaultCommand(*defaultName, *clearDefault); });

  CLI::App* list = printer->add_subcommand(
      "list", "List the printers: name, model, transport, address (the default printer is marked)");
  list->callback(listPrinters);

  CLI::App* models = printer->add_subcommand("models", "List the printer models, by series");
  models->callback(listModels);

  auto showName = std::make_shared<std::string>();
  auto showRaw = std::make_shared<bool>(false);
  CLI::App* show =
      printer->add_subcommand("show", "Show a printer: model, connection, paper, language and saved print defaults");
  show->add_option("NAME", *showName, "The printer's name")->required();
  show->add_flag("--attributes", *showRaw, "Show the stored attributes as they are: name, type, value");
  show->callback([showName, showRaw] { showPrinter(*showName, *showRaw); });
}
