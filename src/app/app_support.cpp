// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/app_support.h"

#include <dlfcn.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "imaging/model_rules.h"
#include "platform/alert.h"
#include "platform/storage.h"

namespace ferljet {

namespace {

// Length of the well-formed UTF-8 sequence at text[i] that is safe to show
// as it is (no C1 control, overlong form or surrogate); 0 when there is none.
size_t printableSequence(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // Turns away ASCII, stray continuation bytes, the leads C0 and C1 that could only start overlong
  // forms, and leads beyond F4. ASCII gets 0 as well because escapeText deals with it itself.
  if (c < 0xC2 || c > 0xF4) return 0;
  const size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is not well formed. This check also keeps the reads
  // of the following bytes in range.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  const unsigned char next = static_cast<unsigned char>(text[i + 1]);
  // The second byte settles what the lead leaves open: C2 with 80 to 9F is a C1 control, E0 below
  // A0 and F0 below 90 are overlong, ED above 9F is a surrogate, and F4 above 8F lies past
  // U+10FFFF. So E2 82 AC returns 3, while ED A0 80 returns 0.
  if ((c == 0xC2 && next < 0xA0) || (c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) ||
      (c == 0xF0 && next < 0x90) || (c == 0xF4 && next > 0x8F))
    return 0;
  return length;
}

std::string escapeText(const std::string& text, bool quotes) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (const size_t n = printableSequence(text, i); n > 0) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    // Only quoted text escapes backslashes and apostrophes. fail passes its whole message through
    // with quotes off, so parts already made by quoted are not escaped twice: a newline shown as
    // \n stays \n.
    if (c == '\\' && quotes) {
      out += "\\\\";
    } else if (c == '\'' && quotes) {
      out += "\\'";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      // A byte that starts no valid sequence is escaped alone and the loop moves on by one, so ED
      // A0 80 comes out as \xED\xA0\x80.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    ++i;
  }
  return out;
}

std::string settingsFolder() {
  BPath settings;
  // Callers take the empty string to mean that there is no settings folder, and carry on without
  // an error.
  if (find_directory(B_COMMON_SETTINGS_DIRECTORY, &settings) != B_OK) return "";
  return settings.Path();
}

}  // namespace

// Leaves by throwing, with the exit code inside the exception. Callers rely on control not coming
// back: printerFolder would otherwise go on to use a path that was not set.
void fail(const std::string& message, int code) {
  end_console_progress_line();
  std::cerr << "ferljet: " << escapeText(message, false) << std::endl;
  throw CLI::RuntimeError(code);
}

void usageError(const std::string& message) { fail(message, kExitUsage); }

std::string quoted(const std::string& text) { return "'" + escapeText(text, true) + "'"; }

std::string escaped(const std::string& text) { return escapeText(text, false); }

std::vector<std::string> closeMatches(const std::string& word, const std::vector<std::string>& candidates,
                                      size_t most) {
  // Close: at most a third of the word's letters wrong (at least one), or
  // the word is the start of the candidate.
  const size_t limit = std::max<size_t>(1, word.size() / 3);
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& c : candidates) {
    size_t d = nameDistance(word, c);
    const bool prefix = word.size() >= 2 && c.size() > word.size() && nameDistance(word, c.substr(0, word.size())) == 0;
    // A prefix counts as one error at most, however much of the candidate is left: "Desk" has a
    // limit of 1 and still finds "DeskJet 970". The two-letter minimum keeps a single letter from
    // matching every name it starts.
    if (prefix) d = std::min(d, size_t(1));
    if (d <= limit) found.emplace_back(d, c);
  }
  // Stable, so equally close names keep the order of the candidates.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [d, c] : found) {
    // The limit is tested against the names already kept, so a repeated candidate does not use up
    // a place.
    if (out.size() == most) break;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::string didYouMean(const std::vector<std::string>& suggestions) {
  if (suggestions.empty()) return "";
  std::string text = " (did you mean ";
  for (size_t i = 0; i < suggestions.size(); ++i) {
    // The last pair is joined with "or" and earlier ones with commas: 'a', 'b' or 'c'.
    if (i > 0) text += i + 1 == suggestions.size() ? " or " : ", ";
    text += quoted(suggestions[i]);
  }
  return text + "?)";
}

std::string printerFolder(const std::string& printerName) {
  BPath path;
  if (!is_plain_file_name(printerName) || printer_settings_path(printerName, &path) != B_OK)
    fail(quoted(printerName) + " is not a usable printer name (no slash, no leading dot, not empty)");
  return path.Path();
}

std::vector<std::string> printerNames() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  const std::string settings = settingsFolder();
  if (settings.empty()) return names;
  std::error_code ec;
  const fs::path folder = fs::path(settings) / "printers";
  // If the folder cannot be opened, ec is set and the loop runs zero times; the error is judged
  // after it.
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // Separate from ec, which the check of an entry would otherwise overwrite.
    std::error_code dirError;
    if (e.is_directory(dirError) && is_plain_file_name(name)) names.push_back(name);
  }
  // No folder yet is no printers yet; a folder that cannot be read is not.
  if (ec && ec != std::errc::no_such_file_or_directory)
    fail("cannot read the printers' folder " + quoted(folder.string()) + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

std::string existingPrinterFolder(const std::string& printerName) {
  std::string folder = printerFolder(printerName);
  BNode node(folder.c_str());
  if (node.InitCheck() == B_OK && node.IsDirectory()) {
    attr_info info;
    // Only damaged attributes stop here. Any other result, a missing "Printer Name" included,
    // still returns the folder.
    if (node.GetAttrInfo("Printer Name", &info) == B_BAD_DATA)
      fail("the attributes of printer " + quoted(printerName) + " are damaged (" +
           quoted(folder + "/" + kAttrTextFile) +
           "): mend the line that is wrong, or remove the printer and add it again");
    return folder;
  }
  const std::vector<std::string> names = printerNames();
  if (names.empty())
    fail("there is no printer named " + quoted(printerName) +
         "; there are no printers yet: ferljet printer add NAME --model MODEL --transport TRANSPORT");
  fail("there is no printer named " + quoted(printerName) + didYouMean(closeMatches(printerName, names)) +
       "; ferljet printer list shows the printers");
}

std::string savedDefaultPrinter() {
  const std::string settings = settingsFolder();
  if (settings.empty()) return "";
  std::ifstream in(settings + "/default-printer");
  std::string name;
  // Only the first line counts; a missing or empty file gives "", the same as no default.
  if (!in || !std::getline(in, name)) return "";
  return name;
}

// PRINTER wins over LPDEST, and both over the saved default; a variable set to nothing counts as
// unset. The name is not checked against the existing printers. source may be null, and is set to
// "" when no name is found.
std::string defaultPrinter(std::string* source) {
  for (const char* variable : {"PRINTER", "LPDEST"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      if (source) *source = std::string("$") + variable;
      return value;
    }
  }
  std::string name = savedDefaultPrinter();
  if (source) *source = name.empty() ? "" : "ferljet printer default";
  return name;
}

std::string driverPath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) fail("cannot find the ferljet program's own folder");
  // readlink does not terminate its result, which is why one byte of the buffer was held back.
  exe[n] = '\0';
  std::string dir(exe);
  dir.erase(dir.rfind('/'));
  // The build tree keeps it beside the program; an install keeps it in the
  // private library folder, found from the program's folder.
  for (const std::string& candidate : {dir + "/libferljet.so", dir + "/" FERLJET_DRIVER_RELPATH}) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  fail("the driver file libferljet.so is neither beside " + dir + " nor in " + dir + "/" FERLJET_DRIVER_RELPATH);
}

namespace {

// F is deduced from the slot, so the symbol is cast to exactly the type of the field it fills.
template <typename F>
void lookUp(void* image, const char* name, F* slot) {
  void* symbol = dlsym(image, name);
  if (symbol == nullptr) fail(std::string("the driver file has no entry point ") + name);
  *slot = reinterpret_cast<F>(symbol);
}

}  // namespace

const DriverEntryPoints& loadDriver() {
  static DriverEntryPoints entries;
  static bool loaded = false;
  if (loaded) return entries;
  const std::string path = driverPath();
  // RTLD_NOW resolves the library's functions here, so an unresolved one is reported at once and
  // not at its first call. The handle is never closed, which keeps the entry points valid until
  // the program ends.
  void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (image == nullptr) fail("cannot load the driver file " + path + ": " + dlerror());
  lookUp(image, "take_job", &entries.take_job);
  lookUp(image, "config_page", &entries.config_page);
  lookUp(image, "config_job", &entries.config_job);
  lookUp(image, "add_printer", &entries.add_printer);
  lookUp(image, "default_settings", &entries.default_settings);
  if (dlsym(image, "FerlJet20MagicCookie") == nullptr) fail("the driver file has no FerlJet20MagicCookie marker");
  // Set last: when a lookup fails and throws, a later call starts over and does not return a
  // half-filled table.
  loaded = true;
  return entries;
}

}  // namespace ferljet
