// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/cli_words.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/app_support.h"
#include "platform/storage.h"

namespace ferljet {

namespace {

// Turns the words a user types for printing into checked values, and refuses the rest with a
// sentence that says what to write instead. The parsers report a refusal by their result and fill
// `why`; what they produced counts only after success. splitLpOptions cuts -o texts into the words
// parseLpOption takes, and a page list found there is still raw text for parsePageSelection. The
// address functions compare transport names exactly, so a typed name goes through
// matchTransportName first. Comparisons that ignore letter case use this helper, whose cast
// matters because tolower is undefined for negative char values.
std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The help as a user reads it: "-n, --copies N   Number of copies".
class TFerljetFormatter : public CLI::Formatter {
 public:
  // Puts all short names before the long ones. The separator carries the dashes, so the first name
  // gets only "-" or "--" and later ones a comma too; an option with just a long name starts with
  // "--". A positional has no dashes and keeps its plain name.
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    if (positional) return opt->get_name(true, false);
    std::string names;
    for (const std::string& s : opt->get_snames()) names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    return names;
  }
  // Shows only the text set on the option itself, with a space to part it from the names. The base
  // class is not called, which is what keeps its type names and markers out of the help.
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    return "";
  }
  // Builds a positional's word for the usage line. The "..." goes on before the brackets, so an
  // optional FILE that repeats reads [FILE...] and a required one reads FILE... without brackets.
  std::string make_option_usage(const CLI::Option* opt) const override {
    std::string name = opt->get_name(true, false);
    if (opt->get_expected_max() > 1) name += "...";
    return opt->get_required() ? name : "[" + name + "]";
  }
};

// Accepts plain decimal digits: no sign, space or point, and not the empty string. At most 9
// digits are taken, so the largest value is 999999999, which fits an int and keeps atoi from
// overflowing. Leading zeros pass ("007" is 7). `value` is written only on success.
bool parseNumber(const std::string& text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::atoi(text.c_str());
  return true;
}

// One accepted value of an -o option. `text` is compared with input already put in lower case, so
// it must be written in lower case here; `meaning` only explains the value in a refusal.
struct TLpValue {
  const char* text;
  const char* meaning;
};

// stat follows symbolic links, so a link to a device counts as the device. A path that does not
// exist or cannot be examined gives false, which is why the caller tests for existence separately.
bool isCharacterDevice(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The nearest folder of `path` (itself or a parent) that exists.
std::filesystem::path existingAncestor(std::filesystem::path path) {
  std::error_code ec;
  while (!path.empty() && !std::filesystem::exists(path, ec)) {
    // The root is its own parent, so without this the loop would not end when even the root cannot
    // be found.
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path;
}

// An absolute, normalised path; a relative one counts from the current folder.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // The clean-up works on the text alone: "a/../b" becomes "b" without looking at the disk, so the
  // path need not exist, and symbolic links are not resolved. If the current folder cannot be
  // read, the path comes back as it was typed.
  return ec ? path : p.lexically_normal().string();
}

bool hasControlBytes(const std::string& text) {
  for (char c : text) {
    // With a signed char, bytes from 0x80 up would be negative and pass for control characters;
    // the cast lets UTF-8 names through.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Network Port's forms: host, host:port, [v6-address]:port.
bool checkNetworkAddress(const std::string& address, std::string* why) {
  // Checks the characters and the length only; nothing is looked up. A leading dash is refused
  // even though dashes are allowed further on, and a colon counts as part of the host only inside
  // brackets.
  auto hostOk = [](const std::string& host, bool bracketed) {
    if (host.empty() || host.size() > 253 || host[0] == '-') return false;
    for (char c : host) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (bracketed && c == ':')))
        return false;
    }
    return true;
  };
  std::string host = address;
  std::string port;
  bool bracketed = false;
  // Brackets are handled first because the colons between them belong to the address.
  // "[2001:db8::1]:9100" gives the host "2001:db8::1" and, from the rest ":9100", the port "9100".
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos) {
      *why = "the address " + ferljet::quoted(address) + " has no closing ']' (write [v6-address]:port)";
      return false;
    }
    bracketed = true;
    host = address.substr(1, close - 1);
    const std::string rest = address.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      *why = "the address " + ferljet::quoted(address) + " has text after ']' (write [v6-address]:port)";
      return false;
    }
    if (!rest.empty()) port = rest.substr(1);
  } else if (const size_t colon = address.find(':'); colon != std::string::npos) {
    // One colon parts host and port, a second one makes the split ambiguous, so both outcomes
    // below refuse. "2001:db8::1" holds only hex digits and colons and gets the advice about
    // brackets; "printer:9100:1" has other letters and gets the list of forms.
    if (address.find(':', colon + 1) != std::string::npos) {
      // Two colons: an IPv6 address without its brackets, or a mistyped port.
      if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
        *why = ferljet::quoted(address) + " is not host, host:port or [v6-address]:port";
        return false;
      }
      *why = "an IPv6 address goes in brackets: [" + escaped(address) + "]:9100";
      return false;
    }
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  if (!hostOk(host, bracketed)) {
    *why = ferljet::quoted(host) + " is not a host name or address (letters, digits, dots and dashes; "
                                   "write host, host:port or [v6-address]:port)";
    return false;
  }
  int value = 0;
  // Asks whether a colon was typed, not whether the port has text, so "host:" is refused for its
  // empty port while "host" passes without one.
  if (address.find(':') != std::string::npos && !bracketed) {
    if (!parseNumber(port, &value) || value < 1 || value > 65535) {
      *why = "the port " + ferljet::quoted(port) + " is not a number from 1 to 65535 (raw printing is usually 9100)";
      return false;
    }
  } else if (bracketed && !port.empty() && (!parseNumber(port, &value) || value < 1 || value > 65535)) {
    *why = "the port " + ferljet::quoted(port) + " is not a number from 1 to 65535 (raw printing is usually 9100)";
    return false;
  }
  return true;
}

}  // namespace

std::string lowerWord(std::string text) { return lower(std::move(text)); }

// CLI11 hands an app's formatter to a subcommand when that subcommand is added, so this has to be
// called before the subcommands are made.
void useFerljetHelpFormat(CLI::App& app) { app.formatter(std::make_shared<TFerljetFormatter>()); }

// --- pages ---

bool TPageSelection::contains(int page) const {
  // No ranges stands for every page, not for none. The same holds for all(), first() and last().
  if (ranges.empty()) return true;
  for (const auto& [from, to] : ranges) {
    if (page >= from && page <= to) return true;
  }
  return false;
}

// Reads the list into a local vector first and merges it into `pages` at the end. `pages` is
// cleared at the start, and a cleared selection means every page, so a caller must not use it
// after a false result.
bool parsePageSelection(const std::string& text, TPageSelection* pages, std::string* why) {
  pages->ranges.clear();
  const std::string expected = " (write pages as 3, 1-4, 5- or lists such as 1,3,5-7; all for every page)";
  if (lower(text) == "all") return true;
  if (text.empty()) {
    *why = "no pages given" + expected;
    return false;
  }
  std::vector<std::pair<int, int>> ranges;
  size_t start = 0;
  // The comparison is <= so that a trailing comma still yields a last, empty part: "1," has size
  // 2, the second round starts at 2, and the empty part is refused like the gap in "1,,3". After
  // the last part, start is size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string part = text.substr(start, comma - start);
    const size_t dash = part.find('-');
    int from = 0;
    int to = 0;
    bool ok;
    if (dash == std::string::npos) {
      ok = parseNumber(part, &from);
      to = from;
    } else {
      // The text before the first dash must be a number, so "-3" fails here. Any further dash
      // lands in `end`, where parseNumber refuses it, as in "1-2-3".
      ok = parseNumber(part.substr(0, dash), &from);
      const std::string end = part.substr(dash + 1);
      // "5-" is an open range. INT_MAX cannot be typed as a page, because parseNumber stops at 9
      // digits, so it can serve as the mark for "no end".
      if (end.empty()) to = INT_MAX;
      else ok = ok && parseNumber(end, &to);
    }
    if (!ok) {
      *why = ferljet::quoted(part) + " is not a page or a range of pages" + expected;
      return false;
    }
    if (from < 1) {
      *why = "pages are counted from 1, not " + std::to_string(from) + expected;
      return false;
    }
    if (to < from) {
      *why = "the range " + ferljet::quoted(part) + " runs backwards" + expected;
      return false;
    }
    ranges.emplace_back(from, to);
    start = comma + 1;
  }
  // Sorting by first page lets one pass merge everything, since a range can then only touch the
  // last one kept.
  std::sort(ranges.begin(), ranges.end());
  for (const auto& r : ranges) {
    // The + 1 also joins neighbours: 1, 2, 3 become 1-3. INT_MAX is tested first because adding 1
    // to it would overflow. For "4-,1-2,9" the sorted ranges are 1-2, 4- and 9; 4 is above 2 + 1
    // and starts a new range, and 9 disappears into the open one, leaving "1-2,4-".
    if (!pages->ranges.empty() &&
        (pages->ranges.back().second == INT_MAX || r.first <= pages->ranges.back().second + 1)) {
      // max is needed because a later range can end earlier: 1-9 followed by 2-3 must stay 1-9.
      pages->ranges.back().second = std::max(pages->ranges.back().second, r.second);
    } else {
      pages->ranges.push_back(r);
    }
  }
  return true;
}

// Writes the merged form, not what was typed: "5-7,1,3" comes out as "1,3,5-7". The result can be
// read back by parsePageSelection to the same ranges.
std::string pageSelectionText(const TPageSelection& pages) {
  if (pages.all()) return "all";
  std::string text;
  for (const auto& [from, to] : pages.ranges) {
    if (!text.empty()) text += ",";
    text += std::to_string(from);
    if (to == INT_MAX) text += "-";
    else if (to != from) text += "-" + std::to_string(to);
  }
  return text;
}

// --- lp's -o options ---

namespace {

// An -o option and the values it takes. page-ranges also has an empty list although it needs a
// value, so the code that uses the table treats it by name.
struct TLpName {
  const char* name;
  std::vector<TLpValue> values;  // empty: an option without a value
};

// The table is built once and lives until the program ends, so parseLpOption can keep pointers
// into it. Its order is the order shown to users. A new row also needs a line in parseLpOption
// that sets a field: a row with values would otherwise be accepted without effect, and one without
// values would count as fit-to-page.
const std::vector<TLpName>& lpNames() {
  static const std::vector<TLpName> names = {
      {"media",
       {{"letter", "US Letter"}, {"na_letter_8.5x11in", "US Letter"}, {"a4", "A4"}, {"iso_a4_210x297mm", "A4"}}},
      {"sides", {{"one-sided", "one-sided"}, {"two-sided-long-edge", "two-sided"}}},
      {"print-quality", {{"3", "draft: Faster"}, {"4", "normal: Better"}, {"5", "high: Better"}}},
      {"orientation-requested", {{"3", "portrait"}, {"4", "landscape"}}},
      {"outputorder", {{"normal", "first page first"}, {"reverse", "last page first"}}},
      {"fit-to-page", {}},
      {"landscape", {}},    // lp's short way of orientation-requested=4
      {"page-ranges", {}},  // a page list, as -P takes it
  };
  return names;
}

}  // namespace

// Joins the table into one line, with "|" between the values:
// "sides=one-sided|two-sided-long-edge, ..., fit-to-page, landscape, page-ranges=PAGES".
std::string knownLpOptions() {
  std::string text;
  for (const TLpName& n : lpNames()) {
    if (!text.empty()) text += ", ";
    text += n.name;
    if (std::string(n.name) == "page-ranges") text += "=PAGES";
    if (n.values.empty()) continue;
    text += "=";
    for (size_t i = 0; i < n.values.size(); ++i) text += std::string(i ? "|" : "") + n.values[i].text;
  }
  return text;
}

std::vector<std::string> splitLpOptions(const std::vector<std::string>& given) {
  std::vector<std::string> words;
  for (const std::string& text : given) {
    // A blank text has no words and would vanish without a message. Passed on whole, it reaches
    // parseLpOption, which refuses it as an unknown option.
    if (text.find_first_not_of(" \t") == std::string::npos) {
      words.push_back(text);  // refused as it is
      continue;
    }
    size_t at = 0;
    while (at < text.size()) {
      const size_t start = text.find_first_not_of(" \t", at);
      if (start == std::string::npos) break;
      // Without a blank after the word, find_first_of gives npos, and min turns that into the end
      // of the text. In "media=a4 sides=one-sided" the first word runs from 0 to 8 and the search
      // goes on at 8.
      const size_t end = std::min(text.find_first_of(" \t", start), text.size());
      words.push_back(text.substr(start, end - start));
      at = end;
    }
  }
  return words;
}

// Looks the name up in the table, then treats three kinds in turn: the page list, options without
// a value, and options with a fixed set of values. `option` is reset at the start, so each call
// describes one option only and the caller has to combine several.
bool parseLpOption(const std::string& text, TLpOption* option, std::string* why) {
  *option = TLpOption{};
  const size_t equals = text.find('=');
  // Without "=", substr gets npos as its length and takes the whole text as the name.
  const std::string name = lower(text.substr(0, equals));
  const std::string value = equals == std::string::npos ? "" : lower(text.substr(equals + 1));
  const TLpName* known = nullptr;
  std::vector<std::string> names;
  for (const TLpName& n : lpNames()) {
    names.push_back(n.name);
    if (name == n.name) known = &n;
  }
  if (known == nullptr) {
    *why = "-o " + ferljet::quoted(text) + ": unknown option" + didYouMean(closeMatches(name, names)) +
           "; the known ones are " + knownLpOptions();
    return false;
  }
  // Must come before the test for an empty value list below, which would otherwise refuse the
  // pages with "takes no value".
  if (name == "page-ranges") {
    if (value.empty()) {
      *why = "-o page-ranges needs the pages, as -P takes them (1,3,5-7)";
      return false;
    }
    // Taken from `text` rather than the lowered `value`, to keep the pages as typed. They are not
    // checked here. `equals` is a real position at this point, since a value that is not empty
    // needs one.
    option->pages = text.substr(equals + 1);
    return true;
  }
  if (known->values.empty()) {
    // "landscape=true" is allowed as another spelling of "landscape". "landscape=no" is refused,
    // and so is "landscape=" with nothing after it.
    if (equals != std::string::npos && value != "true") {
      *why = "-o " + std::string(known->name) + " takes no value";
      return false;
    }
    if (name == "landscape") option->landscape = true;
    else option->fitToPage = true;
    return true;
  }
  const TLpValue* chosen = nullptr;
  std::string choices;
  for (const TLpValue& v : known->values) {
    choices += std::string(choices.empty() ? "" : ", ") + v.text + " (" + v.meaning + ")";
    if (value == v.text) chosen = &v;
  }
  // An option typed without its value, such as "media", arrives here with an empty value and gets
  // the list of choices.
  if (chosen == nullptr) {
    *why = "-o " + ferljet::quoted(text) + ": " + std::string(known->name) + " is one of " + choices;
    return false;
  }
  // The several spellings of one setting fall together here: both letter names give "letter", and
  // print-quality 4 and 5 both give "better". Each line sets only its own field, so the others
  // stay unset and differ from an explicit false.
  const std::string v = chosen->text;
  if (name == "media") option->paper = (v == "letter" || v == "na_letter_8.5x11in") ? "letter" : "a4";
  if (name == "sides") option->twoSided = v != "one-sided";
  if (name == "print-quality") option->quality = v == "3" ? "faster" : "better";
  if (name == "orientation-requested") option->landscape = v == "4";
  if (name == "outputorder") option->reverse = v == "reverse";
  return true;
}

// --- transports ---

std::vector<std::string> installedTransports() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  // A name found in both folders is listed once. The sort at the end decides the order, not the
  // folder a name came from.
  for (directory_which which : {B_BEOS_ADDONS_DIRECTORY, B_USER_ADDONS_DIRECTORY}) {
    BPath dir;
    if (find_directory(which, &dir) != B_OK || dir.Append("Print/transport") != B_OK) continue;
    std::error_code ec;
    // With the error code given, a folder that is missing or cannot be opened yields no entries
    // instead of an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.Path(), ec)) {
      const std::string name = e.path().filename().string();
      std::error_code fileError;
      if (!e.is_regular_file(fileError) || !is_plain_file_name(name)) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Only a full name, apart from letter case, is accepted. A part such as "usb" is still refused,
// but the refusal names the transport it probably meant. The return value is the installed
// spelling, which the address functions need.
std::optional<std::string> matchTransportName(const std::string& typed, const std::vector<std::string>& installed,
                                              std::string* why) {
  for (const std::string& name : installed) {
    if (lower(name) == lower(typed)) return name;
  }
  // "network", "usb", "file": the one installed name that starts with the word.
  std::vector<std::string> starts;
  for (const std::string& name : installed) {
    const std::string l = lower(name);
    // Matches the start of the name or of a later word in it, so "file" finds "Print To File". An
    // empty word is left out because it would match every name.
    if (!typed.empty() && (l.rfind(lower(typed), 0) == 0 || l.find(" " + lower(typed)) != std::string::npos))
      starts.push_back(name);
  }
  std::vector<std::string> close = closeMatches(typed, installed);
  for (const std::string& s : starts) {
    // closeMatches goes by likeness and may miss a short word for a long name. Names found by
    // their words are put in front, unless they are suggested already.
    if (std::find(close.begin(), close.end(), s) == close.end()) close.insert(close.begin(), s);
  }
  std::string list;
  for (const std::string& name : installed) list += (list.empty() ? "\"" : ", \"") + name + "\"";
  *why = "there is no transport named " + ferljet::quoted(typed) + didYouMean(close) +
         (installed.empty() ? "; no transport add-ons are installed" : "; the installed ones are " + list);
  return std::nullopt;
}

// Compares the exact installed spelling; "usb port" would get "" like a transport that has no
// default.
std::string defaultTransportAddress(const std::string& transport) {
  if (transport == "Parallel Port") return "/dev/lp0";
  if (transport == "USB Port") return "/dev/usb/lp0";
  if (transport == "Serial Port") return "/dev/ttyS0";
  return "";
}

// Runs the checks common to all transports first, then those of the one named. Every refusal
// returns with `ok` still false and the reason in `why`. With `create` false nothing on disk
// changes.
TAddressCheck checkTransportAddress(const std::string& transport, const std::string& address, bool create) {
  namespace fs = std::filesystem;
  TAddressCheck r;
  r.stored = address;
  if (address.size() > 255) {
    r.why = "the address must be at most 255 bytes long";
    return r;
  }
  if (hasControlBytes(address)) {
    r.why = "the address must not hold control characters (line breaks, tabs, escapes)";
    return r;
  }
  const bool device = transport == "Parallel Port" || transport == "USB Port" || transport == "Serial Port";
  if (device) {
    // An empty address is accepted for the ports because they have a default device; it stays
    // empty in `stored`.
    if (address.empty()) {
      r.ok = true;
      return r;
    }
    if (address[0] != '/') {
      r.why = transport + " needs the device's absolute path, such as " + defaultTransportAddress(transport) +
              ", not " + ferljet::quoted(address);
      return r;
    }
    std::error_code ec;
    // Only something that exists and is no character device is refused. A missing path is accepted
    // with a note, since a device can appear once the printer is connected.
    if (fs::exists(address, ec) && !isCharacterDevice(address)) {
      r.why = ferljet::quoted(address) + " is not a character device; " + transport + " writes to a device such as " +
              defaultTransportAddress(transport);
      return r;
    }
    if (!fs::exists(address, ec))
      r.note = ferljet::quoted(address) + " does not exist now; connect the printer before printing";
    r.ok = true;
    return r;
  }
  if (transport == "Network Port") {
    if (address.empty()) {
      r.why = "Network Port needs the printer's address: --address host, host:port or [v6-address]:port "
              "(port 9100 when none is given)";
      return r;
    }
    r.ok = checkNetworkAddress(address, &r.why);
    return r;
  }
  const bool preview = transport == "Preview";
  if (preview || transport == "Print To File") {
    if (address.empty()) {
      r.why = preview ? "Preview needs a folder for its pages: --address FOLDER"
                      : "Print To File needs a file or folder: --address FILE, or --address FOLDER/ "
                        "for a new job-N.pcl per job";
      return r;
    }
    // Made absolute so that the stored address does not depend on the folder the command was run
    // from.
    r.stored = absolutePath(address);
    // A folder: Preview's always, Print To File's when it exists or the
    // address ends with a slash. Anything else is a file in a folder.
    std::error_code ec;
    const bool isFolder = fs::is_directory(r.stored, ec);
    const bool wantFolder = preview || isFolder || address.back() == '/';
    // For a file, the checks below concern the folder it goes into: /tmp/out.pcl is judged by
    // /tmp. For a folder they concern the folder itself.
    const fs::path folder = wantFolder ? fs::path(r.stored) : fs::path(r.stored).parent_path();
    if (!wantFolder && fs::exists(r.stored, ec)) {
      r.why = ferljet::quoted(r.stored) + " exists already, and Print To File never overwrites a file: give a new "
                                          "file name, or a folder for a new job-N.pcl per job";
      return r;
    }
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
      r.why = ferljet::quoted(folder.string()) + " is not a folder";
      return r;
    }
    if (!fs::exists(folder, ec)) {
      const fs::path ancestor = existingAncestor(folder);
      // Making an entry in a folder takes both write and search permission, so the nearest
      // existing folder is tested for both. This gives an answer even when `create` is false and
      // nothing is tried.
      if (!fs::is_directory(ancestor, ec) || ::access(ancestor.c_str(), W_OK | X_OK) != 0) {
        r.why = "the folder " + ferljet::quoted(folder.string()) + " does not exist and cannot be made in " +
                ferljet::quoted(ancestor.string());
        return r;
      }
      if (create && create_directory(folder.c_str(), 0755) != B_OK) {
        r.why = "cannot make the folder " + ferljet::quoted(folder.string());
        return r;
      }
      if (create) r.note = "made the folder " + ferljet::quoted(folder.string());
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      r.why = "the folder " + ferljet::quoted(folder.string()) + " is not writable";
      return r;
    }
    // Appends rather than assigns, because the note may already say that the folder was made.
    if (!preview && !wantFolder)
      r.note += std::string(r.note.empty() ? "" : "; ") + "Print To File writes " + ferljet::quoted(r.stored) +
                " once and never overwrites it; an address ending in / gives a new job-N.pcl per job";
    r.ok = true;
    return r;
  }
  // A transport not named above gets here with only the length and control character checks behind
  // it, and its address is stored as typed.
  r.ok = true;
  return r;
}

// --- the parser's refusals ---

namespace {

// "a,b,c" of the parser's "{a,b,c}" as a list.
std::vector<std::string> setMembers(const std::string& set) {
  // Cuts at commas and drops empty members, so an empty set gives an empty list.
  std::vector<std::string> members;
  size_t start = 0;
  while (start <= set.size()) {
    const size_t comma = set.find(',', start);
    const size_t end = comma == std::string::npos ? set.size() : comma;
    if (end > start) members.push_back(set.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return members;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Recognises the parser's messages by their wording, so it depends on that wording. The conversion
// message is tried first: it holds ": " too, and the split below would take "Could not convert"
// for an option's name. Anything not recognised comes back unchanged.
std::string parserErrorInWords(const std::string& text) {
  // "Could not convert: NAME = X": a value of the wrong kind (a word for a
  // number, a value on an on/off option).
  const std::string convert = "Could not convert: ";
  if (text.rfind(convert, 0) == 0 && text.find(" = ") != std::string::npos) {
    const size_t equals = text.find(" = ");
    return text.substr(convert.size(), equals - convert.size()) + ": " + quoted(text.substr(equals + 3)) +
           " is not a value it takes";
  }
  const size_t colon = text.find(": ");
  if (colon == std::string::npos || colon == 0) return text;
  const std::string name = text.substr(0, colon);
  const std::string rest = text.substr(colon + 2);
  // "N required TYPE missing": an option without its value.
  if (endsWith(rest, " missing") && rest.find(" required ") != std::string::npos &&
      std::isdigit(static_cast<unsigned char>(rest[0])))
    return name + " needs a value";
  // "At Most 1 required but received 2": an option given twice.
  if (rest.rfind("At Most ", 0) == 0 && rest.find(" required but received ") != std::string::npos)
    return name + " can be given only once";
  if (rest.rfind("At least ", 0) == 0 && rest.find(" required but received ") != std::string::npos)
    return name + " needs more values";
  if (rest == "too many inputs for a flag" || rest == "Should be true/false or a number")
    return name + " takes no value";
  // "Value X not in range A to B".
  if (rest.rfind("Value ", 0) == 0) {
    const size_t in = rest.rfind(" not in range ");
    // 14 is the length of " not in range ". In "Value 0 not in range 1 to 999" the text between
    // "Value " and that phrase is 0, and " to " splits the rest into 1 and 999.
    const size_t to = in == std::string::npos ? std::string::npos : rest.find(" to ", in + 14);
    if (in != std::string::npos && to != std::string::npos)
      return name + ": " + quoted(rest.substr(6, in - 6)) + " is not a number from " +
             rest.substr(in + 14, to - in - 14) + " to " + rest.substr(to + 4);
  }
  // "X not in {a,b,c}".
  const size_t in = rest.rfind(" not in {");
  if (in != std::string::npos && rest.back() == '}') {
    const std::string value = rest.substr(0, in);
    // 9 is the length of " not in {"; the count takes off one more for the closing brace, leaving
    // "a,b,c".
    const std::vector<std::string> members = setMembers(rest.substr(in + 9, rest.size() - in - 10));
    std::string list;
    for (size_t k = 0; k < members.size(); ++k)
      list += (k == 0 ? "" : k + 1 == members.size() ? " or " : ", ") + members[k];
    return name + ": " + quoted(value) + " is not one of " + list + didYouMean(closeMatches(value, members, 1));
  }
  return text;
}

// --- language ---

std::string languageFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as unset, and the next one is asked.
    if (value == nullptr || *value == '\0') continue;
    const std::string v = lower(value);
    // The character after "de" is checked so that a word such as "dense" does not count as German.
    if (v == "de" || v.rfind("de_", 0) == 0 || v.rfind("de.", 0) == 0 || v.rfind("de@", 0) == 0) return "german";
    // The first variable with a value decides alone: LC_MESSAGES=en_US wins over LANG=de_DE.
    return "english";
  }
  return "english";
}

}  // namespace ferljet
