// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/job_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"

namespace {

// A printer settings folder in a fresh temporary directory, installed as
// gPrinterAttrDir for the test's lifetime.
class PrinterNode {
 public:
  // The order matters to the tests: a TJobSettings reads the attributes in its constructor, so a
  // PrinterNode must exist before one is built. Attributes written afterwards show only in
  // settings objects built later.
  PrinterNode() {
    char tmpl[] = "/tmp/ferljet-jobsettings-XXXXXX";
    fDir = mkdtemp(tmpl);
    fNode.SetTo(fDir.c_str());
    gPrinterAttrDir = &fNode;
  }
  ~PrinterNode() {
    // The global is cleared first so that it never points to a node that is unset or destroyed. It
    // becomes null rather than its former value, so two of these objects must not overlap.
    gPrinterAttrDir = nullptr;
    fNode.Unset();
    std::filesystem::remove_all(fDir);
  }
  void text(const char* name, const std::string& value) {
    // The length includes the closing NUL, so a text of 300 characters is stored as 301 bytes.
    fNode.WriteAttr(name, B_ASCII_TYPE, 0, value.c_str(), value.size() + 1);
  }
  void int32Attr(const char* name, int32 value) { fNode.WriteAttr(name, B_INT32_TYPE, 0, &value, sizeof(value)); }

 private:
  std::string fDir;
  BNode fNode;
};

// A message that passes validate(), for tests to spoil one key at a time. Its values also differ
// from what the job constructor falls back to (landscape against portrait, 3 copies against 1,
// pages 2 to 5 against 0 to 0), so a key that is not read shows up as a wrong value.
BMessage fullSettings() {
  BMessage m(FourCC("okok"));
  m.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
  m.AddRect(settings_key::kPrintableRect, BRect(18, 18, 594, 756));
  m.AddInt32(settings_key::kOrientation, eLandscape);
  m.AddInt32(settings_key::kPaperSizeType, eA4);
  m.AddInt32(settings_key::kQuality, eFasterQuality);
  m.AddInt32(settings_key::kReverseOrder, 1);
  m.AddInt32(settings_key::kCopies, 3);
  m.AddInt32(settings_key::kFirstPage, 2);
  m.AddInt32(settings_key::kLastPage, 5);
  m.AddInt32(settings_key::kDuplexEngaged, 1);
  m.AddInt32(settings_key::kUseAutoDuplexer, 1);
  return m;
}

// Spool files and saved printer defaults hold these spellings and numbers:
// a renamed key or a renumbered value would read every stored job wrongly.
TEST(JobSettings, KeysAndValuesKeepTheirStoredForm) {
  const struct {
    const char* key;
    const char* stored;
  } keys[] = {
      {settings_key::kOrientation, "orientation"},
      {settings_key::kPaperSizeType, "paper_size_type"},
      {settings_key::kPaperRect, "paper_rect"},
      {settings_key::kPrintableRect, "printable_rect"},
      {settings_key::kXRes, "xres"},
      {settings_key::kYRes, "yres"},
      {settings_key::kSafeMargins, "safe_margins"},
      {settings_key::kFirstPage, "first_page"},
      {settings_key::kLastPage, "last_page"},
      {settings_key::kCopies, "copies"},
      {settings_key::kReverseOrder, "reverseOrderEnabled"},
      {settings_key::kQuality, "quality"},
      {settings_key::kDuplexEngaged, "duplexEngaged"},
      {settings_key::kUseAutoDuplexer, "useAutoDuplexer"},
  };
  for (const auto& k : keys) EXPECT_STREQ(k.key, k.stored);
  // The enumerators convert to int32 here, so one table can hold the values of three different
  // enums.
  const struct {
    int32 value;
    int32 stored;
  } values[] = {
      {eBetterQuality, 0}, {eFasterQuality, -1}, {eFaxGrayScaleQuality, 2},
      {ePortrait, 1},      {eLandscape, 2},      {eUSLetter, 2},
      {eA4, 26},
  };
  for (const auto& v : values) EXPECT_EQ(v.value, v.stored);
}

TEST(JobSettings, JobConstructorReadsEveryKeyAndAttribute) {
  PrinterNode printer;
  printer.text("Comments", "DeskJet 970");
  printer.text("Printer Name msg", "Office");
  printer.text("transport", "Print To File");
  printer.text("transport_address", "/tmp/out.pcl");
  printer.int32Attr("UI Language", 1000);
  BMessage m = fullSettings();
  TJobSettings s(&m);
  EXPECT_EQ(s.getPaperRect(), BRect(0, 0, 612, 792));
  EXPECT_EQ(s.getPrintableRect(), BRect(18, 18, 594, 756));
  EXPECT_EQ(s.getOrientation(), eLandscape);
  EXPECT_EQ(s.getPaperSizeType(), eA4);
  EXPECT_EQ(s.getQuality(), eFasterQuality);
  EXPECT_EQ(s.getReverseOrderEnabled(), 1);
  EXPECT_EQ(s.getCopies(), 3);
  EXPECT_EQ(s.getFirstPage(), 2);
  EXPECT_EQ(s.getLastPage(), 5);
  EXPECT_EQ(s.getDuplexEngaged(), 1);
  EXPECT_EQ(s.getUseAutoDuplexer(), 1);
  EXPECT_EQ(s.getUILanguage(), 1000);
  EXPECT_STREQ(s.getPrinterModel(), "DeskJet 970");
  EXPECT_STREQ(s.getPrinterName(), "Office");
  EXPECT_STREQ(s.getTransportName(), "Print To File");
  EXPECT_STREQ(s.getTransportAddress(), "/tmp/out.pcl");
  char why[200];
  EXPECT_TRUE(s.validate(why, sizeof(why)));
}

TEST(JobSettings, MissingKeysAndAttributes) {
  PrinterNode printer;
  // The message below has no paper size, so this attribute is the only source of the eA4 expected
  // further down.
  printer.int32Attr("paper size", eA4);
  // What default_settings writes: no orientation, paper size, quality or
  // copies.
  BMessage m;
  // A4 in points: 210 mm / 25.4 * 72 = 595.27557 and 297 mm / 25.4 * 72 = 841.88977. The printable
  // area leaves 18 points at the left, top and right and 36 at the bottom.
  m.AddRect(settings_key::kPaperRect, BRect(0, 0, 595.27557f, 841.88977f));
  m.AddRect(settings_key::kPrintableRect, BRect(18, 18, 577.27557f, 805.88977f));
  TJobSettings s(&m);
  EXPECT_EQ(s.getQuality(), eBetterQuality);
  EXPECT_EQ(s.getOrientation(), ePortrait);
  EXPECT_EQ(s.getPaperSizeType(), eA4);
  // The fallback has to be 1 and not 0, since validate() refuses fewer than one copy and this job
  // must pass.
  EXPECT_EQ(s.getCopies(), 1);
  EXPECT_EQ(s.getUILanguage(), 0);
  EXPECT_STREQ(s.getPrinterModel(), "");
  EXPECT_STREQ(s.getTransportName(), "");
  char why[200];
  EXPECT_TRUE(s.validate(why, sizeof(why))) << why;

  BMessage empty;
  TJobSettings none(&empty);
  // A missing rectangle reads as an inverted one, right and bottom being -1, which validate()
  // rejects because left must be less than right.
  EXPECT_EQ(none.getPaperRect(), BRect(0, 0, -1, -1));
  EXPECT_EQ(none.getPrintableRect(), BRect(0, 0, -1, -1));
}

TEST(JobSettings, AllPagesRangeIsStoredUnchanged) {
  PrinterNode printer;
  BMessage m = fullSettings();
  m.ReplaceInt32(settings_key::kFirstPage, 0);
  // The largest int32 stands for "to the last page". It has to come through without being clamped
  // or used in arithmetic that could overflow.
  m.ReplaceInt32(settings_key::kLastPage, INT_MAX);
  TJobSettings s(&m);
  EXPECT_EQ(s.getFirstPage(), 0);
  EXPECT_EQ(s.getLastPage(), 2147483647);
}

TEST(JobSettings, DialogConstructorReadsOnlyNameModelAndLanguage) {
  PrinterNode printer;
  printer.text("Comments", "DeskJet 970");
  printer.text("Printer Name msg", "Office");
  // The transport and the paper size are put on the node on purpose: the empty name and the 0
  // expected below then show that this constructor leaves them unread, not that they were missing.
  printer.text("transport", "Print To File");
  printer.int32Attr("UI Language", 1000);
  printer.int32Attr("paper size", eA4);
  TJobSettings s;
  EXPECT_STREQ(s.getPrinterModel(), "DeskJet 970");
  EXPECT_STREQ(s.getPrinterName(), "Office");
  EXPECT_EQ(s.getUILanguage(), 1000);
  EXPECT_STREQ(s.getTransportName(), "");
  EXPECT_EQ(s.getPaperSizeType(), 0);
  EXPECT_EQ(s.getQuality(), 0);
  EXPECT_EQ(s.getPaperRect(), BRect(0, 0, -1, -1));
}

TEST(JobSettings, OverlongAttributeIsCutAndTerminatedInTheField) {
  PrinterNode printer;
  // With the NUL this is 301 bytes against a field of 256. The reader puts its own NUL at index
  // 255, the last one in the field, so 255 characters remain.
  printer.text("Comments", std::string(300, 'x'));
  TJobSettings s;
  EXPECT_EQ(std::strlen(s.getPrinterModel()), 255u);
}

TEST(JobSettings, ValuesOutsideTheirSetsAreRejected) {
  struct Case {
    const char* key;
    int32 value;
    const char* reasonWord;
  };
  // Each row puts one value outside its set, mostly right beside a valid one: quality allows -1, 0
  // and 2, so -2 and 1 are tried. The reason word makes sure that the intended check refused the
  // job and not another one.
  const std::vector<Case> cases = {
      {"quality", 1, "quality"},
      {"quality", -2, "quality"},
      {"orientation", 0, "orientation"},
      {"orientation", 3, "orientation"},
      {"paper_size_type", 0, "paper size"},
      {"paper_size_type", 3, "paper size"},
      {"copies", 0, "copies"},
      {"copies", -1, "copies"},
  };
  PrinterNode printer;
  for (const Case& c : cases) {
    // A fresh message for each case, so that only one value is wrong at a time.
    BMessage m = fullSettings();
    m.ReplaceInt32(c.key, c.value);
    TJobSettings s(&m);
    char why[200] = {};
    EXPECT_FALSE(s.validate(why, sizeof(why))) << c.key << "=" << c.value;
    EXPECT_NE(std::strstr(why, c.reasonWord), nullptr) << why;
  }
  for (const char* rectKey : {"paper_rect", "printable_rect"}) {
    // In turn: the form a missing rectangle takes, a right edge far beyond the 200-inch limit, and
    // a rectangle whose left edge (10) lies past its right edge (5).
    for (BRect bad : {BRect(0, 0, -1, -1), BRect(0, 0, 1e9f, 792), BRect(10, 10, 5, 20)}) {
      BMessage m = fullSettings();
      m.ReplaceRect(rectKey, bad);
      TJobSettings s(&m);
      char why[200] = {};
      EXPECT_FALSE(s.validate(why, sizeof(why))) << rectKey;
    }
  }
  // Without the key and without a printer default there is no paper size.
  BMessage m = fullSettings();
  // This printer has no "paper size" attribute either, so the constructor's fallback gives 0,
  // which is neither eUSLetter (2) nor eA4 (26).
  m.RemoveName(settings_key::kPaperSizeType);
  TJobSettings s(&m);
  char why[200] = {};
  EXPECT_FALSE(s.validate(why, sizeof(why)));
  printer.int32Attr("UI Language", 7);
  TJobSettings badLanguage(&m);
  EXPECT_FALSE(badLanguage.validate(why, sizeof(why)));
}

}  // namespace
