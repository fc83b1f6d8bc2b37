// SPDX-License-Identifier: GPL-2.0-or-later
// The words of the ferljet command line: lp's option spellings (-o
// media=..., -P 1,3,5-7), transport names and addresses as a user types
// them, the language a new printer gets from the environment, and the help
// layout. Plain functions, so that tables of spellings test them directly.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace ferljet {

// Help without the parser's type names and markers: option names, the
// value's name (PRINTER, N, PAGES) and the description.
void useFerljetHelpFormat(CLI::App& app);

// ASCII letters in lower case.
std::string lowerWord(std::string text);

// --- pages ---

// Pages to print, counted across the documents: sorted, merged ranges of
// 1-based pages (an open range ends at INT_MAX); empty means all pages.
struct TPageSelection {
  std::vector<std::pair<int, int>> ranges;
  bool all() const { return ranges.empty(); }
  bool contains(int page) const;
  int first() const { return ranges.empty() ? 0 : ranges.front().first; }
  int last() const { return ranges.empty() ? INT_MAX : ranges.back().second; }
};

// "all", "N", "FROM-TO", "FROM-" and lists of them ("1,3,5-7"); false with
// the reason for anything else (0, a range that runs backwards, junk).
bool parsePageSelection(const std::string& text, TPageSelection* pages, std::string* why);
// "1,3,5-7" / "3-" / "all", as parsePageSelection reads it.
std::string pageSelectionText(const TPageSelection& pages);

// --- lp's -o options ---

// What one -o option sets; the other fields stay unset.
struct TLpOption {
  std::optional<std::string> paper;    // "letter", "a4"
  std::optional<bool> twoSided;        // sides=
  std::optional<std::string> quality;  // "faster", "better"
  std::optional<bool> landscape;
  std::optional<bool> reverse;
  bool fitToPage = false;
  std::optional<std::string> pages;  // page-ranges=, as -P takes them
};

// One -o NAME=VALUE (or -o fit-to-page); false with the reason, which for
// an unknown name lists the known ones.
bool parseLpOption(const std::string& text, TLpOption* option, std::string* why);
// lp takes several options in one -o, apart by spaces ("media=a4
// sides=one-sided"): each -o's words, in order.
std::vector<std::string> splitLpOptions(const std::vector<std::string>& given);
// The known -o options as shown in the help and in the refusal.
std::string knownLpOptions();

// --- transports ---

// The transport add-ons that are installed: the system's, then the user's.
std::vector<std::string> installedTransports();
// `typed` matched without regard to case against `installed`; the proper
// spelling, or nullopt with the reason (and close names).
std::optional<std::string> matchTransportName(const std::string& typed, const std::vector<std::string>& installed,
                                              std::string* why);
// The address the transport uses when the printer names none; "" when it
// needs one.
std::string defaultTransportAddress(const std::string& transport);

struct TAddressCheck {
  bool ok = false;
  std::string stored;  // what to store (a relative folder made absolute)
  std::string why;     // the reason when refused
  std::string note;    // something worth saying when accepted
};
// Checks the address for the transport: an absolute character-device path
// for the ports, host[:port] with a port 1-65535 for the network, a folder
// that exists or can be made for Print To File and Preview (made when
// `create`). Transports of other add-ons take any address.
TAddressCheck checkTransportAddress(const std::string& transport, const std::string& address, bool create);

// --- the parser's refusals ---

// What the command-line parser says about a value or a count, in the words
// of the rest of ferljet ("--copies: 'two' is not a number from 1 to 999",
// "--quality: 'best' is not one of better, faster, gray (did you mean
// 'better'?)", "--destination needs a value"); other text as it is.
std::string parserErrorInWords(const std::string& text);

// --- language ---

// The language of a new printer's texts from $LC_ALL, $LC_MESSAGES or
// $LANG (the first that is set): "german" for de / de_*, else "english".
std::string languageFromEnvironment();

}  // namespace ferljet
