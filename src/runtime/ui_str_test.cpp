// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/ui_str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "platform/resources.h"

namespace {

// Checks the string table against the real resources: its size, the completeness and wording of
// both languages, caching on first use, filling from several threads, the error alerts and the
// range check. Most tests build their own table for one or both languages, so no cached entry
// carries over from one test to another. Texts are compared by content, but the caching tests
// compare pointers, because there the identity of the entry is what matters.
TEST(UIStr, TablesGrowToTheLastStepThatExists) {
  for (TUIStr::UILanguage lang : {TUIStr::eEnglish, TUIStr::eGerman}) {
    TUIStr table(lang);
    // The last id is 186, so the size climbs from 60 while ids 60, 70 and so on up to 180 exist,
    // and stops at 190, the first step without a resource. Adding a text with id 190 would move
    // this to 200.
    EXPECT_EQ(table.fNumStrings, 190);
  }
}

TEST(UIStr, EveryTextExistsInBothLanguages) {
  TUIStr en(TUIStr::eEnglish);
  TUIStr de(TUIStr::eGerman);
  int same = 0;
  for (int32 id = 0; id < eStrCount; id++) {
    SCOPED_TRACE(id);
    const std::string e = en.getUIStr(EUIStr(id));
    // The enum id is the same for both languages; the table adds the 1000 for German itself.
    const std::string d = de.getUIStr(EUIStr(id));
    EXPECT_FALSE(e.empty());
    EXPECT_FALSE(d.empty());
    // Headings stay headings in German.
    EXPECT_EQ(e.rfind("•••", 0) == 0, d.rfind("•••", 0) == 0);
    // Counts identical pairs; the limit below catches a German table that was largely left in
    // English.
    same += e == d;
  }
  // Only model names, addresses, "OK" and the like read the same in both.
  EXPECT_LT(same, 75);
  // Every text has its name: the tables end where the names do.
  EXPECT_FALSE(en.fRes->HasResource(B_STRING_TYPE, eStrCount));
  // The first free German id is 187 + 1000 = 1187. Together with the English check this fails when
  // a text is added to the resources without a name in the enum.
  EXPECT_FALSE(de.fRes->HasResource(B_STRING_TYPE, int32(eStrCount) + int32(TUIStr::eGerman)));
}

TEST(UIStr, ExactTexts) {
  struct Case {
    TUIStr::UILanguage lang;
    int32 id;
    const char* text;
  } cases[] = {
      {TUIStr::eEnglish, 0, "••• Page Setup Dialog"},
      {TUIStr::eEnglish, 13, "US Letter"},
      {TUIStr::eEnglish, 26, "FerlJet version "},
      {TUIStr::eEnglish, 8, "file:///boot/beos/documentation/FerlJet 2.5/FerlJet2.5.html"},
      {TUIStr::eEnglish, 149,
       "1         2        3        4        5        6        7        8        9       10      11"},
      {TUIStr::eEnglish, 173, "Tranport could not be initialized so the print job will be cancelled."},
      {TUIStr::eEnglish, 186, "P-2100U"},
      {TUIStr::eGerman, 0, "•••Page Setup Dialog"},
      {TUIStr::eGerman, 1, "FerlJet Seite einrichten"},
      {TUIStr::eGerman, 13, "US-Letter"},
      {TUIStr::eGerman, 26, "FerlJet Version "},
      {TUIStr::eGerman, 118, "0 %"},
      {TUIStr::eGerman, 119, "100 %"},
      {TUIStr::eGerman, 126, "FerlJet Dokument neu einlegen"},
      {TUIStr::eGerman, 127, "Fortsetzen"},
      {TUIStr::eGerman, 145, "•••Alignment Window Two axis"},
      {TUIStr::eGerman, 154, "•••Alignment Window four axis"},
      {TUIStr::eGerman, 168,
       "Der Drucker verfügt über keine zugewiesene Verbindungseinstellung. Daher wird der Druckauftrag "
       "abgebrochen."},
      {TUIStr::eGerman, 169, "OK"},
      {TUIStr::eGerman, 174, "Der Drucker reagiert nicht."},
  };
  TUIStr en(TUIStr::eEnglish);
  TUIStr de(TUIStr::eGerman);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    // The literals pin the stored wording exactly, including spacing and spelling, so an edit to a
    // resource text listed here must be made in both places.
    EXPECT_STREQ((k.lang == TUIStr::eEnglish ? en : de).getUIStr(EUIStr(k.id)), k.text);
  }
}

TEST(UIStr, WebAddressAndDocumentation) {
  TUIStr en(TUIStr::eEnglish);
  const std::string web = en.getUIStr(eStrWebAddress);
  const std::string shown = en.getUIStr(eStrWebSite);
  ASSERT_EQ(web.rfind("https://", 0), 0u);
  EXPECT_EQ(web.substr(8, shown.size()), shown);
  // String 25 is the documentation file below the documentation folder,
  // which the installed docs/ folder stands for.
  const std::string doc = en.getUIStr(eStrDocumentationFile);
  const std::string folder = "boot/beos/documentation/";
  ASSERT_EQ(doc.rfind(folder, 0), 0u);
  // The two texts are separate resources that must name the same file; changing one alone breaks
  // this.
  EXPECT_EQ(std::string(en.getUIStr(eStrDocumentationAddress)), "file:///" + doc);
  const char* src = getenv("FERLJET_SOURCE_DIR");
  // The environment variable takes precedence over the path fixed at build time, so the test can
  // run against a source tree in another place.
  const std::filesystem::path root = src ? src : FERLJET_SOURCE_DIR_FALLBACK;
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "docs" / doc.substr(folder.size())));
}

TEST(UIStr, TextsAreLoadedOnceAndKept) {
  TUIStr de(TUIStr::eGerman);
  const char* first = de.getUIStr(eStrFlipContinue);
  // On const char* this compares addresses, not characters: the second call must return the very
  // same entry.
  EXPECT_EQ(de.getUIStr(eStrFlipContinue), first);
  EXPECT_NE(de.gerStrings[127], nullptr);
  EXPECT_EQ(de.engStrings[127], nullptr);
  // 127 is the id just requested. The neighbour 128 and the English slot stay null, which shows
  // that one request fills one slot in one language.
  EXPECT_EQ(de.gerStrings[128], nullptr);
}

TEST(UIStr, ThreadsFillingTogetherAgreeOnEveryEntry) {
  // A fresh table in each round makes the threads race for empty slots again; a filled table would
  // only exercise lookups.
  for (int round = 0; round < 5; round++) {
    TUIStr table(TUIStr::eGerman);
    constexpr int kThreads = 8;
    std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(187));
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
        // Each thread walks the table from its own start, half of them backwards.
        for (int32 i = 0; i < 187; i++) {
          const int32 step = t % 2 ? 186 - i : i;
          // The modulo lets each thread visit all 187 ids once. Thread 1 starts at (186 + 23) %
          // 187 = 22 and walks down, thread 2 starts at 46 and walks up, so they meet at different
          // entries.
          const int32 id = (step + t * 23) % 187;
          seen[size_t(t)][size_t(id)] = table.getUIStr(EUIStr(id));
        }
      });
    for (auto& th : threads) th.join();
    // Pointers are compared, so an entry created twice would show up as a mismatch even though
    // both texts read the same.
    for (int32 id = 0; id < 187; id++)
      for (int t = 1; t < kThreads; t++) ASSERT_EQ(seen[size_t(t)][size_t(id)], seen[0][size_t(id)]) << id;
    EXPECT_STREQ(seen[0][169], "OK");
    EXPECT_STREQ(seen[0][13], "US-Letter");
  }
}

TEST(UIStr, ErrorAlertsOfATextAndOfATextIdAreTheSameAlert) {
  TUIStr en(TUIStr::eEnglish);
  BRecordingAlertPresenter recorder;
  BAlertPresenter* before = set_alert_presenter(&recorder);
  showErrorAlert(&en, eStrPrinterNotResponding);
  showErrorAlert(&en, "The printer's cover is open.");
  // The previous presenter is put back before any ASSERT can leave the test, since the recorder
  // lives on this stack frame.
  set_alert_presenter(before);
  const std::vector<BRecordingAlertPresenter::Record> shown = recorder.Records();
  ASSERT_EQ(shown.size(), 2u);
  const char* texts[] = {"Printer not responding.", "The printer's cover is open."};
  for (size_t i = 0; i < shown.size(); i++) {
    SCOPED_TRACE(i);
    const BAlertRequest& r = shown[i].request;
    EXPECT_FALSE(shown[i].async);  // the caller waits for OK
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.text, texts[i]);
    EXPECT_EQ(r.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(r.type, B_INFO_ALERT);
  }
}

TEST(UIStrDeathTest, IdsPastTheTableAreProgrammingErrors) {
  // This style runs the death test in a freshly started process instead of continuing in a forked
  // copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 190 is the first id outside the table. Ids 187 to 189 have no text but still lie within the
  // 190 slots, so they would not trip this range check.
  EXPECT_DEATH(
      {
        TUIStr table(TUIStr::eEnglish);
        table.getUIStr(EUIStr(190));
      },
      "id >= 0 && id < fNumStrings");
}

}  // namespace
