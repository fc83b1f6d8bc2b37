// SPDX-License-Identifier: GPL-2.0-or-later
// Tables of what users type: page lists, lp's -o options, transport and
// model names, addresses, the language from the environment.
#include "app/cli_words.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_support.h"
#include "imaging/model_rules.h"

namespace {

using ferljet::TPageSelection;

// Checks the command-line helpers with tables of typed text and expected results, one loop per
// table, with the typed text in the failure message. Most refusals are checked by a fragment of
// the reason, so the rest of a sentence can change without breaking a row. Some tests touch state
// of the whole process: the address test makes real files and changes the current folder for a
// moment, and the language test sets environment variables. The parser test provokes real CLI11
// errors instead of copying their texts.
TEST(PageSelection, Spellings) {
  // In rows with ok false the last three fields are fillers; the loop moves on before it compares
  // them.
  struct TCase {
    const char* text;
    bool ok;
    const char* normal;  // pageSelectionText of the result
    int first;
    int last;
  };
  // Beyond plain forms, the rows cover sorting (5-7,1,3), overlap (1-3,2-6), neighbours (1,2,3),
  // an open range that swallows a later page (4-,1-2,9) and a duplicate (7,7). The refused ones
  // include an empty part, a missing start, a leading space and a number too long for parseNumber.
  const TCase cases[] = {
      {"all", true, "all", 0, INT_MAX},
      {"ALL", true, "all", 0, INT_MAX},
      {"3", true, "3", 3, 3},
      {"2-5", true, "2-5", 2, 5},
      {"3-", true, "3-", 3, INT_MAX},
      {"1,3,5-7", true, "1,3,5-7", 1, 7},
      {"5-7,1,3", true, "1,3,5-7", 1, 7},
      {"1-3,2-6", true, "1-6", 1, 6},
      {"1,2,3", true, "1-3", 1, 3},
      {"4-,1-2,9", true, "1-2,4-", 1, INT_MAX},
      {"7,7", true, "7", 7, 7},
      {"0", false, "", 0, 0},
      {"3-2", false, "", 0, 0},
      {"", false, "", 0, 0},
      {"1,,3", false, "", 0, 0},
      {"-3", false, "", 0, 0},
      {"a-b", false, "", 0, 0},
      {"1.5", false, "", 0, 0},
      {"99999999999", false, "", 0, 0},
      {" 3", false, "", 0, 0},
  };
  for (const TCase& c : cases) {
    TPageSelection pages;
    std::string why;
    EXPECT_EQ(ferljet::parsePageSelection(c.text, &pages, &why), c.ok) << c.text;
    if (!c.ok) {
      // Each refusal ends with the same help on how to write pages, and this sample list is part
      // of it.
      EXPECT_NE(why.find("1,3,5-7"), std::string::npos) << c.text << ": " << why;
      continue;
    }
    EXPECT_EQ(ferljet::pageSelectionText(pages), c.normal) << c.text;
    // first() is 0 and last() is INT_MAX when all pages are meant, as the "all" rows expect.
    EXPECT_EQ(pages.first(), c.first) << c.text;
    EXPECT_EQ(pages.last(), c.last) << c.text;
  }
  // A list with gaps and an open end: 2 and 4 fall between the ranges, and INT_MAX itself still
  // belongs to "5-".
  TPageSelection list;
  std::string why;
  ASSERT_TRUE(ferljet::parsePageSelection("1,3,5-", &list, &why));
  EXPECT_TRUE(list.contains(1));
  EXPECT_FALSE(list.contains(2));
  EXPECT_TRUE(list.contains(3));
  EXPECT_FALSE(list.contains(4));
  EXPECT_TRUE(list.contains(INT_MAX));
}

TEST(LpOptions, Spellings) {
  // Every field is listed, so a row also shows that an option leaves the others alone. For the
  // on/off fields -1 means unset and 0 means set to false, which is how "outputorder=normal"
  // differs from no outputorder.
  struct TCase {
    const char* text;
    bool ok;
    const char* paper;
    int twoSided;  // -1 unset
    const char* quality;
    int landscape;  // -1 unset
    int reverse;    // -1 unset
    bool fit;
  };
  // The rows include both spellings of each paper, mixed case, and values refused because the
  // table does not hold them, such as "media=legal". "page-ranges" and "media" are refused for
  // their missing value, "fit-to-page=no" for having one.
  const TCase cases[] = {
      {"media=letter", true, "letter", -1, nullptr, -1, -1, false},
      {"media=na_letter_8.5x11in", true, "letter", -1, nullptr, -1, -1, false},
      {"media=A4", true, "a4", -1, nullptr, -1, -1, false},
      {"media=iso_a4_210x297mm", true, "a4", -1, nullptr, -1, -1, false},
      {"sides=one-sided", true, nullptr, 0, nullptr, -1, -1, false},
      {"sides=two-sided-long-edge", true, nullptr, 1, nullptr, -1, -1, false},
      {"print-quality=3", true, nullptr, -1, "faster", -1, -1, false},
      {"print-quality=4", true, nullptr, -1, "better", -1, -1, false},
      {"print-quality=5", true, nullptr, -1, "better", -1, -1, false},
      {"orientation-requested=3", true, nullptr, -1, nullptr, 0, -1, false},
      {"orientation-requested=4", true, nullptr, -1, nullptr, 1, -1, false},
      {"outputorder=normal", true, nullptr, -1, nullptr, -1, 0, false},
      {"outputorder=reverse", true, nullptr, -1, nullptr, -1, 1, false},
      {"fit-to-page", true, nullptr, -1, nullptr, -1, -1, true},
      {"landscape", true, nullptr, -1, nullptr, 1, -1, false},
      {"Landscape=true", true, nullptr, -1, nullptr, 1, -1, false},
      {"landscape=no", false, nullptr, -1, nullptr, -1, -1, false},
      {"page-ranges", false, nullptr, -1, nullptr, -1, -1, false},
      {"media=legal", false, nullptr, -1, nullptr, -1, -1, false},
      {"sides=two-sided-short-edge", false, nullptr, -1, nullptr, -1, -1, false},
      {"print-quality=6", false, nullptr, -1, nullptr, -1, -1, false},
      {"orientation-requested=5", false, nullptr, -1, nullptr, -1, -1, false},
      {"fit-to-page=no", false, nullptr, -1, nullptr, -1, -1, false},
      {"media", false, nullptr, -1, nullptr, -1, -1, false},
  };
  for (const TCase& c : cases) {
    ferljet::TLpOption o;
    std::string why;
    // ASSERT ends the whole test at the first row that differs, so later rows are not reported
    // then.
    ASSERT_EQ(ferljet::parseLpOption(c.text, &o, &why), c.ok) << c.text << ": " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    // value_or turns an unset field into "", the same text that a nullptr in the row becomes, so
    // one comparison serves both.
    EXPECT_EQ(o.paper.value_or(""), c.paper ? c.paper : "") << c.text;
    EXPECT_EQ(o.twoSided ? int(*o.twoSided) : -1, c.twoSided) << c.text;
    EXPECT_EQ(o.quality.value_or(""), c.quality ? c.quality : "") << c.text;
    EXPECT_EQ(o.landscape ? int(*o.landscape) : -1, c.landscape) << c.text;
    EXPECT_EQ(o.reverse ? int(*o.reverse) : -1, c.reverse) << c.text;
    EXPECT_EQ(o.fitToPage, c.fit) << c.text;
  }
  // Several options in one -o, apart by spaces, as lp takes them.
  using Words = std::vector<std::string>;
  EXPECT_EQ(ferljet::splitLpOptions({"media=a4 sides=one-sided", "landscape"}),
            (Words{"media=a4", "sides=one-sided", "landscape"}));
  // Blanks at the ends and a tab followed by a space yield no empty words.
  EXPECT_EQ(ferljet::splitLpOptions({"  media=a4\t outputorder=reverse "}), (Words{"media=a4", "outputorder=reverse"}));
  // The comma does not split a word: it belongs to the page list.
  EXPECT_EQ(ferljet::splitLpOptions({"page-ranges=1,3"}), (Words{"page-ranges=1,3"}));
  EXPECT_EQ(ferljet::splitLpOptions({" "}), (Words{" "}));  // refused by the parser as it is
  // lp's page list goes to the page parser as it was typed.
  ferljet::TLpOption o;
  std::string why;
  ASSERT_TRUE(ferljet::parseLpOption("page-ranges=1,3,5-", &o, &why)) << why;
  // The open range is still there as text, which shows that parseLpOption neither reads nor
  // rewrites the pages.
  EXPECT_EQ(o.pages.value_or(""), "1,3,5-");
  // An unknown name lists the known ones and the close one.
  ASSERT_FALSE(ferljet::parseLpOption("meda=a4", &o, &why));
  // "meda" lacks one letter of "media", near enough for closeMatches to suggest it.
  EXPECT_NE(why.find("did you mean 'media'"), std::string::npos) << why;
  for (const char* known :
       {"media=", "sides=", "print-quality=", "orientation-requested=", "outputorder=", "fit-to-page"})
    EXPECT_NE(why.find(known), std::string::npos) << why;
}

TEST(TransportNames, MatchedWithoutCase) {
  // A fixed list stands in for installedTransports, so the result does not depend on the add-ons
  // of the machine that runs the test.
  const std::vector<std::string> installed = {"Network Port",  "Parallel Port", "Preview",
                                              "Print To File", "Serial Port",   "USB Port"};
  struct TCase {
    const char* typed;
    const char* expected;  // nullptr: refused
    const char* hint;      // in the refusal
  };
  // Three kinds of refusal: "Preveiw" is a slip of the keys, "usb" and "network" are the start of
  // a name and are suggested but not accepted, and "Fax" is close to nothing and is answered with
  // the installed names.
  const TCase cases[] = {
      {"preview", "Preview", nullptr},
      {"PREVIEW", "Preview", nullptr},
      {"print to file", "Print To File", nullptr},
      {"usb port", "USB Port", nullptr},
      {"Network Port", "Network Port", nullptr},
      {"Preveiw", nullptr, "'Preview'"},
      {"usb", nullptr, "'USB Port'"},
      {"network", nullptr, "'Network Port'"},
      {"Fax", nullptr, "the installed ones are"},
  };
  for (const TCase& c : cases) {
    std::string why;
    std::optional<std::string> got = ferljet::matchTransportName(c.typed, installed, &why);
    if (c.expected) {
      EXPECT_EQ(got.value_or("(refused)"), c.expected) << c.typed;
    } else {
      EXPECT_FALSE(got) << c.typed;
      // The quotes in the hints matter: suggestions stand in single quotes, while the list of
      // installed names uses double ones. So "'USB Port'" is found only if it was really
      // suggested.
      EXPECT_NE(why.find(c.hint), std::string::npos) << c.typed << ": " << why;
    }
  }
}

TEST(ModelNames, AsUsersTypeThem) {
  // A row with an expected name leaves `suggestion` unused. With both fields nullptr, the typed
  // name must give neither a match nor a suggestion.
  struct TCase {
    const char* typed;
    const char* expected;  // nullptr: no match
    const char* suggestion;
  };
  // Accepted rows differ from the model name by case, a maker's name in front, a suffix such as
  // Cxi, or missing spaces and dashes. A bare number, an unknown suffix ("970X") or a short form
  // ("dj 970") is only good for a suggestion.
  const TCase cases[] = {
      {"DeskJet 970", "DeskJet 970", nullptr},
      {"deskjet 970", "DeskJet 970", nullptr},
      {"HP DeskJet 970", "DeskJet 970", nullptr},
      {"hp deskjet 970cxi", "DeskJet 970", nullptr},
      {"DeskJet 970Cxi", "DeskJet 970", nullptr},
      {"DeskJet 970Cse", "DeskJet 970", nullptr},
      {"DeskJet 690C", "DeskJet 690", nullptr},
      {"DeskJet 895Cxi", "DeskJet 895", nullptr},
      {"Deskjet895", "DeskJet 895", nullptr},
      {"photosmart p1100", "PhotoSmart P1100", nullptr},
      {"HP PhotoSmart P1000", "PhotoSmart P1000", nullptr},
      {"Apollo P-2200", "P-2200", nullptr},
      {"p2150u", "P-2150U", nullptr},
      {"Apple CSW 6500", "Apple CSW 6500", nullptr},
      {"Apple Color StyleWriter 6500", "Apple CSW 6500", nullptr},
      {"DeskJet 990", nullptr, "DeskJet 970"},
      {"970", nullptr, "DeskJet 970"},
      {"DeskJet 970X", nullptr, "DeskJet 970"},
      {"DesJet 840", nullptr, "DeskJet 840"},
      {"P-2150", nullptr, "P-2150U"},
      {"dj 970", nullptr, "DeskJet 970"},
      {"DJ970Cxi", nullptr, "DeskJet 970"},
      {"ps p1100", nullptr, "PhotoSmart P1100"},
      {"LaserJet 4", nullptr, nullptr},
      {"LaserJet 1100", nullptr, nullptr},
      {"dj 97", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    const char* got = matchModelName(c.typed);
    // EXPECT_STREQ compares the text rather than the pointers and takes nullptr on either side,
    // equal only to another nullptr.
    EXPECT_STREQ(got, c.expected) << c.typed;
    if (c.expected) continue;
    std::vector<std::string> close;
    for (const char* m : closeModelNames(c.typed)) close.emplace_back(m);
    if (c.suggestion) {
      // The suggestion may stand anywhere in the list; its place is not checked.
      EXPECT_NE(std::find(close.begin(), close.end(), c.suggestion), close.end()) << c.typed;
    } else {
      EXPECT_TRUE(close.empty()) << c.typed << ": " << (close.empty() ? "" : close[0]);
    }
  }
}

TEST(TransportAddresses, CheckedPerTransport) {
  // The process id keeps two runs at the same time out of each other's files.
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("ferljet-address-test-" + std::to_string(::getpid()));
  // Also makes `base`, which the file below needs.
  std::filesystem::create_directories(base / "folder");
  {
    // An empty file is enough: it serves as a target that exists already, as a path that is no
    // device, and as a parent that is no folder.
    FILE* f = std::fopen((base / "taken.pcl").c_str(), "w");
    std::fclose(f);
  }
  const std::string b = base.string();
  struct TCase {
    const char* transport;
    std::string address;
    bool ok;
    const char* hint;  // in the reason, or in what is stored when accepted
  };
  // "/dev/null" stands for a printer port because it is a character device found without a
  // printer. The network rows take the port to both sides of its range with 0 and 99999, and leave
  // it empty in "host:". The last row shows that an unknown transport takes any ordinary text.
  const TCase cases[] = {
      {"USB Port", "", true, ""},
      {"USB Port", "/dev/null", true, "/dev/null"},
      {"USB Port", "usb/lp0", false, "absolute path"},
      {"Parallel Port", b + "/taken.pcl", false, "not a character device"},
      {"Serial Port", "/dev/nonexistent-tty", true, ""},
      {"Network Port", "192.0.2.7", true, ""},
      {"Network Port", "printer.example:9100", true, ""},
      {"Network Port", "[2001:db8::1]:9100", true, ""},
      {"Network Port", "host:99999", false, "1 to 65535"},
      {"Network Port", "host:0", false, "1 to 65535"},
      {"Network Port", "host:", false, "1 to 65535"},
      {"Network Port", "2001:db8::1", false, "brackets"},
      {"Network Port", "printer:9100:1", false, "is not host, host:port or [v6-address]:port"},
      {"Network Port", "", false, "needs the printer's address"},
      {"Network Port", "bad host", false, "not a host name"},
      {"Preview", "", false, "needs a folder"},
      {"Preview", b + "/folder", true, "/folder"},
      {"Preview", b + "/new/pages", true, "/new/pages"},
      {"Print To File", b + "/folder", true, "/folder"},
      {"Print To File", b + "/out.pcl", true, "/out.pcl"},
      {"Print To File", b + "/taken.pcl", false, "never overwrites"},
      {"Print To File", b + "/taken.pcl/x.pcl", false, "not a folder"},
      {"Print To File", "/proc/ferljet-cannot/x.pcl", false, "cannot"},
      {"Preview", std::string("a\nb"), false, "control characters"},
      {"My Own Port", "anything", true, "anything"},
  };
  for (const TCase& c : cases) {
    // `create` is true, so the accepted row for new/pages really makes the folder, which is
    // checked after the loop.
    ferljet::TAddressCheck r = ferljet::checkTransportAddress(c.transport, c.address, true);
    EXPECT_EQ(r.ok, c.ok) << c.transport << " " << c.address << ": " << r.why;
    // An empty hint is found in any text, so those rows test only whether the address is accepted.
    EXPECT_NE((c.ok ? r.stored : r.why).find(c.hint), std::string::npos)
        << c.transport << " " << c.address << ": " << (c.ok ? r.stored : r.why);
  }
  // Neither "new" nor "new/pages" existed before the loop, so missing parents must have been made
  // as well.
  EXPECT_TRUE(std::filesystem::is_directory(base / "new/pages"));
  // A relative folder is kept as an absolute one.
  const std::filesystem::path here = std::filesystem::current_path();
  // The current folder belongs to the whole process. It is put back right after the one call that
  // needs it, before the results are checked and before `base` is deleted.
  std::filesystem::current_path(base);
  ferljet::TAddressCheck relative = ferljet::checkTransportAddress("Preview", "rel/pages", true);
  std::filesystem::current_path(here);
  EXPECT_TRUE(relative.ok) << relative.why;
  EXPECT_EQ(relative.stored, (base / "rel/pages").string());
  std::filesystem::remove_all(base);
}

TEST(Language, FromTheEnvironment) {
  // nullptr leaves a variable unset and "" sets it to nothing; the row with an empty LC_MESSAGES
  // checks that both are passed over.
  struct TCase {
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  };
  // The rows with two or three values show the order: LC_ALL before LC_MESSAGES before LANG,
  // whichever language the later ones name. "dense" starts with "de" but is not German.
  const TCase cases[] = {
      {nullptr, nullptr, nullptr, "english"},
      {nullptr, nullptr, "de_DE.UTF-8", "german"},
      {nullptr, nullptr, "de_AT", "german"},
      {nullptr, nullptr, "de", "german"},
      {nullptr, nullptr, "en_GB.UTF-8", "english"},
      {nullptr, nullptr, "C", "english"},
      {nullptr, "de_CH.UTF-8", "en_US.UTF-8", "german"},
      {nullptr, "en_US.UTF-8", "de_DE.UTF-8", "english"},
      {"de_DE.UTF-8", "en_US", "en_US", "german"},
      {nullptr, "", "de_DE", "german"},
      {nullptr, nullptr, "dense", "english"},
  };
  auto set = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  // Each row sets or removes all three variables, so neither the user's own environment nor the
  // row before can change the result.
  for (const TCase& c : cases) {
    set("LC_ALL", c.all);
    set("LC_MESSAGES", c.messages);
    set("LANG", c.lang);
    EXPECT_EQ(ferljet::languageFromEnvironment(), c.expected)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
  }
  // Later tests in the same process find the three variables unset, not holding the values of the
  // last row.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
}

TEST(Messages, NamesFromOutsideAreEscaped) {
  EXPECT_EQ(ferljet::quoted("report.pdf"), "'report.pdf'");
  // Unescaped, the line break would let a file name print a line that looks like a message of the
  // program.
  EXPECT_EQ(ferljet::quoted("a\nferljet: Completed"), "'a\\nferljet: Completed'");
  // The escape byte starts terminal commands; shown as \x1B it is only text.
  EXPECT_EQ(ferljet::quoted("\x1b[2Jx"), "'\\x1B[2Jx'");
  EXPECT_EQ(ferljet::quoted("it's"), "'it\\'s'");
  // Valid UTF-8 letters stay readable; not every byte from 0x80 up is escaped.
  EXPECT_EQ(ferljet::quoted("Grüße"), "'Grüße'");
  // The literal is cut in two because a \x escape takes every hex digit that follows, and the 1
  // would become part of it. The two bytes are valid UTF-8, yet they are escaped because they
  // encode a control character.
  EXPECT_EQ(ferljet::quoted("\xC2\x9B"
                            "1m"),
            "'\\xC2\\x9B1m'");  // C1 control (CSI)
  // The byte 0xFF does not occur in UTF-8 at all, so it is shown by its value.
  EXPECT_EQ(ferljet::quoted("\xFF"), "'\\xFF'");
}

TEST(Messages, CloseMatches) {
  const std::vector<std::string> commands = {"printer", "print", "print-setup", "page-setup", "service"};
  // front() checks the order too: "print" is one letter away from "prnt" and "printer" three, so
  // the nearer one must come first.
  EXPECT_EQ(ferljet::closeMatches("prnt", commands).front(), "print");
  EXPECT_EQ(ferljet::closeMatches("servce", commands).front(), "service");
  EXPECT_TRUE(ferljet::closeMatches("xyz", commands).empty());
  EXPECT_EQ(ferljet::didYouMean({"a", "b"}), " (did you mean 'a' or 'b'?)");
  // No suggestions give an empty string, so callers can append the result without a test.
  EXPECT_EQ(ferljet::didYouMean({}), "");
}

// The parser's own refusals, produced by the parser itself, so that a new
// wording of the parser shows here rather than reaching users as it is.
TEST(Messages, ParserRefusalsInPlainWords) {
  // The arguments are in the order a user types them. `words` is compared as a whole, unlike the
  // fragments in the tables above.
  struct TCase {
    std::vector<std::string> args;
    std::string words;
  } cases[] = {
      {{"-n", "0"}, "--copies: '0' is not a number from 1 to 999"},
      {{"-n", "two"}, "--copies: 'two' is not a number from 1 to 999"},
      {{"--quality", "fastr"}, "--quality: 'fastr' is not one of better, faster or gray (did you mean 'faster'?)"},
      {{"--quality", "best"}, "--quality: 'best' is not one of better, faster or gray"},
      {{"-d"}, "--destination needs a value"},
      {{"-o", "a.spool", "-o", "b.spool"}, "--output can be given only once"},
      {{"--reverse=maybe"}, "--reverse: 'maybe' is not a value it takes"},
      {{"--count", "x"}, "--count: 'x' is not a value it takes"},
      {{"--settings"}, "The following argument was not expected: --settings"},  // left as it is
  };
  for (const TCase& c : cases) {
    // A new parser and new variables for each row, so nothing parsed earlier counts towards a
    // limit such as "only once".
    CLI::App app{"test"};
    int copies = 1;
    std::string quality, printer, output;
    // The range check runs on the text before it is converted, so "two" is answered with the
    // range, just like "0".
    app.add_option("-n,--copies", copies)->check(CLI::Range(1, 999));
    app.add_option("--quality", quality)->check(CLI::IsMember({"better", "faster", "gray"}));
    app.add_option("-d,--destination", printer);
    app.add_option("-o,--output", output);
    bool reverse = false;
    int count = 0;
    app.add_flag("--reverse", reverse);
    // Has no check of its own, so "x" gets as far as the conversion and brings out the "Could not
    // convert" message.
    app.add_option("--count", count);
    // CLI11's parse for a vector takes the arguments from the back, so they have to be handed over
    // in reverse.
    std::vector<std::string> reversed(c.args.rbegin(), c.args.rend());
    std::string said;
    // Should the parser accept a row, `said` stays empty and the comparison below fails.
    try {
      app.parse(reversed);
    } catch (const CLI::ParseError& e) { said = ferljet::parserErrorInWords(e.what()); }
    EXPECT_EQ(said, c.words) << c.args.front();
  }
}

}  // namespace
