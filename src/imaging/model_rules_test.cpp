// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/model_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

// Encapsulator configuration classes: better / faster / grayscale.
enum ECfg { kCfg600x600, kCfg600x300, kCfg300 };

// One row holds the full set of answers expected for a model. The list walk compares each field
// with the rule that answers it, so a new rule needs a field here, a value in the shared rows
// below and a check in that walk.
struct TExpect {
  EEncapsulatorFamily family;
  int32 method;
  // Stands for resolutions and levels that also depend on the quality; cfgFor turns the class and
  // a quality into the full six numbers.
  ECfg cfg;
  ERasterType betterRaster;
  // No field exists for the grayscale table because the walk expects 0 for it on each listed
  // model.
  int32 tableBetter, tableFaster;
  // twoPen does double duty: it is the expected answer of inTwoPen600x300Group and also the
  // capability argument handed to encapsulatorResAndLevels and colorTableId. A wrong value here
  // therefore shows up as several failures at once.
  bool twoPen, groupA;
  // Compared exactly, without a tolerance, with both the page geometry margin and the thumbnail
  // margin, so the two rules must agree for each listed model.
  float bottom;
  bool twoSidedModel;  // safe-margins box, automatic alignment, Two Sided tab
  int32 autoDuplexer;
  // Empty for models that align automatically, since no manual selection window serves them.
  std::optional<EAlignWindowKind> align;
  bool fourLevelColor;
};

constexpr auto kBi = eAlignBiWindowKind;
constexpr auto kQuad = eAlignQuadWindowKind;
// Converts to an empty optional, so a row can state that a model has no manual alignment window.
constexpr std::nullopt_t kNone = std::nullopt;

// clang-format off
const TExpect kTwoPen{
    .family = e670Family, .method = 9, .cfg = kCfg600x300, .betterRaster = eKCMYRaster,
    .tableBetter = 5, .tableFaster = 5, .twoPen = true, .groupA = false, .bottom = 0.6f,
    .twoSidedModel = false, .autoDuplexer = 0, .align = kBi, .fourLevelColor = false};
const TExpect k895{
    .family = e895Family, .method = 2, .cfg = kCfg600x600, .betterRaster = eKKCMY2Raster,
    .tableBetter = 4, .tableFaster = 3, .twoPen = false, .groupA = true, .bottom = 0.5f,
    .twoSidedModel = false, .autoDuplexer = 0, .align = kQuad, .fourLevelColor = false};
const TExpect k970{
    .family = e970Family, .method = 2, .cfg = kCfg600x600, .betterRaster = eKKCMY2Raster,
    .tableBetter = 7, .tableFaster = 6, .twoPen = false, .groupA = true, .bottom = 0.5f,
    .twoSidedModel = true, .autoDuplexer = 0, .align = kNone, .fourLevelColor = false};
// Differs from k970 only in autoDuplexer. Having a Two Sided tab does not mean the duplexer starts
// switched on: the 970 and P1100 expect 1, while the 950 and P1000 expect 0.
const TExpect k970Duplex{
    .family = e970Family, .method = 2, .cfg = kCfg600x600, .betterRaster = eKKCMY2Raster,
    .tableBetter = 7, .tableFaster = 6, .twoPen = false, .groupA = true, .bottom = 0.5f,
    .twoSidedModel = true, .autoDuplexer = 1, .align = kNone, .fourLevelColor = false};
const TExpect k850{
    .family = e850Family, .method = 9, .cfg = kCfg300, .betterRaster = eK2CMY2Raster,
    .tableBetter = 0, .tableFaster = 0, .twoPen = false, .groupA = false, .bottom = 0.5f,
    .twoSidedModel = false, .autoDuplexer = 0, .align = kBi, .fourLevelColor = false};
// Matches k850 in everything but the family, so the family check is the only one that tells these
// two rows apart.
const TExpect k870{
    .family = e870Family, .method = 9, .cfg = kCfg300, .betterRaster = eK2CMY2Raster,
    .tableBetter = 0, .tableFaster = 0, .twoPen = false, .groupA = false, .bottom = 0.5f,
    .twoSidedModel = false, .autoDuplexer = 0, .align = kBi, .fourLevelColor = false};
// The only row with four-level colour ditherers. It shares the 300 dpi class and raster type of
// k850 and k870 but has its own colour tables, 2 for better and 1 for faster.
const TExpect k890{
    .family = e890Family, .method = 9, .cfg = kCfg300, .betterRaster = eK2CMY2Raster,
    .tableBetter = 2, .tableFaster = 1, .twoPen = false, .groupA = false, .bottom = 0.5f,
    .twoSidedModel = false, .autoDuplexer = 0, .align = kBi, .fourLevelColor = true};
// clang-format on

const std::map<std::string, TExpect>& expectations() {
  // Keyed by the exact list text, capitals and spaces included. A repeated key would be dropped
  // silently when the map is built, which would leave it smaller than the list and fail the count
  // check at the end of the walk.
  static const std::map<std::string, TExpect> m = {
      // clang-format off
      {"DeskJet 697", kTwoPen}, {"DeskJet 695", kTwoPen}, {"DeskJet 694", kTwoPen},
      {"DeskJet 693", kTwoPen}, {"DeskJet 692", kTwoPen}, {"DeskJet 690", kTwoPen},
      {"DeskJet 682", kTwoPen}, {"DeskJet 680", kTwoPen}, {"DeskJet 672", kTwoPen},
      {"DeskJet 670", kTwoPen}, {"DeskJet 660", kTwoPen}, {"DeskJet 648", kTwoPen},
      {"DeskJet 642", kTwoPen}, {"DeskJet 640", kTwoPen}, {"DeskJet 612", kTwoPen},
      // clang-format on
      {"DeskJet 610", kTwoPen},
      // clang-format off
      {"DeskJet 895", k895},    {"DeskJet 890", k890},    {"DeskJet 882", k895},
      {"DeskJet 880", k895},    {"DeskJet 870", k870},    {"DeskJet 855", k850},
      {"DeskJet 850", k850},    {"DeskJet 843", k895},    {"DeskJet 842", k895},
      {"DeskJet 840", k895},    {"DeskJet 832", k895},    {"DeskJet 830", k895},
      {"DeskJet 815", k895},    {"DeskJet 812", k895},    {"DeskJet 810", k895},
      {"DeskJet 970", k970Duplex}, {"DeskJet 955", k970},  {"DeskJet 952", k970},
      {"DeskJet 950", k970},    {"DeskJet 935", k970},    {"DeskJet 932", k970},
      // clang-format on
      {"DeskJet 930", k970},
      {"P-2150U", kTwoPen},
      {"P-2100U", kTwoPen},
      {"P-2250", kTwoPen},
      {"P-2200", kTwoPen},
      {"PhotoSmart P1100", k970Duplex},
      {"PhotoSmart P1000", k970},
      {"Apple CSW 6500", k870},
  };
  return m;
}

// The class matters only in better quality; the other two qualities return before the switch. For
// example, kCfg600x300 gives 600 x 300 black with 2 levels in better quality, but 300 x 300 with 2
// levels in faster.
TResAndLevels cfgFor(ECfg c, int32 quality) {
  if (quality == eFasterQuality) return {300, 300, 2, 300, 300, 2};
  // Zero colour levels mark a page without colour, though the colour resolution is still filled in
  // as 300 x 300.
  if (quality == eFaxGrayScaleQuality) return {300, 300, 2, 300, 300, 0};
  switch (c) {
    case kCfg600x600: return {600, 600, 2, 300, 300, 4};
    case kCfg600x300: return {600, 300, 2, 300, 300, 2};
    case kCfg300: return {300, 300, 4, 300, 300, 4};
  }
  // Reached only by a value outside the three classes; the result is all zeros, which equals none
  // of the real configurations.
  return {};
}

TEST(ModelCatalogue, EveryListedModelThroughEveryRule) {
  int32 seen = 0;
  for (const TModelSeries& series : addPrinterModelList()) {
    for (const TModelListEntry& entry : series.fModels) {
      SCOPED_TRACE(entry.fText);
      ++seen;
      const char* m = entry.fText;
      const auto it = expectations().find(m);
      // Has to be an ASSERT: the next line dereferences the iterator. A listed model without a row
      // ends the whole test here, so later models go unchecked until the row is added.
      ASSERT_NE(it, expectations().end());
      const TExpect& e = it->second;
      EXPECT_EQ(encapsulatorFamily(m), e.family);
      EXPECT_EQ(compressionMethod(m), e.method);
      EXPECT_EQ(inTwoPen600x300Group(m), e.twoPen);
      EXPECT_EQ(inBlack600x600Group(m), e.groupA);
      for (int32 q : {eBetterQuality, eFasterQuality, eFaxGrayScaleQuality}) {
        SCOPED_TRACE(q);
        // Passes the expected capability instead of asking inTwoPen600x300Group, so a fault in
        // that rule does not spread into this check.
        EXPECT_EQ(encapsulatorResAndLevels(m, q, e.twoPen), cfgFor(e.cfg, q));
      }
      EXPECT_EQ(halftonerChoice(m, eBetterQuality),
                (THalftonerChoice{eColorHalftonerKind, e.betterRaster, eErrorDiffusion}));
      EXPECT_EQ(halftonerChoice(m, eFasterQuality),
                (THalftonerChoice{eColorHalftonerKind, eKCMYRaster, eErrorDiffusion}));
      EXPECT_EQ(halftonerChoice(m, eFaxGrayScaleQuality),
                (THalftonerChoice{eGrayHalftonerKind, eKRaster, eOrderedDither}));
      EXPECT_EQ(usesFourLevelColorDitherers(m), e.fourLevelColor);
      EXPECT_EQ(colorTableId(m, eBetterQuality, e.twoPen), e.tableBetter);
      EXPECT_EQ(colorTableId(m, eFasterQuality, e.twoPen), e.tableFaster);
      EXPECT_EQ(colorTableId(m, eFaxGrayScaleQuality, e.twoPen), 0);
      EXPECT_EQ(pageGeometryBottomMarginInches(m), e.bottom);
      EXPECT_EQ(thumbnailBottomMarginInches(m), e.bottom);
      EXPECT_EQ(hasSafeMarginsCheckBox(m), e.twoSidedModel);
      EXPECT_EQ(alignsAutomatically(m), e.twoSidedModel);
      EXPECT_EQ(hasTwoSidedTab(m), e.twoSidedModel);
      EXPECT_EQ(autoDuplexerDefault(m), e.autoDuplexer);
      EXPECT_EQ(alignWindowKind(m), e.align);
    }
  }
  // Each listed model was found above, so equal counts also mean that no row is left over for a
  // model the list no longer has. This relies on the list having no repeats, which the device ID
  // test would expose through a shared MDL.
  EXPECT_EQ(seen, int32(expectations().size()));
}

TEST(ModelCatalogue, AddPrinterListInDisplayOrder) {
  // The ids as numbers: the German table holds the same texts at id + 1000.
  struct TEntryExpect {
    const char* fText;
    int32 fStringId;
  };
  struct TSeriesExpect {
    const char* heading;
    int32 headingId;
    size_t count;
    TEntryExpect first, last;
  };
  // Only the ends of each series are spelled out. With the count they pin down its size and
  // limits, while the models in between are covered by the walk over the expectations.
  const TSeriesExpect kSeries[] = {
      {"HP DeskJet 600 Series", 69, 16, {"DeskJet 697", 70}, {"DeskJet 610", 82}},
      {"HP DeskJet 800 Series", 83, 15, {"DeskJet 895", 84}, {"DeskJet 810", 97}},
      {"HP DeskJet 900 Series", -1, 7, {"DeskJet 970", 99}, {"DeskJet 930", 105}},
      {"Apollo 2100 Series", 177, 2, {"P-2150U", 185}, {"P-2100U", 186}},
      {"Apollo 2200 Series", 182, 2, {"P-2250", 183}, {"P-2200", 184}},
      {"HP PhotoSmart Series", 106, 2, {"PhotoSmart P1100", 107}, {"PhotoSmart P1000", 108}},
      {"Apple Color StyleWriter", 109, 1, {"Apple CSW 6500", 110}, {"Apple CSW 6500", 110}},
  };
  const auto list = addPrinterModelList();
  // Stops the test on a mismatch, because the loop indexes kSeries by the list's size and would
  // otherwise run past its end.
  ASSERT_EQ(list.size(), std::size(kSeries));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(kSeries[i].heading);
    EXPECT_STREQ(list[i].fHeading, kSeries[i].heading);
    EXPECT_EQ(list[i].fHeadingStringId, kSeries[i].headingId);
    // Must stop the test before front() and back(), which are undefined on an empty span. It also
    // guarantees that the fixed indexes 11 and 7 used after the loop exist.
    ASSERT_EQ(list[i].fModels.size(), kSeries[i].count);
    EXPECT_STREQ(list[i].fModels.front().fText, kSeries[i].first.fText);
    EXPECT_EQ(list[i].fModels.front().fStringId, kSeries[i].first.fStringId);
    EXPECT_STREQ(list[i].fModels.back().fText, kSeries[i].last.fText);
    EXPECT_EQ(list[i].fModels.back().fStringId, kSeries[i].last.fStringId);
  }
  // The three models added late sit in the middle of their series.
  EXPECT_STREQ(list[0].fModels[11].fText, "DeskJet 648");
  // The id 179 lies outside the range 70 to 82 formed by the ends of this series, so an id can't
  // be worked out from a model's position; each entry has to carry its own.
  EXPECT_EQ(list[0].fModels[11].fStringId, 179);
  EXPECT_STREQ(list[1].fModels[7].fText, "DeskJet 843");
  EXPECT_EQ(list[1].fModels[7].fStringId, 178);
}

#ifdef FERLJET_IMAGING_TESTS_HAVE_RESOURCES
// Each listed model and heading names its own text in the string table.
TEST(ModelCatalogue, AddPrinterListIdsNameTheirTexts) {
  TUIStr en(TUIStr::eEnglish);
  for (const TModelSeries& s : addPrinterModelList()) {
    if (s.fHeadingStringId != eStrNone) { EXPECT_STREQ(en.getUIStr(s.fHeadingStringId), s.fHeading); }
    for (const TModelListEntry& e : s.fModels) EXPECT_STREQ(en.getUIStr(e.fStringId), e.fText);
  }
}
#endif

// Models outside the list: what the rules answer when nothing matches, and
// rules that differ from their look-alikes.
TEST(ModelCatalogue, UnlistedModelsAndLookAlikeRules) {
  // The last two strings differ from real names in letter case only or lack a number, and the
  // empty string contains no needle. "PhotoSmart p1100" must not match, because needles are
  // case-sensitive.
  for (const char* m : {"", "LaserJet 4", "Deskjet", "PhotoSmart p1100"}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(encapsulatorFamily(m), std::nullopt);
    EXPECT_EQ(compressionMethod(m), std::nullopt);
    EXPECT_EQ(halftonerChoice(m, eBetterQuality), std::nullopt);
    EXPECT_EQ(colorTableId(m, eBetterQuality, false), std::nullopt);
    EXPECT_EQ(alignWindowKind(m), std::nullopt);
    EXPECT_EQ(pageGeometryBottomMarginInches(m), 0.5f);
    EXPECT_EQ(thumbnailBottomMarginInches(m), 0.5f);
    EXPECT_FALSE(hasSafeMarginsCheckBox(m));
    EXPECT_FALSE(alignsAutomatically(m));
    EXPECT_FALSE(hasTwoSidedTab(m));
    EXPECT_EQ(autoDuplexerDefault(m), 0);
    // Unlike the rules above, this one falls back to 300 x 300 with four levels for an unknown
    // model. Its nullopt reports a bad quality only, so it can't be used to detect an unsupported
    // model.
    EXPECT_EQ(encapsulatorResAndLevels(m, eBetterQuality, false), (TResAndLevels{300, 300, 4, 300, 300, 4}));
  }
  EXPECT_EQ(encapsulatorFamily(nullptr), std::nullopt);
  // "600" is in the 600 x 300 and margin lists but not in the two-pen group.
  const char* k600 = "DeskJet 600";
  EXPECT_FALSE(inTwoPen600x300Group(k600));
  // Colour levels are 0 here and in faster quality, where the listed two-pen models, which pass
  // true for the capability, expect 2.
  EXPECT_EQ(encapsulatorResAndLevels(k600, eBetterQuality, false), (TResAndLevels{600, 300, 2, 300, 300, 0}));
  EXPECT_EQ(encapsulatorResAndLevels(k600, eFasterQuality, false), (TResAndLevels{300, 300, 2, 300, 300, 0}));
  EXPECT_EQ(pageGeometryBottomMarginInches(k600), 0.6f);
  EXPECT_EQ(encapsulatorFamily(k600), std::nullopt);
  // Two-pen models outside the list still get their group's answers.
  EXPECT_TRUE(inTwoPen600x300Group("DeskJet 4500"));
  EXPECT_EQ(colorTableId("DeskJet 4100", eFasterQuality, true), 5);
  // Unknown quality.
  EXPECT_EQ(encapsulatorResAndLevels("DeskJet 970", 1, false), std::nullopt);
  // The model is a known one, so only the quality value 1 can be the cause of the empty answer.
  EXPECT_EQ(colorTableId("DeskJet 970", 1, false), std::nullopt);
  EXPECT_EQ(halftonerChoice("DeskJet 970", 1), std::nullopt);
}

// A supported model has an answer from every rule whose no-match is an
// error; an unsupported one from none. Probed with every needle of those
// rules and a few strings near them.
TEST(ModelCatalogue, SupportedModelsHaveEveryAnswer) {
  // Bare needles are enough because matching is by substring. Strings such as "960", "820" and
  // "P1200" look like models but should match no row, and "600" matches some rules without being
  // supported.
  const char* kProbes[] = {"600",  "610",  "612",   "640",   "642", "648", "660",   "670",  "672",    "680",  "682",
                           "690",  "692",  "693",   "694",   "695", "697", "2100",  "2150", "2200",   "2250", "4100",
                           "4500", "810",  "812",   "815",   "830", "832", "840",   "842",  "843",    "850",  "855",
                           "870",  "880",  "882",   "890",   "895", "930", "932",   "935",  "950",    "952",  "955",
                           "970",  "6500", "P1000", "P1100", "960", "820", "P1200", "",     "DeskJet"};
  for (const char* m : kProbes) {
    SCOPED_TRACE(m);
    const bool supported = isSupportedModel(m);
    const bool twoPen = inTwoPen600x300Group(m);
    // Comparing the two booleans checks both directions: a supported model without an answer
    // fails, and so does an unsupported model that gets one. A model added to one table but
    // forgotten in another is caught this way.
    EXPECT_EQ(compressionMethod(m).has_value(), supported);
    EXPECT_EQ(halftonerChoice(m, eBetterQuality).has_value(), supported);
    for (int32 q : {eBetterQuality, eFasterQuality, eFaxGrayScaleQuality}) {
      EXPECT_EQ(colorTableId(m, q, twoPen).has_value(), supported) << q;
    }
    // Models that align automatically have no manual window, so either answer counts. Testing the
    // window alone would fail for the 970 family.
    EXPECT_EQ(alignWindowKind(m).has_value() || alignsAutomatically(m), supported);
  }
  for (const TModelSeries& s : addPrinterModelList()) {
    for (const TModelListEntry& e : s.fModels) EXPECT_TRUE(isSupportedModel(e.fText)) << e.fText;
  }
}

// Each listed model reports its own MFG/MDL pair, the number the list
// shows; a model outside the list has none.
TEST(ModelCatalogue, DeviceIdsOfListedModels) {
  // Maps each MDL to the list text that first claimed it, so a clash can name both models.
  std::map<std::string, std::string> seen;
  for (const TModelSeries& s : addPrinterModelList()) {
    for (const TModelListEntry& e : s.fModels) {
      SCOPED_TRACE(e.fText);
      std::optional<TDeviceId> id = deviceIdOf(e.fText);
      ASSERT_TRUE(id.has_value());
      const std::string mdl = id->fModel;
      // emplace keeps the earlier entry when the key exists and returns false in second, so the
      // failure message prints the model that already holds this MDL.
      EXPECT_TRUE(seen.emplace(mdl, e.fText).second) << "shared with " << seen[mdl];
      const std::string text = e.fText;
      // Takes what follows the last space or dash: "DeskJet 970" gives "970", "P-2150U" gives
      // "2150U" and "PhotoSmart P1100" gives "P1100". With neither character, npos + 1 wraps to 0
      // and the whole text is used.
      const std::string number = text.substr(text.find_last_of(" -") + 1);
      EXPECT_NE(mdl.find(number), std::string::npos) << mdl;
      // A semicolon ends a field in an IEEE 1284 device ID, so one inside a value would cut it
      // short for whoever parses the string.
      EXPECT_EQ(std::string(id->fManufacturer).find(';'), std::string::npos);
      EXPECT_EQ(mdl.find(';'), std::string::npos);
    }
  }
  // The sum of the series sizes, 16 + 15 + 7 + 2 + 2 + 2 + 1. It has to change whenever a model
  // joins or leaves the list.
  EXPECT_EQ(seen.size(), 45u);
  EXPECT_STREQ(deviceIdOf("DeskJet 970")->fManufacturer, "HEWLETT-PACKARD");
  EXPECT_STREQ(deviceIdOf("DeskJet 970")->fModel, "DESKJET 970C");
  EXPECT_FALSE(deviceIdOf("DeskJet 960").has_value());
  EXPECT_FALSE(deviceIdOf(nullptr).has_value());
}

TEST(ModelCatalogue, FirstMatchingRowWins) {
  // Strings holding needles of several rows: the rule's order decides.
  struct TCase {
    const char* model;
    EEncapsulatorFamily family;
    ERasterType betterRaster;
    int32 better;
  };
  // The rules don't share one row order. For "DeskJet 870 / 895" the family rule meets 870 first,
  // while the halftoner and colour table rules meet 895 first and give eKKCMY2Raster and 4.
  // Sorting one table to look like another would change these answers.
  const TCase kCases[] = {
      {"DeskJet 870 / 895", e870Family, eKKCMY2Raster, 4},
      {"DeskJet 890 / 970", e890Family, eKKCMY2Raster, 2},
      {"DeskJet 690 / 850", e850Family, eKCMYRaster, 5},
      {"P-2200 / 6500", e870Family, eKCMYRaster, 5},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(encapsulatorFamily(c.model), c.family);
    EXPECT_EQ(halftonerChoice(c.model, eBetterQuality)->fRasterType, c.betterRaster);
    // The capability comes from the same mixed string, so "DeskJet 690 / 850" counts as two-pen
    // and gets table 5, not the 0 that 850 alone would get.
    EXPECT_EQ(colorTableId(c.model, eBetterQuality, inTwoPen600x300Group(c.model)), c.better);
  }
  // The colour table's two-pen group comes after group 3 and before group 5.
  EXPECT_EQ(colorTableId("DeskJet 850", eBetterQuality, true), 5);
  // The true flag has no effect here: 7 is also the answer with false, because the 970 row is
  // tried before the two-pen group. For the 850 above, the flag turns 0 into 5.
  EXPECT_EQ(colorTableId("DeskJet 970", eBetterQuality, true), 7);
}

}  // namespace
