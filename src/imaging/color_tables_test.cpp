// SPDX-License-Identifier: GPL-2.0-or-later
// The committed colour tables: what the generator writes, the corner rows
// every table must have, and the shape of the printer model behind them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "color_table_model.h"
#include "imaging/color_match.h"
#include "imaging/imaging_test_support.h"

namespace {

kcmy_color point(const std::vector<uint8>& t, int r, int g, int b) {
  const size_t e = size_t((r * 17 + g) * 17 + b) * 4;
  return {t[e], t[e + 1], t[e + 2], t[e + 3]};
}

TEST(ColorTables, CommittedTablesAreTheGeneratorsOutput) {
  for (int id = 0; id < kColorTableCount; ++id) {
    SCOPED_TRACE(id);
    const std::vector<uint8> committed = loadCommittedTable(id);
    ASSERT_EQ(committed.size(), size_t(id == 6 ? 19728 : 19652));
    EXPECT_TRUE(committed == colortables::generateColorTable(id));
  }
}

TEST(ColorTables, CornerRows) {
  struct TRow {
    kcmy_color black, white, red, blue, gray;
  };
  const TRow kRows[kColorTableCount] = {
      {{255, 75, 75, 75}, {0, 0, 0, 0}, {0, 0, 166, 208}, {0, 180, 106, 0}, {76, 0, 0, 0}},
      {{255, 100, 100, 85}, {0, 0, 0, 0}, {0, 0, 213, 235}, {0, 227, 182, 0}, {0, 67, 66, 68}},
      {{255, 100, 100, 85}, {0, 0, 0, 0}, {0, 0, 185, 207}, {0, 198, 145, 0}, {0, 67, 66, 68}},
      {{200, 110, 110, 108}, {0, 0, 0, 0}, {0, 0, 229, 255}, {0, 255, 115, 0}, {0, 70, 74, 71}},
      {{255, 110, 110, 108}, {0, 0, 0, 0}, {0, 0, 229, 255}, {0, 255, 112, 0}, {0, 70, 74, 71}},
      {{250, 70, 70, 60}, {0, 0, 0, 0}, {0, 0, 160, 255}, {0, 192, 55, 0}, {60, 0, 0, 0}},
      {{255, 119, 107, 107}, {0, 0, 0, 0}, {0, 0, 214, 255}, {0, 255, 83, 0}, {0, 107, 93, 93}},
      {{255, 122, 114, 114}, {0, 0, 0, 0}, {0, 0, 233, 255}, {0, 255, 154, 0}, {0, 114, 105, 105}},
  };
  for (int id = 0; id < kColorTableCount; ++id) {
    SCOPED_TRACE(id);
    const std::vector<uint8> t = loadCommittedTable(id);
    ASSERT_GE(t.size(), size_t(kColorTableBytes));
    EXPECT_EQ(point(t, 0, 0, 0), kRows[id].black);
    EXPECT_EQ(point(t, 16, 16, 16), kRows[id].white);
    EXPECT_EQ(point(t, 16, 0, 0), kRows[id].red);
    EXPECT_EQ(point(t, 0, 0, 16), kRows[id].blue);
    EXPECT_EQ(point(t, 8, 8, 8), kRows[id].gray);
  }
}

// From white to each primary and secondary along the cube's edges, a table
// uses that colour's own inks only: yellow is yellow ink, red magenta and
// yellow, and no black.
TEST(ColorTables, WhiteToPrimaryAndSecondaryEdgesUseOnlyTheirOwnInks) {
  struct TEdge {
    const char* name;
    int rgb[3];    // the corner; the edge runs from white to it
    bool inks[4];  // k, c, m, y allowed
  } edges[] = {
      {"cyan", {0, 16, 16}, {false, true, false, false}},   {"magenta", {16, 0, 16}, {false, false, true, false}},
      {"yellow", {16, 16, 0}, {false, false, false, true}}, {"red", {16, 0, 0}, {false, false, true, true}},
      {"green", {0, 16, 0}, {false, true, false, true}},    {"blue", {0, 0, 16}, {false, true, true, false}},
  };
  for (int id = 0; id < kColorTableCount; ++id) {
    const std::vector<uint8> t = loadCommittedTable(id);
    for (const TEdge& e : edges) {
      SCOPED_TRACE(std::to_string(id) + " " + e.name);
      for (int s = 0; s <= 16; ++s) {
        int at[3];
        for (int k = 0; k < 3; ++k) at[k] = e.rgb[k] == 16 ? 16 : 16 - s;
        const kcmy_color p = point(t, at[0], at[1], at[2]);
        for (int ch = 0; ch < 4; ++ch) {
          if (!e.inks[ch]) { EXPECT_EQ((&p.black)[ch], 0) << "ink " << ch << " at step " << s; }
        }
      }
    }
  }
}

// Along the grey axis every ink grows towards black. Tables 0 and 5 print
// grey with black alone (colour inks join only in the darkest quarter); the
// others build it from cyan, magenta and yellow, black joining only past
// the middle.
TEST(ColorTables, GreyAxis) {
  for (int id = 0; id < kColorTableCount; ++id) {
    SCOPED_TRACE(id);
    const std::vector<uint8> t = loadCommittedTable(id);
    const bool blackOnly = id == 0 || id == 5;
    for (int i = 16; i > 0; --i) {
      const kcmy_color lighter = point(t, i, i, i), darker = point(t, i - 1, i - 1, i - 1);
      EXPECT_LE(lighter.black, darker.black) << i;
      EXPECT_LE(lighter.cyan, darker.cyan) << i;
      EXPECT_LE(lighter.magenta, darker.magenta) << i;
      EXPECT_LE(lighter.yellow, darker.yellow) << i;
      if (blackOnly && i >= 4) { EXPECT_EQ(lighter.cyan + lighter.magenta + lighter.yellow, 0) << i; }
      if (!blackOnly && i >= 8) { EXPECT_EQ(lighter.black, 0) << i; }
    }
  }
}

// Each hue ramp runs white -> full hue -> black; every ink changes
// monotonically along each half and without jumps: a step differs from
// the one before by at most 10 (black rises from 0 to full in eight steps).
TEST(ColorTables, HueRampsAreMonotoneAndSmooth) {
  const int kHues[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
  for (int id = 0; id < kColorTableCount; ++id) {
    const std::vector<uint8> t = loadCommittedTable(id);
    for (const auto& h : kHues) {
      SCOPED_TRACE(std::to_string(id) + " hue " + std::to_string(h[0]) + std::to_string(h[1]) + std::to_string(h[2]));
      std::vector<kcmy_color> ramp;
      // White to the hue: the hue's missing channels fall from 16 to 0.
      for (int s = 0; s <= 16; ++s) {
        ramp.push_back(point(t, h[0] ? 16 : 16 - s, h[1] ? 16 : 16 - s, h[2] ? 16 : 16 - s));
      }
      // The hue to black: its channels fall.
      for (int s = 1; s <= 16; ++s) {
        ramp.push_back(point(t, h[0] ? 16 - s : 0, h[1] ? 16 - s : 0, h[2] ? 16 - s : 0));
      }
      for (int ch = 0; ch < 4; ++ch) {
        auto ink = [&](size_t i) { return int((&ramp[i].black)[ch]); };
        for (size_t half = 0; half < 2; ++half) {
          const size_t a = half * 16, b = a + 16;
          const int dir = ink(b) >= ink(a) ? 1 : -1;
          for (size_t i = a; i < b; ++i) EXPECT_GE(dir * (ink(i + 1) - ink(i)), 0) << ch << " at " << i;
          for (size_t i = a + 1; i < b; ++i) {
            EXPECT_LE(std::abs(ink(i + 1) - 2 * ink(i) + ink(i - 1)), 10) << ch << " at " << i;
          }
        }
      }
    }
  }
}

}  // namespace
