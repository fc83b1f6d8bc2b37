// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/color_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "imaging/imaging_test_support.h"
#include "imaging/print_guru.h"
#include "runtime/job_settings.h"

namespace {

TEST(ColorMatch, WorkedResults) {
  struct TCase {
    int table;
    rgb_color in;
    kcmy_color out;
  };
  const TCase kCases[] = {
      {0, {0, 0, 0, 255}, {255, 75, 75, 75}},
      {0, {200, 100, 50, 255}, {18, 0, 54, 123}},
      // Multiples of 16 use their grid point exactly.
      {0, {128, 128, 128, 255}, {76, 0, 0, 0}},
      {3, {0, 0, 0, 0}, {200, 110, 110, 108}},
      {6, {128, 128, 128, 0}, {0, 107, 93, 93}},
      // 255 mixes grid points 15 and 16 as 1/16 and 15/16: a trace of the
      // near-white points' cyan and yellow (the points beside white on the
      // white-to-cyan and white-to-yellow edges carry no magenta).
      {7, {255, 255, 255, 255}, {0, 1, 0, 1}},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.table);
    const std::vector<uint8> t = loadCommittedTable(c.table);
    TColorMatch m(t.data());
    kcmy_color out{9, 9, 9, 9};
    m.match(c.in, out);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(TColorMatch::interpolate(t.data(), c.in), c.out);
  }
}

TEST(ColorMatch, InterpolationWeightsAddUp) {
  // A table whose every point is the same colour gives that colour back for
  // every input; one whose points are their blue index x 16 gives the blue
  // channel back (rounded down), for any red and green.
  std::vector<uint8> flat(kColorTableBytes), ramp(kColorTableBytes);
  for (int e = 0; e < kColorTablePoints; ++e) {
    const size_t at = 4 * size_t(e);
    flat[at] = 10, flat[at + 1] = 20, flat[at + 2] = 200, flat[at + 3] = 255;
    const int b = e % 17;
    ramp[at] = uint8(b == 16 ? 255 : 16 * b);
  }
  for (int v = 0; v < 256; v += 5) {
    const rgb_color c{uint8(v), uint8(255 - v), uint8(v), 0};
    EXPECT_EQ(TColorMatch::interpolate(flat.data(), c), (kcmy_color{10, 20, 200, 255})) << v;
    // Grid point 16 holds 255 rather than 256, so the last cell rounds down.
    const int want = v < 240 ? v : (16 * 15 * (16 - (v & 15)) + 255 * (v & 15)) / 16;
    EXPECT_EQ(TColorMatch::interpolate(ramp.data(), c).black, want) << v;
  }
}

// Every fast form of the interpolation against the plain sum.
void expectFastFormsGivePlainSums(const TColorMatch& m, const uint8* table, const rgb_color& c) {
  const kcmy_color plain = TColorMatch::interpolate(table, c);
  ASSERT_EQ(m.interpolateExpanded(c), plain);
#if defined(__SSE2__)
  ASSERT_EQ(m.interpolateLanes(c), plain);
#endif
  ASSERT_EQ(m.interpolateFast(c), plain);
}

TEST(ColorMatch, ExpandedTableGivesThePlainSums) {
  std::mt19937 rng(99);
  const uint8 kEdges[] = {0, 1, 15, 16, 17, 127, 128, 239, 240, 241, 254, 255};
  for (int id = 0; id < kColorTableCount; ++id) {
    SCOPED_TRACE(id);
    const std::vector<uint8> t = loadCommittedTable(id);
    auto m = std::make_unique<TColorMatch>(t.data());
    for (uint8 r : kEdges) {
      for (uint8 g : kEdges) {
        for (uint8 b : kEdges) {
          const rgb_color c{r, g, b, 255};
          ASSERT_NO_FATAL_FAILURE(expectFastFormsGivePlainSums(*m, t.data(), c));
        }
      }
    }
    for (int n = 0; n < 20000; ++n) {
      const rgb_color c{uint8(rng()), uint8(rng()), uint8(rng()), 0};
      ASSERT_NO_FATAL_FAILURE(expectFastFormsGivePlainSums(*m, t.data(), c));
    }
  }
  // Extreme tables: every ink full, and inks alternating between 0 and 255.
  std::vector<uint8> full(kColorTableBytes, 255), alternating(kColorTableBytes);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = (i / 4 + i) % 2 ? 255 : 0;
  for (const std::vector<uint8>* t : {&full, &alternating}) {
    auto m = std::make_unique<TColorMatch>(t->data());
    for (int n = 0; n < 5000; ++n) {
      const rgb_color c{uint8(rng()), uint8(rng()), uint8(rng()), 0};
      ASSERT_NO_FATAL_FAILURE(expectFastFormsGivePlainSums(*m, t->data(), c));
    }
  }
}

TEST(ColorMatch, OneEntryCacheIgnoresAlpha) {
  std::vector<uint8> t = loadCommittedTable(0);
  TColorMatch m(t.data());
  kcmy_color out{};
  // Empty at first: black is interpolated, not taken from an empty cache.
  EXPECT_FALSE(m.CheckCache({0, 0, 0, 0}, out));
  m.match({0, 0, 0, 0}, out);
  EXPECT_EQ(out, (kcmy_color{255, 75, 75, 75}));
  m.match({200, 100, 50, 255}, out);
  // Clear the points under the cache: a colour differing only in alpha is
  // still answered from the cache, a new colour is not.
  std::fill(std::begin(m.fExpanded), std::end(m.fExpanded), 0);
  std::fill(t.begin(), t.end(), 0);
  m.match({200, 100, 50, 7}, out);
  EXPECT_EQ(out, (kcmy_color{18, 0, 54, 123}));
  m.match({200, 100, 51, 255}, out);
  EXPECT_EQ(out, (kcmy_color{0, 0, 0, 0}));
}

TEST(ColorMatch, TableChoice) {
  struct TCase {
    const char* model;
    int32 quality;
    int32 table;
  };
  const TCase kCases[] = {
      {"PhotoSmart P1000", eFasterQuality, 6},  {"PhotoSmart P1000", eBetterQuality, 7},
      {"DeskJet 970", eBetterQuality, 7},       {"DeskJet 895", eBetterQuality, 4},
      {"DeskJet 895", eFasterQuality, 3},       {"DeskJet 890", eBetterQuality, 2},
      {"DeskJet 890", eFasterQuality, 1},       {"DeskJet 695", eBetterQuality, 5},
      {"DeskJet 695", eFasterQuality, 5},       {"P-2250", eBetterQuality, 5},
      {"DeskJet 870", eBetterQuality, 0},       {"Apple CSW 6500", eFasterQuality, 0},
      {"DeskJet 970", eFaxGrayScaleQuality, 0}, {"DeskJet 695", eFaxGrayScaleQuality, 0},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " q" + std::to_string(c.quality));
    TTestJob job(c.model, c.quality);
    EXPECT_EQ(TColorMatch::chooseTableId(), c.table);
  }
}

#ifdef FERLJET_IMAGING_TESTS_HAVE_RESOURCES
TEST(ColorMatch, LoadsTheChosenTableFromTheResources) {
  TTestJob job("PhotoSmart P1000", eFasterQuality);
  TColorMatch m;
  const std::vector<uint8> t = loadCommittedTable(6);
  EXPECT_EQ(0, std::memcmp(m.fTheMatchArrayPtr, t.data(), size_t(kColorTableBytes)));
  kcmy_color out{};
  m.match({0, 0, 0, 255}, out);
  EXPECT_EQ(out, (kcmy_color{255, 119, 107, 107}));
}
#endif

}  // namespace
