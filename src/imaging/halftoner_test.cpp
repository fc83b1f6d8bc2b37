// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/halftoner.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <typeinfo>

#include "imaging/color_match.h"
#include "imaging/imaging_test_support.h"
#include "imaging/print_guru.h"
#include "platform/color_map.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

namespace {

using Bytes = std::vector<uint8>;

// The tags stand for concrete ditherer classes. expectDitherer turns each into a dynamic_cast, so
// a new ditherer class needs both a tag here and a case there.
enum EKind { kED2, kED3, kED4, kOD };

// Rows in the tables leave out what does not apply: {kED4, 2, 2600} keeps cycle 0 and {kOD, 0}
// keeps width 0 as well, and expectDitherer does not compare those fields for those kinds.
struct TDitherExpect {
  EKind kind;
  int32 offset;
  int32 width = 0;  // error diffusers only
  int32 cycle = 0;  // two-level diffusers only
};

// An ASSERT that fails in here returns from this function only, so the caller still checks its
// remaining ditherers. The null check has to come first because the offset is read through the
// pointer right after it.
void expectDitherer(const TDitherer* d, const TDitherExpect& e) {
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->fPlaneOffset, e.offset);
  switch (e.kind) {
    case kED2: {
      // A pointer dynamic_cast gives null on the wrong class instead of throwing, so the failure
      // message can name the class that was really built.
      const auto* t = dynamic_cast<const TErrorDiffuser2Level*>(d);
      ASSERT_NE(t, nullptr) << typeid(*d).name();
      EXPECT_EQ(t->fWidth, e.width);
      EXPECT_EQ(t->fPlaneCycle, e.cycle);
      break;
    }
    case kED3:
      ASSERT_NE(dynamic_cast<const TErrorDiffuser3Level*>(d), nullptr) << typeid(*d).name();
      EXPECT_EQ(static_cast<const TErrorDiffuser*>(d)->fWidth, e.width);
      break;
    case kED4:
      ASSERT_NE(dynamic_cast<const TErrorDiffuser4Level*>(d), nullptr) << typeid(*d).name();
      EXPECT_EQ(static_cast<const TErrorDiffuser*>(d)->fWidth, e.width);
      break;
    case kOD: ASSERT_NE(dynamic_cast<const TOrderedDitherer2Level*>(d), nullptr) << typeid(*d).name(); break;
  }
}

TEST(ColorHalftoner, ConstructionRows) {
  // One constructor call and what it must produce: the black scale across and down, then the
  // class, first plane and width of each ink's ditherer.
  struct TCase {
    const char* model;
    int32 quality;
    ERasterType type;
    EDitherType dither;
    int32 scaleH, scaleV;
    TDitherExpect black, cyan, magenta, yellow;
  };
  // Black width is 2600 times scaleH, hence 5200 where black is doubled across. With scaleV 2 the
  // two black rows of a colour row alternate between planes 0 and 1, which is cycle 2. A
  // four-level black fills planes 0 and 1 by itself, so in both layouts cyan starts at plane 2.
  // The 890 and 870 rows differ only in the model, yet expect four-level and three-level colour.
  const TCase kCases[] = {
      // clang-format off
      {"DeskJet 970", eBetterQuality, eKKCMY2Raster, eErrorDiffusion, 2, 2,
       {kED2, 0, 5200, 2}, {kED4, 2, 2600}, {kED4, 4, 2600}, {kED4, 6, 2600}},
      {"DeskJet 690", eBetterQuality, eKCMYRaster, eErrorDiffusion, 2, 1,
       {kED2, 0, 5200, 1}, {kED2, 1, 2600, 1}, {kED2, 2, 2600, 1}, {kED2, 3, 2600, 1}},
      {"DeskJet 890", eBetterQuality, eK2CMY2Raster, eErrorDiffusion, 1, 1,
       {kED4, 0, 2600}, {kED4, 2, 2600}, {kED4, 4, 2600}, {kED4, 6, 2600}},
      {"DeskJet 870", eBetterQuality, eK2CMY2Raster, eErrorDiffusion, 1, 1,
       {kED4, 0, 2600}, {kED3, 2, 2600}, {kED3, 4, 2600}, {kED3, 6, 2600}},
      {"Apple CSW 6500", eBetterQuality, eK2CMY2Raster, eErrorDiffusion, 1, 1,
       {kED4, 0, 2600}, {kED3, 2, 2600}, {kED3, 4, 2600}, {kED3, 6, 2600}},
      {"DeskJet 970", eFasterQuality, eKCMYRaster, eErrorDiffusion, 1, 1,
       {kED2, 0, 2600, 1}, {kED2, 1, 2600, 1}, {kED2, 2, 2600, 1}, {kED2, 3, 2600, 1}},
      {"DeskJet 970", eFasterQuality, eKCMYRaster, eOrderedDither, 1, 1,
       {kOD, 0}, {kOD, 1}, {kOD, 2}, {kOD, 3}},
      // clang-format on
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " type " + std::to_string(c.type));
    // The job comes before the halftoner because the constructor's choices depend on the model and
    // quality as well as on its arguments: the same type and dither give different ditherers for
    // the 890 and the 870.
    TTestJob job(c.model, c.quality);
    TColorHalftoner h(c.type, c.dither, 2600);
    EXPECT_EQ(h.fBlackScaleH, c.scaleH);
    EXPECT_EQ(h.fBlackScaleV, c.scaleV);
    expectDitherer(h.fBlackDitherer, c.black);
    expectDitherer(h.fCyanDitherer, c.cyan);
    expectDitherer(h.fMagentaDitherer, c.magenta);
    expectDitherer(h.fYellowDitherer, c.yellow);
    // A plane holds one bit per sample: 2600 / 8 = 325 bytes, or 650 when black is doubled across.
    EXPECT_EQ(h.fPlane[0].fCapacity, 325 * c.scaleH);
  }
}

TEST(GrayHalftoner, ConstructionRows) {
  TTestJob job("DeskJet 970", eFaxGrayScaleQuality);
  {
    TGrayHalftoner h(eKRaster, eOrderedDither, 2600);
    expectDitherer(h.fDitherer, {kOD, 0});
    EXPECT_EQ(h.GetNumPlanes(), 1);
  }
  {
    TGrayHalftoner h(eKRaster, eErrorDiffusion, 2600);
    // For the same raster type the dither argument alone switches the class; black stays at 2600
    // samples, with no doubling as in the colour halftoner.
    expectDitherer(h.fDitherer, {kED2, 0, 2600, 1});
  }
}

TEST(HalftonerDeath, UnsupportedCombinations) {
  // In this style the child process starts the test binary afresh and runs only up to the death
  // statement, rather than carrying on from a fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct TCase {
    const char* model;
    int32 quality;
    ERasterType type;
    EDitherType dither;
  };
  // The third row has the type and dither that ConstructionRows accepts for the same model at
  // eFasterQuality; only the quality makes it unsupported.
  const TCase kCases[] = {
      {"DeskJet 890", eBetterQuality, eK2CMY2Raster, eOrderedDither},
      {"DeskJet 890", eBetterQuality, eKRaster, eErrorDiffusion},
      // A single black plane cannot take two black rows per colour row.
      {"DeskJet 970", eBetterQuality, eKCMYRaster, eErrorDiffusion},
  };
  for (const TCase& c : kCases) {
    // The statement runs in a child process, so the job has to be built inside the block, and
    // nothing it sets up reaches the next case.
    EXPECT_DEATH(
        {
          TTestJob job(c.model, c.quality);
          TColorHalftoner h(c.type, c.dither, 2600);
        },
        "");
  }
  // The gray halftoner drives a single ditherer, so a raster type with four inks must be refused.
  EXPECT_DEATH(
      {
        TTestJob job("DeskJet 890", eFaxGrayScaleQuality);
        TGrayHalftoner h(eKCMYRaster, eOrderedDither, 2600);
      },
      "");
}

// Rows of BGRA pixels.
Bytes row32(std::initializer_list<rgb_color> pixels) {
  Bytes out;
  // rgb_color is written red first but the row is blue first, so {255, 0, 0, 9} becomes the bytes
  // 0, 0, 255, 9.
  for (const rgb_color& p : pixels) out.insert(out.end(), {p.blue, p.green, p.red, p.alpha});
  return out;
}

constexpr rgb_color kWhite{255, 255, 255, 255};
constexpr rgb_color kBlack{0, 0, 0, 255};

// Halftone8 and Halftone32 take no matcher argument and use the global one, so each test gets its
// own, with an empty cache. The table is a member and therefore outlives the matcher that TearDown
// deletes.
struct HalftoneTest : ::testing::Test {
  std::vector<uint8> table = loadCommittedTable(0);
  void SetUp() override { gColorMatch = new TColorMatch(table.data()); }
  void TearDown() override {
    delete gColorMatch;
    // Cleared so that no later test can reach the deleted matcher through the global.
    gColorMatch = nullptr;
  }
};

TEST_F(HalftoneTest, WhiteRowIsBlankAndLeavesPlanes) {
  TTestJob job("DeskJet 970", eBetterQuality);
  TColorHalftoner h(eKKCMY2Raster, eErrorDiffusion, 2600);
  // Marker values that dithering would overwrite: three pixels, even doubled to six samples, would
  // give a length of 1, not 77.
  for (int32 p = 0; p < 8; ++p) {
    h.fPlane[p].fLength = 77;
    h.fPlane[p].fBits[0] = 0x5A;
  }
  Bytes src = row32({kWhite, kWhite, kWhite});
  bool blank = false;
  TRaster& r = h.Halftone32(0, src.data(), 3, blank);
  // The returned raster is the halftoner itself, not a copy, so its planes last only until the
  // next row is dithered.
  EXPECT_EQ(&r, static_cast<TRaster*>(&h));
  EXPECT_TRUE(blank);
  for (int32 p = 0; p < 8; ++p) {
    EXPECT_EQ(h.fPlane[p].fLength, 77);
    EXPECT_EQ(h.fPlane[p].fBits[0], 0x5A);
  }
}

TEST_F(HalftoneTest, BlackPixelSkipsTheMatcherAndDoublesAcross) {
  TTestJob job("DeskJet 970", eBetterQuality);
  TColorHalftoner h(eKKCMY2Raster, eErrorDiffusion, 2600);
  Bytes src = row32({kWhite, kBlack, kWhite, kWhite});
  // Starts as the opposite of the expected result, so the call has to write the flag itself.
  bool blank = true;
  h.Halftone32(5, src.data(), 4, blank);
  EXPECT_FALSE(blank);
  // The cache is filled by the first match, so an unfilled one shows that neither the white nor
  // the black pixels reached the matcher.
  EXPECT_FALSE(gColorMatch->fCacheFilled);
  // Black pixel 1 is black samples 2 and 3 of the 600-dpi row.
  EXPECT_EQ(Bytes(h.fBlack, h.fBlack + 8), (Bytes{0, 0, 255, 255, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(h.fCyan, h.fCyan + 4), (Bytes{0, 0, 0, 0}));
  // Colour row 5 makes black rows 10 (right to left, plane 0) and 11 (left
  // to right, plane 1), each 8 samples wide.
  EXPECT_EQ(h.fPlane[0].fLength, 1);
  // The leftmost sample is the top bit, so samples 2 and 3 are 0x20 + 0x10 = 0x30. Both scan
  // directions must give the same byte.
  EXPECT_EQ(h.fPlane[0].fBits[0], 0x30);
  EXPECT_EQ(h.fPlane[1].fBits[0], 0x30);
  EXPECT_EQ(static_cast<TErrorDiffuser*>(h.fBlackDitherer)->fLastRasterNumber, 11);
  // The colour planes are written even though they have no ink: four pixels make one zero byte.
  // Only a blank row leaves planes as they were.
  for (int32 p = 2; p < 8; ++p) {
    EXPECT_EQ(h.fPlane[p].fLength, 1);
    EXPECT_EQ(h.fPlane[p].fBits[0], 0) << p;
  }
  EXPECT_EQ(static_cast<TErrorDiffuser*>(h.fCyanDitherer)->fLastRasterNumber, 5);
}

TEST_F(HalftoneTest, ColourPixelsGoThroughTheMatcher) {
  TTestJob job("DeskJet 870", eBetterQuality);
  TColorHalftoner h(eK2CMY2Raster, eErrorDiffusion, 2600);
  // The first two pixels differ only in alpha and must get the same inks, so alpha plays no part
  // in the amounts.
  Bytes src = row32({{200, 100, 50, 255}, {200, 100, 50, 0}, kBlack});
  bool blank = true;
  h.Halftone32(1, src.data(), 3, blank);
  // Black has scale 1 for this model and type, so there is one black amount per pixel, three in
  // all.
  EXPECT_EQ(Bytes(h.fBlack, h.fBlack + 3), (Bytes{18, 18, 255}));
  EXPECT_EQ(Bytes(h.fMagenta, h.fMagenta + 3), (Bytes{54, 54, 0}));
  EXPECT_EQ(Bytes(h.fYellow, h.fYellow + 3), (Bytes{123, 123, 0}));
  EXPECT_EQ(h.fPlane[0].fLength, 1);
}

TEST_F(HalftoneTest, GrayHalftonerMatchesGreyOfTheLuminance) {
  TTestJob job("DeskJet 970", eFaxGrayScaleQuality);
  TGrayHalftoner h(eKRaster, eOrderedDither, 2600);
  // Pixel 1 is the last to be matched, since the black and white ones after it skip the matcher;
  // the cache check below relies on that order.
  Bytes src = row32({{128, 128, 128, 255}, {255, 0, 0, 9}, kBlack, kWhite});
  bool blank = true;
  h.Halftone32(0, src.data(), 4, blank);
  EXPECT_FALSE(blank);
  // (255, 0, 0) is grey 76: (30 x 255) / 100; the last one matched stays
  // in the cache, alpha kept.
  EXPECT_EQ(gColorMatch->fCacheKey, (rgb_color{76, 76, 76, 9}));
  // Alpha is 0 here and 9 in the cached key; the interpolated ink does not depend on it.
  const kcmy_color grey76 = TColorMatch::interpolate(table.data(), {76, 76, 76, 0});
  // The two 76s are unrelated: the first is the black ink for grey 128, while grey76 holds the ink
  // for luminance 76.
  EXPECT_EQ(Bytes(h.fBlack, h.fBlack + 4), (Bytes{76, grey76.black, 255, 0}));
  EXPECT_EQ(h.fPlane[0].fLength, 1);
}

TEST_F(HalftoneTest, EightBitPixelsUseTheSystemColourMap) {
  TTestJob job("DeskJet 970", eBetterQuality);
  TColorHalftoner h(eKKCMY2Raster, eErrorDiffusion, 2600);
  const rgb_color* map = system_colors()->color_list;
  // Pick a pure black, a pure white and one coloured entry of the map.
  int black = -1, white = -1, colour = -1;
  for (int i = 0; i < 255; ++i) {
    // The sum is 0 only when all three channels are 0, and 765 = 3 x 255 only when all three are
    // 255, so one number tells both pure colours apart from the rest.
    const int s = map[i].red + map[i].green + map[i].blue;
    if (s == 0 && black < 0) black = i;
    if (s == 765 && white < 0) white = i;
    if (s != 0 && s != 765 && colour < 0) colour = i;
  }
  ASSERT_GE(black, 0);
  ASSERT_GE(white, 0);
  ASSERT_GE(colour, 0);
  Bytes src = {uint8(white), uint8(black), uint8(colour)};
  bool blank = true;
  h.Halftone8(3, src.data(), 3, blank);
  EXPECT_FALSE(blank);
  const kcmy_color c = TColorMatch::interpolate(table.data(), map[colour]);
  // Black is never doubled here, and the black ditherer runs once.
  EXPECT_EQ(Bytes(h.fBlack, h.fBlack + 3), (Bytes{0, 255, c.black}));
  EXPECT_EQ(Bytes(h.fCyan, h.fCyan + 3), (Bytes{0, 0, c.cyan}));
  // Colour row 3 stays black row 3. Halftone32 with this raster type would have ended on black row
  // 7, that is 2 x 3 + 1.
  EXPECT_EQ(static_cast<TErrorDiffuser*>(h.fBlackDitherer)->fLastRasterNumber, 3);
  // blank is false from the call before, so the all-white row has to set it to true.
  Bytes whites = {uint8(white), uint8(white)};
  h.Halftone8(4, whites.data(), 2, blank);
  EXPECT_TRUE(blank);
}

TEST_F(HalftoneTest, BlankRowCutsTheDiffusion) {
  TTestJob job("DeskJet 890", eBetterQuality);
  TColorHalftoner h(eK2CMY2Raster, eErrorDiffusion, 2600);
  Bytes grey(400);  // 100 pixels
  // The colour bytes run from 90 to 126 and each fourth byte is an opaque alpha, so no pixel is
  // pure white or black and each one goes through the matcher.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8(i % 4 == 3 ? 255 : 90 + i % 37);
  Bytes white(400, 255);
  bool blank = false;
  h.Halftone32(0, grey.data(), 100, blank);
  h.Halftone32(1, white.data(), 100, blank);
  EXPECT_TRUE(blank);
  h.Halftone32(2, grey.data(), 100, blank);
  // Plane 2 is the first cyan plane of this type. Its bytes would show errors carried over from
  // row 0 if the blank row did not stop them.
  const Bytes afterGap(h.fPlane[2].fBits, h.fPlane[2].fBits + h.fPlane[2].fLength);
  // Row 2 after a blank row 1 comes out as row 2 of a fresh halftoner.
  TColorHalftoner fresh(eK2CMY2Raster, eErrorDiffusion, 2600);
  // This halftoner has dithered nothing before row 2, so it has no errors to carry in.
  fresh.Halftone32(2, grey.data(), 100, blank);
  EXPECT_EQ(afterGap, Bytes(fresh.fPlane[2].fBits, fresh.fPlane[2].fBits + fresh.fPlane[2].fLength));
}

}  // namespace

namespace {

// The halftoner against the plain composition of its parts: ink amounts
// worked out here, then a separately built ditherer per ink run one after
// the other in the documented order, over rows of random content.
struct TComposition {
  // Error diffusers carry state from row to row, so a composition must be given the same rows in
  // the same order as the halftoner it is compared with, and must skip the same blank ones.
  std::unique_ptr<TDitherer> black, cyan, magenta, yellow;
};

// Builds the ditherers from the raster type and the black scales. Whether colour is three-level or
// four-level is copied from the halftoner's cyan ditherer; ConstructionRows is the test that pins
// that choice to the model.
TComposition composeLike(const TColorHalftoner& h, ERasterType type) {
  TComposition c;
  const int32 sH = h.fBlackScaleH, sV = h.fBlackScaleV;
  // `plane` is the first of the two planes an ink takes, hence the calls with 2, 4 and 6 below.
  auto colour = [&](int32 plane) -> std::unique_ptr<TDitherer> {
    if (dynamic_cast<const TErrorDiffuser3Level*>(h.fCyanDitherer))
      return std::make_unique<TErrorDiffuser3Level>(plane, 2600);
    return std::make_unique<TErrorDiffuser4Level>(plane, 2600);
  };
  if (type == eKCMYRaster) {
    c.black = std::make_unique<TErrorDiffuser2Level>(0, 2600 * sH, sV);
    c.cyan = std::make_unique<TErrorDiffuser2Level>(1, 2600, 1);
    c.magenta = std::make_unique<TErrorDiffuser2Level>(2, 2600, 1);
    c.yellow = std::make_unique<TErrorDiffuser2Level>(3, 2600, 1);
    return c;
  }
  if (type == eK2CMY2Raster) {
    c.black = std::make_unique<TErrorDiffuser4Level>(0, 2600 * sH);
  } else {
    // Two-level black fills one plane per row, and sV as the plane cycle sends the two rows of a
    // colour row to planes 0 and 1.
    c.black = std::make_unique<TErrorDiffuser2Level>(0, 2600 * sH, sV);
  }
  c.cyan = colour(2);
  c.magenta = colour(4);
  c.yellow = colour(6);
  return c;
}

TEST(ColorHalftoner, SameRowsAsItsPartsRunOneByOne) {
  struct TCase {
    const char* model;
    int32 quality;
    ERasterType type;
  };
  const TCase kCases[] = {
      {"DeskJet 970", eBetterQuality, eKKCMY2Raster}, {"DeskJet 690", eBetterQuality, eKCMYRaster},
      {"DeskJet 890", eBetterQuality, eK2CMY2Raster}, {"DeskJet 870", eBetterQuality, eK2CMY2Raster},
      {"DeskJet 970", eFasterQuality, eKCMYRaster},   {"DeskJet 970", eBetterQuality, eK2CMY2Raster},
  };
  // The fixed seed gives the same rows on every run. Adding or removing a draw anywhere changes
  // all the content after it, in the later cases too.
  std::mt19937 rng(5);
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " type " + std::to_string(c.type));
    TTestJob job(c.model, c.quality);
    const std::vector<uint8> table = loadCommittedTable(TColorMatch::chooseTableId());
    TColorMatch matcher(table.data());
    // Colours that take no black ink in this table.
    std::vector<rgb_color> inkless;
    while (inkless.size() < 16) {
      // Braced initialisers are evaluated left to right, so the draws land in the same channels
      // with any compiler.
      const rgb_color p{uint8(rng()), uint8(rng()), uint8(rng()), 255};
      const kcmy_color ink = TColorMatch::interpolate(table.data(), p);
      // White also takes no black ink but is excluded, because it would skip the matcher and could
      // make a style 5 row blank.
      if (ink.black == 0 && p.red + p.green + p.blue != 765) inkless.push_back(p);
    }
    // Matched pixel by pixel, for the cache the halftoner must leave.
    TColorMatch byPixel(table.data());
    // The global points at a local matcher here, so it must be cleared before the end of the loop
    // body destroys that matcher.
    gColorMatch = &matcher;
    {
      TColorHalftoner h(c.type, eErrorDiffusion, 2600);
      TRaster want(c.type, 2600);
      TComposition parts = composeLike(h, c.type);
      const int32 sH = h.fBlackScaleH, sV = h.fBlackScaleV;
      // Sized for the widest row; k has room for two samples per pixel, the largest black scale
      // across.
      std::vector<uint8> k(size_t{2} * 2600), cy(2600), mg(2600), ye(2600);
      for (unsigned long row = 0; row < 60; ++row) {
        // The length changes from row to row, so errors also pass between rows of unequal width.
        const long len = 1 + long(rng() % 2600);
        Bytes src(size_t(4 * len));
        // 3: a blank row; 4: black ink only (the colour rows have nothing
        // to do); 5: colour inks only (black has nothing to do), after the
        // rows before it have carried their errors down or not.
        const int style = int(rng() % 6);
        for (long i = 0; i < len; ++i) {
          rgb_color p{255, 255, 255, 255};
          // The stripes start with black at pixel 0, so even a row of one pixel is not blank.
          // Style 1 starts the same way, which keeps style 3 the one blank style.
          if (style == 4) p = (i / 13) % 3 == 0 ? kBlack : kWhite;
          if (style == 5) p = inkless[size_t(i / 7) % inkless.size()];
          if (style == 0) p = {uint8(rng()), uint8(rng()), uint8(rng()), uint8(rng())};
          if (style == 1)
            p = (i / 50) % 3 == 0 ? kBlack : (i / 50) % 3 == 1 ? kWhite : rgb_color{uint8(row * 6), 90, 200, uint8(i)};
          if (style == 2) p = {uint8(i % 256), uint8(255 - i % 256), uint8((i * 7) % 256), 255};
          src[size_t(4 * i)] = p.blue, src[size_t(4 * i + 1)] = p.green, src[size_t(4 * i + 2)] = p.red,
                         src[size_t(4 * i + 3)] = p.alpha;
          const int s = p.red + p.green + p.blue;
          // Pure pixels get fixed amounts without the table, as in the halftoner: white no ink,
          // black 255 of black and no colour.
          kcmy_color ink = s == 765 ? kcmy_color{0, 0, 0, 0}
                           : s == 0 ? kcmy_color{255, 0, 0, 0}
                                    : TColorMatch::interpolate(table.data(), p);
          if (s != 765 && s != 0) {
            // Only the cache this leaves behind matters; the inks compared come from interpolate
            // above.
            kcmy_color matched;
            byPixel.match(p, matched);
          }
          // With sH 2, pixel 3 fills k[6] and k[7].
          for (int32 j = 0; j < sH; ++j) k[size_t(sH * i + j)] = ink.black;
          cy[size_t(i)] = ink.cyan, mg[size_t(i)] = ink.magenta, ye[size_t(i)] = ink.yellow;
        }
        bool blank = false;
        const long chunks = gMemMgr->CountChunks();
        h.Halftone32(row, src.data(), len, blank);
        ASSERT_EQ(gMemMgr->CountChunks(), chunks);  // a row takes no buffers
        ASSERT_EQ(blank, style == 3);
        // The flag is compared first, since key and value mean something only once a pixel has
        // been matched.
        ASSERT_EQ(matcher.fCacheFilled, byPixel.fCacheFilled) << "row " << row;
        if (byPixel.fCacheFilled) {
          ASSERT_EQ(matcher.fCacheKey, byPixel.fCacheKey) << "row " << row;
          ASSERT_EQ(matcher.fCacheValue, byPixel.fCacheValue) << "row " << row;
        }
        // The composition skips the row as well, so both sides meet the same gap before the next
        // printed row.
        if (blank) continue;
        ASSERT_EQ(Bytes(h.fBlack, h.fBlack + len * sH), Bytes(k.begin(), k.begin() + len * sH)) << "row " << row;
        ASSERT_EQ(Bytes(h.fCyan, h.fCyan + len), Bytes(cy.begin(), cy.begin() + len)) << "row " << row;
        ASSERT_EQ(Bytes(h.fMagenta, h.fMagenta + len), Bytes(mg.begin(), mg.begin() + len)) << "row " << row;
        ASSERT_EQ(Bytes(h.fYellow, h.fYellow + len), Bytes(ye.begin(), ye.begin() + len)) << "row " << row;
        // Both black rows use the same amounts: colour row 7 becomes black rows 14 and 15. They
        // must run in that order, because the second takes up the errors of the first.
        if (sV == 2) {
          parts.black->Halftone(2 * row, k.data(), len * sH, want);
          parts.black->Halftone(2 * row + 1, k.data(), len * sH, want);
        } else {
          parts.black->Halftone(row, k.data(), len * sH, want);
        }
        parts.cyan->Halftone(row, cy.data(), len, want);
        parts.magenta->Halftone(row, mg.data(), len, want);
        parts.yellow->Halftone(row, ye.data(), len, want);
        for (int32 p = 0; p < want.GetNumPlanes(); ++p) {
          // Lengths are asserted first, so the byte comparison covers the same range on both
          // sides.
          ASSERT_EQ(h.fPlane[p].fLength, want.fPlane[p].fLength) << "row " << row << " plane " << p;
          ASSERT_EQ(Bytes(h.fPlane[p].fBits, h.fPlane[p].fBits + h.fPlane[p].fLength),
                    Bytes(want.fPlane[p].fBits, want.fPlane[p].fBits + want.fPlane[p].fLength))
              << "row " << row << " plane " << p;
        }
      }
    }
    gColorMatch = nullptr;
  }
}

}  // namespace

namespace {

// Matching a row into inks and dithering them (ditherInks) gives the planes
// Halftone32 gives, and so do the two halves of that dithering, each into a
// raster of its own (as two threads would run them): black in the first
// planes, cyan, magenta and yellow in the rest, for every colour raster type
// and dither, over rows with gaps (blank rows restart the diffusion) and
// rows with one side idle.
TEST(ColorHalftoner, BlackAndColourHalvesDitherAsTheWholeRow) {
  struct TCase {
    const char* model;
    int32 quality;
    ERasterType type;
    EDitherType dither;
  };
  const TCase kCases[] = {
      {"DeskJet 970", eBetterQuality, eKKCMY2Raster, eErrorDiffusion},
      {"DeskJet 970", eBetterQuality, eK2CMY2Raster, eErrorDiffusion},
      {"DeskJet 890", eBetterQuality, eK2CMY2Raster, eErrorDiffusion},
      {"DeskJet 870", eBetterQuality, eK2CMY2Raster, eErrorDiffusion},
      {"DeskJet 690", eBetterQuality, eKCMYRaster, eErrorDiffusion},
      {"DeskJet 970", eFasterQuality, eKCMYRaster, eOrderedDither},
  };
  std::mt19937 rng(11);
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " type " + std::to_string(c.type) + " dither " + std::to_string(c.dither));
    TTestJob job(c.model, c.quality);
    const std::vector<uint8> table = loadCommittedTable(TColorMatch::chooseTableId());
    TColorMatch matcher(table.data());
    // Three halftoners of one configuration, one for each way of dithering. Each keeps its own
    // diffusion errors, so each must see every printed row exactly once.
    TColorHalftoner direct(c.type, c.dither, 2600);
    TColorHalftoner whole(c.type, c.dither, 2600);
    TColorHalftoner halves(c.type, c.dither, 2600);
    gColorMatch = &matcher;
    TRaster blackOut(c.type, 2600), colourOut(c.type, 2600);
    const int32 blackPlanes = halves.blackPlanes();
    ASSERT_EQ(blackPlanes, c.type == eKCMYRaster ? 1 : 2);
    // Four inks of one byte for each of 2600 pixels, 10400 bytes; shorter rows use only the front
    // of the buffer.
    std::vector<uint8> inks(size_t(whole.inkBytes(2600)));
    unsigned long row = 0;
    for (int32 n = 0; n < 80; ++n, ++row) {
      const long len = n < 40 ? 2600 : 1 + long(rng() % 2600);
      const int style = int(rng() % 5);
      // After row 6 the loop moves on to 7 and this to 8, so none of the halftoners is ever given
      // row 7. The row number, not n, is what shows them the gap.
      if (style == 4) ++row;  // a gap: the row before was blank
      Bytes src(size_t(4 * len));
      for (long i = 0; i < len; ++i) {
        rgb_color p{uint8(rng()), uint8(rng()), uint8(rng()), 255};
        if (style == 1) p = (i / 9) % 2 == 0 ? kBlack : kWhite;             // black only
        if (style == 2) p = rgb_color{uint8(40 + i % 100), 200, 230, 255};  // mostly colour
        // The first 300 pixels are white, so a row of this style with 300 pixels or fewer is
        // really blank and takes the early exit below.
        if (style == 3) p = (i / 300) % 2 == 0 ? kWhite : p;                // white stretches
        src[size_t(4 * i)] = p.blue, src[size_t(4 * i + 1)] = p.green, src[size_t(4 * i + 2)] = p.red,
                       src[size_t(4 * i + 3)] = p.alpha;
      }
      bool blank = false;
      direct.Halftone32(row, src.data(), len, blank);
      // inkRow gets its matcher as an argument, while Halftone32 reads the global; both are the
      // same object here. Its result must agree with Halftone32's blank flag, and a blank row must
      // not go on to ditherInks.
      ASSERT_EQ(whole.inkRow(src.data(), len, &matcher, inks.data()), blank) << "row " << row;
      if (blank) continue;
      whole.ditherInks(row, inks.data(), len);
      // Both halves read the same inks but write to separate rasters, so either may come first.
      halves.ditherBlackInks(row, inks.data(), len, blackOut);
      halves.ditherColorInks(row, inks.data(), len, colourOut);
      for (int32 p = 0; p < whole.GetNumPlanes(); ++p) {
        // For the two-plane black types, planes 0 and 1 come from blackOut and 2 to 7 from
        // colourOut; for eKCMYRaster the split falls after plane 0.
        const TRasterPlane& got = p < blackPlanes ? blackOut.fPlane[p] : colourOut.fPlane[p];
        const TRasterPlane& want = direct.fPlane[p];
        const TRasterPlane* planes[] = {&got, &whole.fPlane[p]};
        for (const TRasterPlane* plane : planes) {
          ASSERT_EQ(plane->fLength, want.fLength) << "row " << row << " plane " << p;
          ASSERT_EQ(Bytes(plane->fBits, plane->fBits + plane->fLength), Bytes(want.fBits, want.fBits + want.fLength))
              << "row " << row << " plane " << p;
        }
      }
    }
    gColorMatch = nullptr;
  }
}

}  // namespace
