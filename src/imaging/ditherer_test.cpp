// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/ditherer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/imaging_test_support.h"
#include "runtime/job_settings.h"

namespace {

using Bytes = std::vector<uint8>;

// Copies just the fLength bytes the ditherer recorded for the plane, so comparing the result with
// a literal checks the row's byte count as well as its dots.
Bytes planeBytes(const TRaster& r, int32 p) {
  return Bytes(r.fPlane[p].fBits, r.fPlane[p].fBits + r.fPlane[p].fLength);
}

// Colour and black planes of the same width: no 600-dpi black.
struct DithererTest : ::testing::Test {
  // As a fixture member it is built before the test body's raster and ditherers and destroyed
  // after them.
  TTestJob job{"DeskJet 890", eFasterQuality};
};

TEST(ErrorDistribution, RowsSplitExactly) {
  for (int n = 0; n < 256; ++n) {
    const uint8* r = errorDistribution[n];
    EXPECT_EQ(r[0] + r[1] + r[2] + r[3], n) << n;
  }
  struct TRow {
    int n;
    uint8 shares[4];
  };
  const TRow kRows[] = {{0, {0, 0, 0, 0}},      {1, {1, 0, 0, 0}},       {7, {3, 2, 1, 1}},
                        {15, {6, 5, 3, 1}},     {16, {7, 5, 3, 1}},      {71, {31, 22, 13, 5}},
                        {128, {56, 40, 24, 8}}, {200, {87, 63, 37, 13}}, {255, {111, 80, 48, 16}}};
  for (const TRow& row : kRows) { EXPECT_EQ(0, std::memcmp(errorDistribution[row.n], row.shares, 4)) << row.n; }
}

TEST(OrderedDitherMatrix, HoldsEachThresholdOnce) {
  std::vector<int> values;
  for (const auto& row : kOrderedDitherMatrix) values.insert(values.end(), row, row + 6);
  std::sort(values.begin(), values.end());
  // The sorted thresholds are the midpoints of 36 equal steps of 256, from 4 (3.56 rounded) to 252
  // (252.44 rounded). A dot needs ink above its threshold, so ink 0 sets no dot and ink 255 sets
  // every dot.
  for (int k = 0; k < 36; ++k) EXPECT_EQ(values[k], std::lround((2 * k + 1) * 128.0 / 36)) << k;
  // Sorting discards positions, so two corners are checked in place.
  EXPECT_EQ(kOrderedDitherMatrix[0][5], 210);
  EXPECT_EQ(kOrderedDitherMatrix[5][0], 196);
}

TEST_F(DithererTest, OrderedDitherUsesColumnsBackwards) {
  TRaster r(eKRaster, 2600);
  // Row 0 read backwards gives thresholds 210, 153, 224, 117, 60, 103; ink 128 exceeds just the
  // last three. Twelve pixels are 00011100 0111, and the unused low bits of the second byte stay
  // zero.
  TOrderedDitherer2Level d(0);
  Bytes src(12, 128);
  d.Halftone(0, src.data(), 12, r);
  // Pixels 0..5: 0 0 0 1 1 1, repeating.
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0x1C, 0x70}));
  d.Halftone(6, src.data(), 12, r);  // row 6 uses matrix row 0 again
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0x1C, 0x70}));
  Bytes full(9, 255), none(9, 0);
  d.Halftone(1, full.data(), 9, r);
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0xFF, 0x80}));
  d.Halftone(1, none.data(), 9, r);
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0x00, 0x00}));
}

// With ink 128, the first pixel is not above the threshold of 128, so it stays empty with error
// 128 and passes 56 on. The second reaches 184, sets a dot and passes on -31; the third falls to
// 97 and stays empty. The dots therefore alternate from whichever end the row starts.
TEST_F(DithererTest, TwoLevelEdgeRows) {
  TRaster r(eKRaster, 2600);
  struct TCase {
    unsigned long row;
    uint8 value;
    long len;
    Bytes bits;
  };
  const TCase kCases[] = {
      {1, 0, 10, {0x00, 0x00}},
      {1, 255, 10, {0xFF, 0xC0}},
      // Odd rows run left to right: pixel 0 stays empty and pushes 56 right.
      {1, 128, 10, {0x55, 0x40}},
      // Even rows run right to left, starting with pixel 9 (bit 6 of byte 1).
      {4, 128, 10, {0xAA, 0x80}},
      {3, 128, 16, {0x55, 0x55}},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(int(c.value));
    // A new diffuser per case starts with zero errors and no previous row, so the cases cannot
    // affect each other.
    TErrorDiffuser2Level d(0, 2600, 1);
    Bytes src(size_t(c.len), c.value);
    d.Halftone(c.row, src.data(), c.len, r);
    EXPECT_EQ(planeBytes(r, 0), c.bits);
    EXPECT_EQ(r.fPlane[0].fLength, (c.len + 7) / 8);
    // Inks 0 and 255 are themselves output levels, so no error may remain, including in the two
    // padding entries at the ends of the row.
    if (c.value == 0 || c.value == 255) {
      for (int32 i = 0; i < d.fNumErrorTerms; ++i) ASSERT_EQ(d.fNextErrors[i], 0) << i;
    }
  }
}

TEST_F(DithererTest, MultiLevelCodes) {
  TRaster r(eK2CMY2Raster, 2600);
  struct TCase {
    int levels;
    uint8 value;
    uint8 low, high;
  };
  const TCase kCases[] = {
      {3, 0, 0x00, 0x00},  {3, 128, 0xFF, 0x00}, {3, 255, 0x00, 0xFF}, {4, 0, 0x00, 0x00},
      {4, 85, 0xFF, 0x00}, {4, 170, 0x00, 0xFF}, {4, 255, 0xFF, 0xFF},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, value " + std::to_string(c.value));
    TErrorDiffuser3Level d3(2, 2600);
    TErrorDiffuser4Level d4(2, 2600);
    TErrorDiffuser& d = c.levels == 3 ? static_cast<TErrorDiffuser&>(d3) : d4;
    Bytes src(16, c.value);
    d.Halftone(1, src.data(), 16, r);
    EXPECT_EQ(planeBytes(r, 2), (Bytes{c.low, c.low}));
    EXPECT_EQ(planeBytes(r, 3), (Bytes{c.high, c.high}));
  }
}

// The plane advances with each prepared row and is not derived from the raster number. finishRow
// sets the length of both planes each time, which is why plane 1 already reports one byte before
// any row has been written to it.
TEST_F(DithererTest, PlaneCycleAlternatesStartingAtOffset) {
  TRaster r(eKKCMY2Raster, 2600);
  TErrorDiffuser2Level d(0, 2600, 2);
  Bytes full(8, 255), none(8, 0);
  d.Halftone(0, full.data(), 8, r);
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0xFF}));
  EXPECT_EQ(r.fPlane[1].fLength, 1);
  d.Halftone(1, none.data(), 8, r);
  EXPECT_EQ(planeBytes(r, 1), (Bytes{0x00}));
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0xFF}));
  d.Halftone(2, none.data(), 8, r);
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0x00}));
}

// A plain transcription of the diffusion rules, for comparison with the
// table-driven kernels.
struct TReferenceDiffuser {
  int levels;
  std::vector<int16> cur, next;
  long last = -999;
  TReferenceDiffuser(int lv, int width) : levels(lv), cur(size_t(width + 2)), next(size_t(width + 2)) {}
  void advance() {
    std::swap(cur, next);
    std::fill(next.begin(), next.end(), 0);
  }
  // Returns the level of every pixel.
  std::vector<int> row(long number, const Bytes& src) {
    advance();
    if (number > last + 1) advance();
    last = number;
    const int thresholds[3][3] = {{128}, {85, 170}, {64, 128, 192}};
    const int values[3][4] = {{0, 255}, {0, 128, 255}, {0, 85, 170, 255}};
    const int* th = thresholds[levels - 2];
    const int* lv = values[levels - 2];
    const int n = int(src.size());
    std::vector<int> out(size_t(n), 0);
    const bool ltr = number % 2 == 1;
    for (int s = 0; s < n; ++s) {
      const int i = ltr ? s : n - 1 - s;
      if (src[size_t(i)] == 0) continue;
      const int16 v = int16(src[size_t(i)] + cur[size_t(i) + 1]);
      int level = 0;
      for (int j = levels - 2; j >= 0; --j) {
        if (v > th[j]) {
          level = j + 1;
          break;
        }
      }
      out[size_t(i)] = level;
      const int16 e = int16(v - lv[level]);
      if (e == 0) continue;
      const uint8* d = errorDistribution[std::abs(e)];
      const int sign = e < 0 ? -1 : 1;
      const int ahead = ltr ? i + 2 : i, behind = ltr ? i : i + 2;
      cur[size_t(ahead)] = int16(cur[size_t(ahead)] + sign * d[0]);
      next[size_t(i) + 1] = int16(next[size_t(i) + 1] + sign * d[1]);
      next[size_t(behind)] = int16(next[size_t(behind)] + sign * d[2]);
      next[size_t(ahead)] = int16(next[size_t(ahead)] + sign * d[3]);
    }
    return out;
  }
};

// Extracts one plane from the levels, pixel 0 in the top bit. Levels 1, 2, 3 give 0xA0 for bit 0
// and 0x60 for bit 1.
Bytes packBits(const std::vector<int>& levels, int bit) {
  Bytes out((levels.size() + 7) / 8, 0);
  for (size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] & (1 << bit)) out[i / 8] |= uint8(0x80 >> (i % 8));
  }
  return out;
}

TEST_F(DithererTest, KernelsMatchThePlainRulesOnRandomRows) {
  std::mt19937 rng(1234);
  TRaster r(eK2CMY2Raster, 2600);
  for (int levels = 2; levels <= 4; ++levels) {
    SCOPED_TRACE(levels);
    std::unique_ptr<TErrorDiffuser> d;
    if (levels == 2) d = std::make_unique<TErrorDiffuser2Level>(0, 2600, 1);
    if (levels == 3) d = std::make_unique<TErrorDiffuser3Level>(0, 2600);
    if (levels == 4) d = std::make_unique<TErrorDiffuser4Level>(0, 2600);
    TReferenceDiffuser ref(levels, 2600);
    long number = 0;
    for (int rowIndex = 0; rowIndex < 160; ++rowIndex) {
      // Mostly consecutive rows, sometimes a gap; widths of every remainder.
      number += (rng() % 5 == 0) ? 2 + long(rng() % 3) : 1;
      const size_t len = 1 + rng() % 2600;
      Bytes src(len);
      const int style = int(rng() % 5);
      // Style 3: runs of no ink between inked runs, near the byte grid and
      // shifted a little from row to row, so that whole bytes without ink
      // meet errors carried from the ink before, after and above them.
      // Style 4: no ink at all (the first such row still has the errors
      // from above to spread, the next has nothing to do).
      const size_t run = rng() % 2 == 0 ? 8 * (1 + rng() % 3) : 1 + rng() % 40;
      const size_t phase = rng() % 3;
      for (size_t i = 0; i < len; ++i) {
        src[i] = style == 0   ? uint8(rng())
                 : style == 1 ? uint8(rng() % 4 == 0 ? 0 : 40 + i % 180)
                 : style == 2 ? uint8(200)
                 : style == 4 ? uint8(0)
                              : uint8(((i + phase) / run) % 2 == 0 ? 0 : 1 + rng() % 255);
      }
      d->Halftone(unsigned(number), src.data(), long(len), r);
      const std::vector<int> want = ref.row(number, src);
      ASSERT_EQ(planeBytes(r, 0), packBits(want, 0)) << "row " << number;
      if (levels > 2) { ASSERT_EQ(planeBytes(r, 1), packBits(want, 1)) << "row " << number; }
      ASSERT_TRUE(std::equal(ref.next.begin(), ref.next.end(), d->fNextErrors)) << "row " << number;
    }
  }
}

// Whole bytes without ink next to inked runs whose edges fall at every
// offset from the byte grid, row after row in both directions: the errors
// carried into, around and out of the empty bytes stay exact.
TEST_F(DithererTest, EmptyBytesBesideInkKeepEveryError) {
  TRaster r(eK2CMY2Raster, 2600);
  for (int levels = 2; levels <= 4; ++levels) {
    for (size_t run : {8, 16, 11}) {
      SCOPED_TRACE(testing::Message() << "levels " << levels << " run " << run);
      std::unique_ptr<TErrorDiffuser> d;
      if (levels == 2) d = std::make_unique<TErrorDiffuser2Level>(0, 2600, 1);
      if (levels == 3) d = std::make_unique<TErrorDiffuser3Level>(0, 2600);
      if (levels == 4) d = std::make_unique<TErrorDiffuser4Level>(0, 2600);
      TReferenceDiffuser ref(levels, 2600);
      // Every pair of edge offsets on consecutive rows, each way round: the
      // pairs once from an odd row, once from an even one.
      std::vector<size_t> phases;
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) phases.push_back(3);
        for (size_t a = 0; a < 8; ++a) {
          for (size_t b = 0; b < 8; ++b) {
            phases.push_back(a);
            phases.push_back(b);
          }
        }
      }
      long number = 0;
      for (size_t phase : phases) {
        ++number;
        const size_t len = 200 + size_t(number % 9);
        Bytes src(len);
        for (size_t i = 0; i < len; ++i) {
          src[i] = ((i + phase) / run) % 2 == 0 ? 0 : uint8(60 + (i * 37 + size_t(number) * 11) % 190);
        }
        d->Halftone(unsigned(number), src.data(), long(len), r);
        const std::vector<int> want = ref.row(number, src);
        ASSERT_EQ(planeBytes(r, 0), packBits(want, 0)) << "row " << number;
        if (levels > 2) { ASSERT_EQ(planeBytes(r, 1), packBits(want, 1)) << "row " << number; }
        ASSERT_TRUE(std::equal(ref.next.begin(), ref.next.end(), d->fNextErrors)) << "row " << number;
      }
    }
  }
}

TEST_F(DithererTest, SkippedRowResetsErrors) {
  TRaster r(eKRaster, 2600);
  Bytes src(40);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8(30 + 5 * i);
  // Each call uses a new diffuser and returns the dots of the last row listed, because every row
  // overwrites plane 0.
  auto rowAfter = [&](std::initializer_list<unsigned long> rows) {
    TErrorDiffuser2Level d(0, 2600, 1);
    for (unsigned long n : rows) d.Halftone(n, src.data(), 40, r);
    return planeBytes(r, 0);
  };
  // 0 then 2 starts row 2 afresh; 0, 1, 2 carries the errors along.
  EXPECT_EQ(rowAfter({0, 2}), rowAfter({2}));
  EXPECT_NE(rowAfter({0, 1, 2}), rowAfter({2}));
}

TEST_F(DithererTest, ZeroPixelsDropTheirError) {
  TRaster r(eKRaster, 2600);
  TErrorDiffuser2Level d(0, 2600, 1);
  // Pixel 2 sees plain 128, stays empty and passes 56 on, so pixel 3 reaches 184 and sets the only
  // dot. Had pixel 1 passed its 56 along, pixel 2 would have received 24, reached 152 and set the
  // dot instead.
  Bytes src = {128, 0, 128, 128};
  d.Halftone(1, src.data(), 4, r);
  // The 56 pushed into pixel 1 is dropped there, so pixel 2 starts plain.
  EXPECT_EQ(planeBytes(r, 0), (Bytes{0x10}));
}

}  // namespace
