// SPDX-License-Identifier: GPL-2.0-or-later
// The model catalogue. Each rule below is copied exactly as its owner states
// it; lists that look alike are kept apart on purpose, because they differ
// in members and order.
#include "imaging/model_rules.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

// Answers what a printer model can do by looking for short needles, mainly model numbers, inside
// the model's name. The rule tables pair needle lists with values; firstMatch returns a pointer to
// the matching row's value or null, and small public functions turn that into an optional, a flag
// or a default. Resolution, halftoner and colour table also depend on the quality. A separate part
// normalizes names as users type them and compares them with the add-printer list, exactly or by
// edit distance. The tables are constant, so no call depends on an earlier one.
bool modelContains(const char* model, const char* needle) {
  return model != nullptr && std::strstr(model, needle) != nullptr;
}

bool modelContainsAny(const char* model, std::span<const char* const> needles) {
  for (const char* needle : needles) {
    if (modelContains(model, needle)) return true;
  }
  return false;
}

namespace {

// The tables below are arrays, and the compiler cannot deduce T from an array for a span
// parameter. That is why the calls spell it out, as in matchesFlag<bool>.
template <typename T>
using Rule = std::span<const TModelRow<T>>;

// --- encapsulator families ---

constexpr const char* kFamily870[] = {"870", "6500"};
constexpr const char* kFamily850[] = {"850", "855"};
constexpr const char* kFamily890[] = {"890"};
constexpr const char* kFamily895[] = {"895", "882", "840", "842", "843", "880", "830", "832", "815", "812", "810"};
constexpr const char* kFamily970[] = {"P1000", "P1100", "930", "932", "935", "950", "952", "955", "970"};
constexpr const char* kFamily670[] = {"610",  "612",  "640",  "642",  "648",  "660", "670", "672",
                                      "680",  "682",  "690",  "692",  "693",  "694", "695", "697",
                                      "2100", "2150", "2200", "2250", "4100", "4500"};
// The six lists share no needle, so a listed model falls into one family whatever the row order. A
// model added here also needs entries in the other rules that should cover it, since each keeps
// its own list.
constexpr TModelRow<EEncapsulatorFamily> kFamilyRule[] = {
    {kFamily870, e870Family}, {kFamily850, e850Family}, {kFamily890, e890Family},
    {kFamily895, e895Family}, {kFamily970, e970Family}, {kFamily670, e670Family},
};

// --- compression method of the encapsulator ---

constexpr const char* kCompressionMethod2[] = {"810", "812", "815", "830", "832",   "840",  "842",
                                               "843", "880", "882", "895", "930",   "932",  "935",
                                               "950", "952", "955", "970", "P1000", "P1100"};
constexpr const char* kCompressionMethod9[] = {"850", "855", "870", "6500", "890",  "610",  "612",  "640",  "642",
                                               "648", "660", "670", "672",  "680",  "682",  "690",  "692",  "693",
                                               "694", "695", "697", "2100", "2150", "2200", "2250", "4100", "4500"};
// Method 2 covers the members of the 895 and 970 families, and method 9 those of the other four.
// The lists have to stay in step with the family rule, or a supported model would get no method.
constexpr TModelRow<int32> kCompressionRule[] = {
    {kCompressionMethod2, 2},
    {kCompressionMethod9, 9},
};

// --- encapsulator levels and black resolution set by the job driver ---

constexpr const char* kLevelsBlackOnly[] = {"600"};
constexpr TModelRow<bool> kLevelsBlackOnlyRule[] = {{kLevelsBlackOnly, true}};

struct TBlackRes {
  int32 fX;
  int32 fY;
};
constexpr const char* kEncapBlack600x600[] = {"810", "812", "815", "830", "832", "840", "842", "843", "880",   "882",
                                              "895", "930", "932", "935", "950", "952", "955", "970", "P1000", "P1100"};
constexpr const char* kEncapBlack600x300[] = {"600", "610",  "612",  "640",  "642",  "648",  "660", "670",
                                              "672", "680",  "682",  "690",  "692",  "693",  "694", "695",
                                              "697", "2100", "2150", "2200", "2250", "4100", "4500"};
// The 850, 855, 870, 6500 and 890 are in neither list. They keep the 300 by 300 black that
// encapsulatorResAndLevels starts from, and with it their four black levels.
constexpr TModelRow<TBlackRes> kEncapBlackResRule[] = {
    {kEncapBlack600x600, {600, 600}},
    {kEncapBlack600x300, {600, 300}},
};

// --- capability groups ---

constexpr const char* kGroupA600x600[] = {"810", "812", "815", "830", "832", "840", "842", "843", "880",   "882",
                                          "895", "930", "932", "935", "950", "952", "955", "970", "P1000", "P1100"};
constexpr TModelRow<bool> kGroupARule[] = {{kGroupA600x600, true}};
constexpr const char* kGroupBTwoPen[] = {"610",  "612",  "640",  "642",  "648",  "660", "670", "672",
                                         "680",  "682",  "690",  "692",  "693",  "694", "695", "697",
                                         "2100", "2150", "2200", "2250", "4100", "4500"};
constexpr TModelRow<bool> kGroupBRule[] = {{kGroupBTwoPen, true}};

// --- halftoner of the page (better quality) ---

constexpr const char* kHalftonerKK[] = {"810", "812", "815", "830", "832", "840", "842", "843", "880",   "882",
                                        "895", "930", "932", "935", "950", "952", "955", "970", "P1000", "P1100"};
constexpr const char* kHalftonerKCMY[] = {"610",  "612",  "640",  "642",  "648",  "660", "670", "672",
                                          "680",  "682",  "690",  "692",  "693",  "694", "695", "697",
                                          "2100", "2150", "2200", "2250", "4100", "4500"};
constexpr const char* kHalftonerK2[] = {"850", "855", "870", "6500", "890"};
// Read only for better quality. The three lists together cover the six families; the 600 has no
// row, so it gets no halftoner at that quality.
constexpr TModelRow<ERasterType> kBetterHalftonerRule[] = {
    {kHalftonerKK, eKKCMY2Raster},
    {kHalftonerKCMY, eKCMYRaster},
    {kHalftonerK2, eK2CMY2Raster},
};

// --- colour ditherers of the two-bit black raster ---

constexpr const char* kFourLevelColor[] = {"890"};
// Narrower than the halftoner rule: the 850, 855, 870 and 6500 share eK2CMY2Raster with the 890
// but are not matched here.
constexpr TModelRow<bool> kFourLevelColorRule[] = {{kFourLevelColor, true}};

// --- colour table by group and quality ---

struct TTableIds {
  int32 fBetter;
  int32 fFaster;
  int32 fGray;
};
constexpr const char* kTableGroup1[] = {"810", "812", "815", "830", "832", "840", "842", "843", "880", "882", "895"};
constexpr const char* kTableGroup2[] = {"890"};
constexpr const char* kTableGroup3[] = {"P1000", "P1100", "930", "932", "935", "950", "952", "955", "970"};
// Group 4 is the two-pen question of the capability rules; it sits between
// the rows above and the one below.
constexpr TTableIds kTableGroup4Ids = {5, 5, 0};
constexpr const char* kTableGroup5[] = {"850", "855", "870", "6500"};
// Looked at before the two-pen flag, so a 970 gets table 7 at better quality and 6 at faster even
// when the caller sets that flag.
constexpr TModelRow<TTableIds> kTableRuleBeforeTwoPen[] = {
    {kTableGroup1, {4, 3, 0}},
    {kTableGroup2, {2, 1, 0}},
    {kTableGroup3, {7, 6, 0}},
};
// Reached only when the rows above miss and the two-pen flag is off. The zeros are real table ids:
// an 870 gets table 0 at each of the three qualities, which is not the same as finding no table.
constexpr TModelRow<TTableIds> kTableRuleAfterTwoPen[] = {
    {kTableGroup5, {0, 0, 0}},
};

// --- page setup entry point: page geometry ---

constexpr const char* kGeometryBottom06[] = {"600", "610",  "612",  "640",  "642",  "648",  "660", "670",
                                             "672", "680",  "682",  "690",  "692",  "693",  "694", "695",
                                             "697", "2100", "2150", "2200", "2250", "4100", "4500"};
constexpr TModelRow<float> kGeometryBottomRule[] = {{kGeometryBottom06, 0.6f}};

// --- print setup entry point: automatic duplexer default ---

constexpr const char* kAutoDuplexer[] = {"970", "P1100"};
// Narrower than the two-sided tab rule: the P1000 and the 930 to 955 get the tab, but their
// default stays 0.
constexpr TModelRow<int32> kAutoDuplexerRule[] = {{kAutoDuplexer, 1}};

// --- page setup window ---

constexpr const char* kSafeMarginsCheckBox[] = {"P1000", "P1100", "930", "932", "935", "950", "952", "955", "970"};
constexpr TModelRow<bool> kSafeMarginsCheckBoxRule[] = {{kSafeMarginsCheckBox, true}};
constexpr const char* kThumbBottom06[] = {"600", "610",  "612",  "640",  "642",  "648",  "660", "670",
                                          "672", "680",  "682",  "690",  "692",  "693",  "694", "695",
                                          "697", "2100", "2150", "2200", "2250", "4100", "4500"};
// The needles equal those of kGeometryBottom06. Changing only one of the two lists would make the
// thumbnail and the page geometry disagree about the bottom margin.
constexpr TModelRow<float> kThumbBottomRule[] = {{kThumbBottom06, 0.6f}};
constexpr const char* kAutoAlign[] = {"P1000", "P1100", "930", "932", "935", "950", "952", "955", "970"};
constexpr TModelRow<bool> kAutoAlignRule[] = {{kAutoAlign, true}};

// --- print dialog window ---

constexpr const char* kTwoSidedTab[] = {"P1000", "P1100", "930", "932", "935", "950", "952", "955", "970"};
constexpr TModelRow<bool> kTwoSidedTabRule[] = {{kTwoSidedTab, true}};

// --- alignment wizard ---

constexpr const char* kAlignBi[] = {"870", "6500", "850", "855",  "890",  "610",  "612",  "640",  "642",
                                    "648", "660",  "670", "672",  "680",  "682",  "690",  "692",  "693",
                                    "694", "695",  "697", "2100", "2150", "2200", "2250", "4100", "4500"};
constexpr const char* kAlignQuad[] = {"895", "882", "840", "842", "843", "880", "832", "830", "815", "812", "810"};
// The two lists cover five of the six families. Members of the 970 family have no row, so
// alignWindowKind is empty for the same listed models that alignsAutomatically accepts.
constexpr TModelRow<EAlignWindowKind> kAlignWindowRule[] = {
    {kAlignBi, eAlignBiWindowKind},
    {kAlignQuad, eAlignQuadWindowKind},
};

// --- add-printer model list ---

constexpr TModelListEntry kSeries600[] = {
    {"DeskJet 697", eStrDeskJet697}, {"DeskJet 695", eStrDeskJet695}, {"DeskJet 694", eStrDeskJet694},
    {"DeskJet 693", eStrDeskJet693}, {"DeskJet 692", eStrDeskJet692}, {"DeskJet 690", eStrDeskJet690},
    {"DeskJet 682", eStrDeskJet682}, {"DeskJet 680", eStrDeskJet680}, {"DeskJet 672", eStrDeskJet672},
    {"DeskJet 670", eStrDeskJet670}, {"DeskJet 660", eStrDeskJet660}, {"DeskJet 648", eStrDeskJet648},
    {"DeskJet 642", eStrDeskJet642}, {"DeskJet 640", eStrDeskJet640}, {"DeskJet 612", eStrDeskJet612},
    {"DeskJet 610", eStrDeskJet610},
};
// A series groups models for the list only and says nothing about their rules: this one mixes
// members of the 850, 870, 890 and 895 families.
constexpr TModelListEntry kSeries800[] = {
    {"DeskJet 895", eStrDeskJet895}, {"DeskJet 890", eStrDeskJet890}, {"DeskJet 882", eStrDeskJet882},
    {"DeskJet 880", eStrDeskJet880}, {"DeskJet 870", eStrDeskJet870}, {"DeskJet 855", eStrDeskJet855},
    {"DeskJet 850", eStrDeskJet850}, {"DeskJet 843", eStrDeskJet843}, {"DeskJet 842", eStrDeskJet842},
    {"DeskJet 840", eStrDeskJet840}, {"DeskJet 832", eStrDeskJet832}, {"DeskJet 830", eStrDeskJet830},
    {"DeskJet 815", eStrDeskJet815}, {"DeskJet 812", eStrDeskJet812}, {"DeskJet 810", eStrDeskJet810},
};
constexpr TModelListEntry kSeries900[] = {
    {"DeskJet 970", eStrDeskJet970}, {"DeskJet 955", eStrDeskJet955}, {"DeskJet 952", eStrDeskJet952},
    {"DeskJet 950", eStrDeskJet950}, {"DeskJet 935", eStrDeskJet935}, {"DeskJet 932", eStrDeskJet932},
    {"DeskJet 930", eStrDeskJet930},
};
constexpr TModelListEntry kSeriesApollo2100[] = {{"P-2150U", eStrP2150U}, {"P-2100U", eStrP2100U}};
constexpr TModelListEntry kSeriesApollo2200[] = {{"P-2250", eStrP2250}, {"P-2200", eStrP2200}};
constexpr TModelListEntry kSeriesPhotoSmart[] = {{"PhotoSmart P1100", eStrPhotoSmartP1100},
                                                 {"PhotoSmart P1000", eStrPhotoSmartP1000}};
constexpr TModelListEntry kSeriesApple[] = {{"Apple CSW 6500", eStrAppleCSW6500}};
// The order counts, because closeModelNames keeps it between equally close names. The texts also
// hold the needles the rules look for, so rewording one can change its answers: without "2150" in
// it, "P-2150U" would lose its family.
constexpr TModelSeries kAddPrinterModelList[] = {
    {"HP DeskJet 600 Series", eStrSeriesDeskJet600, kSeries600},
    {"HP DeskJet 800 Series", eStrSeriesDeskJet800, kSeries800},
    {"HP DeskJet 900 Series", eStrNone, kSeries900},
    {"Apollo 2100 Series", eStrSeriesApollo2100, kSeriesApollo2100},
    {"Apollo 2200 Series", eStrSeriesApollo2200, kSeriesApollo2200},
    {"HP PhotoSmart Series", eStrSeriesPhotoSmart, kSeriesPhotoSmart},
    {"Apple Color StyleWriter", eStrSeriesAppleColorStyleWriter, kSeriesApple},
};

// --- identity on the printer port ---

// The manufacturer and model (IEEE 1284 MFG and MDL) each listed model reports,
// so that a print system can match a connected printer to its model.
constexpr const char* kDeviceId0[] = {"DeskJet 697"};
constexpr const char* kDeviceId1[] = {"DeskJet 695"};
constexpr const char* kDeviceId2[] = {"DeskJet 694"};
constexpr const char* kDeviceId3[] = {"DeskJet 693"};
constexpr const char* kDeviceId4[] = {"DeskJet 692"};
constexpr const char* kDeviceId5[] = {"DeskJet 690"};
constexpr const char* kDeviceId6[] = {"DeskJet 682"};
constexpr const char* kDeviceId7[] = {"DeskJet 680"};
constexpr const char* kDeviceId8[] = {"DeskJet 672"};
constexpr const char* kDeviceId9[] = {"DeskJet 670"};
constexpr const char* kDeviceId10[] = {"DeskJet 660"};
constexpr const char* kDeviceId11[] = {"DeskJet 648"};
constexpr const char* kDeviceId12[] = {"DeskJet 642"};
constexpr const char* kDeviceId13[] = {"DeskJet 640"};
constexpr const char* kDeviceId14[] = {"DeskJet 612"};
constexpr const char* kDeviceId15[] = {"DeskJet 610"};
constexpr const char* kDeviceId16[] = {"DeskJet 895"};
constexpr const char* kDeviceId17[] = {"DeskJet 890"};
constexpr const char* kDeviceId18[] = {"DeskJet 882"};
constexpr const char* kDeviceId19[] = {"DeskJet 880"};
constexpr const char* kDeviceId20[] = {"DeskJet 870"};
constexpr const char* kDeviceId21[] = {"DeskJet 855"};
constexpr const char* kDeviceId22[] = {"DeskJet 850"};
constexpr const char* kDeviceId23[] = {"DeskJet 843"};
constexpr const char* kDeviceId24[] = {"DeskJet 842"};
constexpr const char* kDeviceId25[] = {"DeskJet 840"};
constexpr const char* kDeviceId26[] = {"DeskJet 832"};
constexpr const char* kDeviceId27[] = {"DeskJet 830"};
constexpr const char* kDeviceId28[] = {"DeskJet 815"};
constexpr const char* kDeviceId29[] = {"DeskJet 812"};
constexpr const char* kDeviceId30[] = {"DeskJet 810"};
constexpr const char* kDeviceId31[] = {"DeskJet 970"};
constexpr const char* kDeviceId32[] = {"DeskJet 955"};
constexpr const char* kDeviceId33[] = {"DeskJet 952"};
constexpr const char* kDeviceId34[] = {"DeskJet 950"};
constexpr const char* kDeviceId35[] = {"DeskJet 935"};
constexpr const char* kDeviceId36[] = {"DeskJet 932"};
constexpr const char* kDeviceId37[] = {"DeskJet 930"};
constexpr const char* kDeviceId38[] = {"PhotoSmart P1100"};
constexpr const char* kDeviceId39[] = {"PhotoSmart P1000"};
constexpr const char* kDeviceId40[] = {"P-2150U"};
constexpr const char* kDeviceId41[] = {"P-2100U"};
constexpr const char* kDeviceId42[] = {"P-2250"};
constexpr const char* kDeviceId43[] = {"P-2200"};
constexpr const char* kDeviceId44[] = {"Apple CSW 6500"};
// These needles are whole list texts, not numbers, so a name that holds only "697" has a family
// but no device id. There is one row for each of the 45 entries of the model list, and a new entry
// needs its own row here.
constexpr TModelRow<TDeviceId> kDeviceIdRule[] = {
    {kDeviceId0, {"HEWLETT-PACKARD", "DESKJET 697C"}},
    {kDeviceId1, {"HEWLETT-PACKARD", "DESKJET 695C"}},
    {kDeviceId2, {"HEWLETT-PACKARD", "DESKJET 694C"}},
    {kDeviceId3, {"HEWLETT-PACKARD", "DESKJET 693C"}},
    {kDeviceId4, {"HEWLETT-PACKARD", "DESKJET 692C"}},
    {kDeviceId5, {"HEWLETT-PACKARD", "DESKJET 690C"}},
    {kDeviceId6, {"HEWLETT-PACKARD", "DESKJET 682C"}},
    {kDeviceId7, {"HEWLETT-PACKARD", "DESKJET 680C"}},
    {kDeviceId8, {"HEWLETT-PACKARD", "DESKJET 672C"}},
    {kDeviceId9, {"HEWLETT-PACKARD", "DESKJET 670C"}},
    {kDeviceId10, {"HEWLETT-PACKARD", "DESKJET 660C"}},
    {kDeviceId11, {"HEWLETT-PACKARD", "DESKJET 648C"}},
    {kDeviceId12, {"HEWLETT-PACKARD", "DESKJET 642C"}},
    {kDeviceId13, {"HEWLETT-PACKARD", "DESKJET 640C"}},
    {kDeviceId14, {"HEWLETT-PACKARD", "DESKJET 612C"}},
    {kDeviceId15, {"HEWLETT-PACKARD", "DESKJET 610C"}},
    {kDeviceId16, {"HEWLETT-PACKARD", "DESKJET 895C"}},
    {kDeviceId17, {"HEWLETT-PACKARD", "DESKJET 890C"}},
    {kDeviceId18, {"HEWLETT-PACKARD", "DESKJET 882C"}},
    {kDeviceId19, {"HEWLETT-PACKARD", "DESKJET 880C"}},
    {kDeviceId20, {"HEWLETT-PACKARD", "DESKJET 870C"}},
    {kDeviceId21, {"HEWLETT-PACKARD", "DESKJET 855C"}},
    {kDeviceId22, {"HEWLETT-PACKARD", "DESKJET 850C"}},
    {kDeviceId23, {"HEWLETT-PACKARD", "DESKJET 843C"}},
    {kDeviceId24, {"HEWLETT-PACKARD", "DESKJET 842C"}},
    {kDeviceId25, {"HEWLETT-PACKARD", "DESKJET 840C"}},
    {kDeviceId26, {"HEWLETT-PACKARD", "DESKJET 832C"}},
    {kDeviceId27, {"HEWLETT-PACKARD", "DESKJET 830C"}},
    {kDeviceId28, {"HEWLETT-PACKARD", "DESKJET 815C"}},
    {kDeviceId29, {"HEWLETT-PACKARD", "DESKJET 812C"}},
    {kDeviceId30, {"HEWLETT-PACKARD", "DESKJET 810C"}},
    {kDeviceId31, {"HEWLETT-PACKARD", "DESKJET 970C"}},
    {kDeviceId32, {"HEWLETT-PACKARD", "DESKJET 955C"}},
    {kDeviceId33, {"HEWLETT-PACKARD", "DESKJET 952C"}},
    {kDeviceId34, {"HEWLETT-PACKARD", "DESKJET 950C"}},
    {kDeviceId35, {"HEWLETT-PACKARD", "DESKJET 935C"}},
    {kDeviceId36, {"HEWLETT-PACKARD", "DESKJET 932C"}},
    {kDeviceId37, {"HEWLETT-PACKARD", "DESKJET 930C"}},
    {kDeviceId38, {"HEWLETT-PACKARD", "PHOTOSMART P1100"}},
    {kDeviceId39, {"HEWLETT-PACKARD", "PHOTOSMART P1000"}},
    {kDeviceId40, {"APOLLO", "P-2150U"}},
    {kDeviceId41, {"APOLLO", "P-2100U"}},
    {kDeviceId42, {"APOLLO", "P-2250"}},
    {kDeviceId43, {"APOLLO", "P-2200"}},
    {kDeviceId44, {"APPLE", "COLOR STYLEWRITER 6500"}},
};

// Only the presence of a matching row counts. The stored bool is not read, so a row with false
// would still give true; to say no, leave the model out.
template <typename T>
bool matchesFlag(Rule<T> rule, const char* model) {
  return firstMatch(rule, model) != nullptr;
}

}  // namespace

// The test goes by the needles of the family lists, not by the add-printer list. A 4500 passes
// though it is not listed there, and a 600 fails because no family has it.
bool isSupportedModel(const char* model) { return encapsulatorFamily(model).has_value(); }

std::optional<EEncapsulatorFamily> encapsulatorFamily(const char* model) {
  const EEncapsulatorFamily* f = firstMatch<EEncapsulatorFamily>(kFamilyRule, model);
  if (f == nullptr) return std::nullopt;
  return *f;
}

std::optional<int32> compressionMethod(const char* model) {
  const int32* m = firstMatch<int32>(kCompressionRule, model);
  if (m == nullptr) return std::nullopt;
  return *m;
}

// Starts from 300 by 300 for black and colour and raises only black, only for better quality. A
// 970 at that quality without the flag ends at 600 by 600 with 2 black and 4 colour levels; an 890
// stays at 300 by 300 with 4 and 4. An unknown quality gives an empty result, but an unknown model
// does not.
std::optional<TResAndLevels> encapsulatorResAndLevels(const char* model, int32 quality, bool twoPenColor600) {
  const bool blackOnly = matchesFlag<bool>(kLevelsBlackOnlyRule, model);
  TResAndLevels r{300, 300, 0, 300, 300, 0};
  switch (quality) {
    case eBetterQuality:
      if (twoPenColor600) {
        r.fBlackLevels = 2;
        r.fColorLevels = 2;
      } else if (blackOnly) {
        r.fBlackLevels = 2;
        r.fColorLevels = 0;
      } else {
        r.fBlackLevels = 4;
        r.fColorLevels = 4;
      }
      // Runs after the levels are chosen because it overrides one of them: at the higher black
      // resolution the black levels become 2, while the colour levels stay as set.
      if (const TBlackRes* res = firstMatch<TBlackRes>(kEncapBlackResRule, model)) {
        r.fBlackResX = res->fX;
        r.fBlackResY = res->fY;
        r.fBlackLevels = 2;
      }
      return r;
    case eFasterQuality:
      r.fBlackLevels = 2;
      r.fColorLevels = blackOnly ? 0 : 2;
      return r;
    case eFaxGrayScaleQuality:
      r.fBlackLevels = 2;
      r.fColorLevels = 0;
      return r;
    default: return std::nullopt;
  }
}

bool inBlack600x600Group(const char* model) { return matchesFlag<bool>(kGroupARule, model); }

bool inTwoPen600x300Group(const char* model) { return matchesFlag<bool>(kGroupBRule, model); }

// The model matters only at better quality, where one outside the table gets an empty result. At
// faster and gray quality the choice is fixed, so even an unknown model gets an answer and a
// result does not prove support.
std::optional<THalftonerChoice> halftonerChoice(const char* model, int32 quality) {
  switch (quality) {
    case eBetterQuality: {
      const ERasterType* t = firstMatch<ERasterType>(kBetterHalftonerRule, model);
      if (t == nullptr) return std::nullopt;
      return THalftonerChoice{eColorHalftonerKind, *t, eErrorDiffusion};
    }
    case eFasterQuality: return THalftonerChoice{eColorHalftonerKind, eKCMYRaster, eErrorDiffusion};
    case eFaxGrayScaleQuality: return THalftonerChoice{eGrayHalftonerKind, eKRaster, eOrderedDither};
    default: return std::nullopt;
  }
}

bool usesFourLevelColorDitherers(const char* model) { return matchesFlag<bool>(kFourLevelColorRule, model); }

// Up to three lookups run until one succeeds: the first rows, the caller's flag, the last row. A
// 670 gets table 5 at better or faster quality when twoPenColor600 is set, and no table when it is
// not, because its number is in neither rule. The flag changes nothing for an 890, which is found
// first.
std::optional<int32> colorTableId(const char* model, int32 quality, bool twoPenColor600) {
  const TTableIds* ids = firstMatch<TTableIds>(kTableRuleBeforeTwoPen, model);
  if (ids == nullptr && twoPenColor600) ids = &kTableGroup4Ids;
  if (ids == nullptr) ids = firstMatch<TTableIds>(kTableRuleAfterTwoPen, model);
  if (ids == nullptr) return std::nullopt;
  switch (quality) {
    case eBetterQuality: return ids->fBetter;
    case eFasterQuality: return ids->fFaster;
    case eFaxGrayScaleQuality: return ids->fGray;
    default: return std::nullopt;
  }
}

// Half an inch is also the answer for an unknown model, so the result does not show whether the
// model was recognized.
float pageGeometryBottomMarginInches(const char* model) {
  const float* b = firstMatch<float>(kGeometryBottomRule, model);
  return b != nullptr ? *b : 0.5f;
}

float thumbnailBottomMarginInches(const char* model) {
  const float* b = firstMatch<float>(kThumbBottomRule, model);
  return b != nullptr ? *b : 0.5f;
}

bool hasSafeMarginsCheckBox(const char* model) { return matchesFlag<bool>(kSafeMarginsCheckBoxRule, model); }

bool alignsAutomatically(const char* model) { return matchesFlag<bool>(kAutoAlignRule, model); }

bool hasTwoSidedTab(const char* model) { return matchesFlag<bool>(kTwoSidedTabRule, model); }

int32 autoDuplexerDefault(const char* model) {
  const int32* v = firstMatch<int32>(kAutoDuplexerRule, model);
  return v != nullptr ? *v : 0;
}

std::optional<EAlignWindowKind> alignWindowKind(const char* model) {
  const EAlignWindowKind* k = firstMatch<EAlignWindowKind>(kAlignWindowRule, model);
  if (k == nullptr) return std::nullopt;
  return *k;
}

// The span points at constant data that lives as long as the program, so callers may keep it.
std::span<const TModelSeries> addPrinterModelList() { return kAddPrinterModelList; }

std::optional<TDeviceId> deviceIdOf(const char* model) {
  const TDeviceId* id = firstMatch<TDeviceId>(kDeviceIdRule, model);
  if (id == nullptr) return std::nullopt;
  return *id;
}

// --- model names as users type them ---

namespace {

// Makers a user may put before the list's text, and longer spellings of
// the list's short ones.
constexpr const char* kMakerPrefixes[] = {"hewlettpackard", "hp", "apollo", "apple"};
// The order matters: the second word is part of the first, and tried first it would turn
// "colorstylewriter" into "colorcsw".
constexpr std::pair<const char*, const char*> kLongSpellings[] = {{"colorstylewriter", "csw"}, {"stylewriter", "csw"}};
// Letters after the model number on the printer's case.
constexpr const char* kCaseSuffixes[] = {"c", "cse", "cxi", "cm", "ci", "cv", "cvi", "tv", "xi", "se"};

// Lower case without spaces, dashes and underscores; no maker in front.
std::string modelKey(const char* text) {
  std::string key;
  // A null pointer gives an empty key, as does text made only of separators.
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '-' || c == '_' || c == '\t') continue;
    key += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  for (const char* maker : kMakerPrefixes) {
    // The size test keeps a maker word typed alone, so "HP" becomes "hp" and not an empty key. The
    // break means that at most one maker is removed.
    if (key.rfind(maker, 0) == 0 && key.size() > std::strlen(maker)) {
      key.erase(0, std::strlen(maker));
      break;
    }
  }
  for (const auto& [longer, shorter] : kLongSpellings) {
    if (const size_t at = key.find(longer); at != std::string::npos) key.replace(at, std::strlen(longer), shorter);
  }
  return key;
}

}  // namespace

// Both sides go through modelKey, so case, spaces and dashes do not matter. A key matches when it
// equals a list entry's key or is that key plus a known case suffix. The returned pointer is the
// list's own text and lives as long as the program. A bare "970" finds nothing here, as the entry
// has a word in front; closeModelNames handles that.
const char* matchModelName(const char* typed) {
  const std::string key = modelKey(typed);
  if (key.empty()) return nullptr;
  for (const TModelSeries& series : kAddPrinterModelList) {
    for (const TModelListEntry& entry : series.fModels) {
      const std::string model = modelKey(entry.fText);
      if (key == model) return entry.fText;
      if (key.size() > model.size() && key.compare(0, model.size(), model) == 0) {
        const std::string rest = key.substr(model.size());
        for (const char* suffix : kCaseSuffixes) {
          // The whole remainder must be a suffix, so extra digits cannot turn one model number
          // into another.
          if (rest == suffix) return entry.fText;
        }
      }
    }
  }
  return nullptr;
}

// Gives each list entry the smallest of up to three distances, keeps those within the limit and
// returns the nearest ones, at most as many as asked for. For "970" the 970 comes first with
// distance 1 and the 697 second with 2, through the shared "97". An empty key finds nothing: its
// distance to an entry is the length of that entry's key, at least 5, and the limit is then 2.
std::vector<const char*> closeModelNames(const char* typed, size_t most) {
  const std::string key = modelKey(typed);
  const size_t firstDigit = key.find_first_of("0123456789");
  const bool hasDigit = firstDigit != std::string::npos;
  // Longer names allow more typing errors, with 2 as the floor: a key of 3 characters allows 2,
  // one of 10 allows 3 and one of 12 allows 4.
  const size_t limit = std::max<size_t>(2, key.size() / 3);
  std::vector<std::pair<size_t, const char*>> found;
  for (const TModelSeries& series : kAddPrinterModelList) {
    for (const TModelListEntry& entry : series.fModels) {
      const std::string model = modelKey(entry.fText);
      size_t d = nameDistance(key, model);
      // The number alone ("970"), or the number and the case letters ("970cxi").
      for (size_t cut = key.size(); hasDigit && cut > 0; --cut) {
        // The longest head that ends the model's key is met first and costs least. It must hold a
        // digit, or one shared letter at the end would count as a match.
        const std::string head = key.substr(0, cut);
        if (model.size() >= head.size() && model.compare(model.size() - head.size(), head.size(), head) == 0 &&
            head.find_first_of("0123456789") != std::string::npos) {
          // One for the words missing in front plus one for each character cut off the end: "970"
          // costs 1 and "970c" costs 2, both within the limit of 2 for such short keys.
          d = std::min(d, size_t(1) + (key.size() - cut));
          break;
        }
      }
      // A short letter abbreviation before the number ("dj 970", "dj970c").
      if (firstDigit != std::string::npos && firstDigit > 0 && firstDigit <= 3) {
        const std::string tail = key.substr(firstDigit);
        const size_t digits = tail.find_first_not_of("0123456789");
        const std::string number = tail.substr(0, digits);
        const std::string rest = digits == std::string::npos ? "" : tail.substr(digits);
        bool caseLetters = rest.empty();
        for (const char* suffix : kCaseSuffixes) caseLetters = caseLetters || rest == suffix;
        // The number needs at least three digits and no further digit before it in the model's
        // key; otherwise "dj100" would match the P1100 through its last three digits. The cost of
        // 2 always passes, because the limit is never below 2.
        if (number.size() >= 3 && caseLetters && model.size() > number.size() &&
            model.compare(model.size() - number.size(), number.size(), number) == 0 &&
            !std::isdigit(static_cast<unsigned char>(model[model.size() - number.size() - 1])))
          d = std::min(d, size_t(2));
      }
      if (d <= limit) found.emplace_back(d, entry.fText);
    }
  }
  // The sort is stable, so entries at equal distance keep the order of the list.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const char*> out;
  for (const auto& f : found) {
    if (out.size() == most) break;
    out.push_back(f.second);
  }
  return out;
}

// Counts the fewest single-character insertions, deletions and replacements that turn a into b,
// ignoring case. Only one row of the distance table is kept: after step i, row[j] is the distance
// from the first i characters of a to the first j of b. Swapped digits count as two changes, so
// "907" and "970" are 2 apart, while "P1000" and "p1100" are 1 apart. An empty string is as far
// away as the other is long.
size_t nameDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old value is saved before it is overwritten, since the next column needs it as its
      // diagonal.
      const size_t above = row[j];
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}
