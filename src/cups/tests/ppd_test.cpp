// SPDX-License-Identifier: GPL-2.0-or-later
// The generated PPD files: one per listed model, as the catalogue says, and
// each one passes CUPS's own cupstestppd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "cups/ppd_generator.h"
#include "cups_test_support.h"
#include "imaging/model_rules.h"
#include "job/page_geometry.h"
#include "runtime/job_settings.h"

namespace {

using namespace cupstest;
using ferljet::cups::TPPDFile;

// Checks the PPD files from two sides. The first test walks the printer catalogue, generates each
// model's PPD in memory, compares it byte for byte with the file the build made and then checks
// single keywords against the model rules and page geometry. The second runs cupstestppd over the
// whole set in one child process and counts its verdicts.
std::string value(const std::string& path, const std::string& keyword) {
  return ferljet::cups::ReadPPDValue(path, keyword);
}

TEST(CupsPPD, OneFilePerModelFromTheCatalogue) {
  std::set<std::string> names;
  int models = 0;
  for (const TModelSeries& s : addPrinterModelList()) {
    for (const TModelListEntry& e : s.fModels) {
      ++models;
      SCOPED_TRACE(e.fText);
      const TPPDFile f = ferljet::cups::MakePPD(e.fText);
      ASSERT_FALSE(f.fText.empty());
      // insert reports false for a name already present, so two models that map to the same file
      // name fail here.
      EXPECT_TRUE(names.insert(f.fFileName).second) << f.fFileName;
      // What the build installed is what the catalogue gives today.
      const std::string path = PPDPath(f.fFileName);
      EXPECT_EQ(ReadFile(path), f.fText) << path;

      const char* m = e.fText;
      EXPECT_EQ(value(path, ferljet::cups::kModelKeyword), e.fText);
      const std::string nick = value(path, "NickName");
      EXPECT_EQ(nick, value(path, "ModelName") + ", FerlJet");
      EXPECT_NE(nick.find(e.fText), std::string::npos) << nick;
      const TDeviceId id = *deviceIdOf(m);
      // rfind with start position 0 can match only at the beginning, which makes this a prefix
      // test; fields after MDL may differ freely.
      EXPECT_EQ(
          value(path, "1284DeviceID").rfind(std::string("MFG:") + id.fManufacturer + ";MDL:" + id.fModel + ";", 0), 0u);
      // The two-sided module, self-alignment, the face-up stack.
      EXPECT_EQ(f.fText.find("*OpenUI *Duplex") != std::string::npos, autoDuplexerDefault(m) != 0);
      EXPECT_EQ(f.fText.find("*cupsEvenDuplex: True\n") != std::string::npos, autoDuplexerDefault(m) != 0);
      EXPECT_EQ(value(path, "cupsCommands").find("AutoAlign") != std::string::npos, alignsAutomatically(m));
      EXPECT_NE(f.fText.find("*DefaultOutputOrder: Reverse\n"), std::string::npos);
      EXPECT_NE(f.fText.find("*DefaultcupsPrintQuality: Normal\n"), std::string::npos);
      // The printable area the driver uses, in PostScript coordinates.
      const TPageGeometry a4 = pageSetupGeometry(eA4, false, false, m);
      char area[128];
      // PostScript measures y from the bottom edge while the geometry measures from the top, so
      // bottom and top are subtracted from the paper height. On paper 842 high, a lower limit of
      // 806 becomes 36.
      std::snprintf(area, sizeof area, "*ImageableArea A4/A4: \"%.2f %.2f %.2f %.2f\"", double(a4.fPrintableRect.left),
                    double(a4.fPaperRect.Height() - a4.fPrintableRect.bottom), double(a4.fPrintableRect.right),
                    double(a4.fPaperRect.Height() - a4.fPrintableRect.top));
      std::string want = area;
      // Trailing zeros are left out in the file.
      std::string line = f.fText.substr(f.fText.find("*ImageableArea A4/A4:"));
      line = line.substr(0, line.find('\n'));
      // Reads the four numbers after the opening quote; stod skips leading blanks and reports in
      // used how far it got, so each pass cuts off the number just read.
      auto numbers = [](const std::string& text) {
        std::vector<double> v;
        std::string q = text.substr(text.find('"') + 1);
        for (size_t i = 0; i < 4; ++i) {
          size_t used = 0;
          v.push_back(std::stod(q, &used));
          q = q.substr(used);
        }
        return v;
      };
      std::vector<double> got = numbers(line), expected = numbers(want);
      // The expected text is rounded to two decimals, an error of up to 0.005, so the tolerance
      // lies just above that.
      for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 0.006) << line;
    }
  }
  // A model added to or taken from the catalogue changes this number and the count of passes in
  // the next test.
  EXPECT_EQ(models, 45);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FERLJET_PPD_DIR))
    files += entry.path().extension() == ".ppd";
  // Equal counts show that the folder holds no extra PPD, for instance one left over from a model
  // since removed.
  EXPECT_EQ(files, names.size());
  // A model that is not in the catalogue yields an empty text instead of a generic PPD.
  EXPECT_TRUE(ferljet::cups::MakePPD("DeskJet 960").fText.empty());
}

TEST(CupsPPD, CupstestppdPassesOnEveryFile) {
  const char* tool = "/usr/bin/cupstestppd";
  if (::access(tool, X_OK) != 0) GTEST_SKIP() << "cupstestppd is not installed (Debian package cups-client)";
  // cupstestppd checks that the filters the PPD names exist under the root.
  TTempDir root;
  std::filesystem::create_directories(root.File("usr/lib/cups/filter"));
  // The links give the scratch root the layout cupstestppd looks for while still pointing at the
  // freshly built filters.
  for (const char* f : {"rastertoferljet", "commandtoferljet"})
    std::filesystem::create_symlink(FilterPath(f), root.File(std::string("usr/lib/cups/filter/") + f));
  std::vector<std::string> args = {tool, "-R", root.Path()};
  for (const TPPDFile& f : ferljet::cups::MakeAllPPDs()) args.push_back(PPDPath(f.fFileName));
  TRun r = RunProgram(args, {});
  EXPECT_EQ(r.fStatus, 0) << r.fOut << r.fErr;
  size_t passes = 0;
  // The search resumes one character past each hit, so every verdict is counted once.
  for (size_t at = r.fOut.find(": PASS"); at != std::string::npos; at = r.fOut.find(": PASS", at + 1)) ++passes;
  EXPECT_EQ(passes, 45u) << r.fOut;
  EXPECT_EQ(r.fOut.find("FAIL"), std::string::npos) << r.fOut;
}

}  // namespace
