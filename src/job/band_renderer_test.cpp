// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/band_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "job/print_drv.h"
#include "job/render_test_support.h"
#include "platform/bitmap.h"
#include "platform/picture.h"
#include "platform/view.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"

namespace {

TEST(BandRenderer, RasterWidthIsRoundedUpToWholeBytes) {
  struct Case {
    BRect rect;
    int32 width;
  } cases[] = {
      {{9.63792f, 18, 585.63792f, 756}, 2400},  // US Letter, 576 points
      {{18, 18, 577.2756f, 805.88977f}, 2336},  // A4 default settings: 2330 -> 2336
      {{0, 0, 1, 1}, 8},                        // 4.17 dots -> 4 -> 8
      {{0, 0, 1.92f, 1}, 8},                    // exactly 8
      {{0, 0, 2.0f, 1}, 8},                     // 8.33 -> 8
      {{0, 0, 2.2f, 1}, 16},                    // 9.17 -> 9 -> 16
  };
  TPrintDrv drv;
  for (const Case& c : cases) { EXPECT_EQ(drv.determineWidthInPixelsOfRaster(c.rect), c.width) << c.rect.right; }
}

TEST(BandRenderer, PageMessageDeciphers) {
  // The shipped message is the one chosen at build time (empty by default).
  char text[128];
  decipherPageMessage(text);
  EXPECT_STREQ(text, FERLJET_PAGE_MESSAGE);
  // The series: 0x59, 0x2B + 0x59 = 0x84, 0x59 + 0x84 = 0xDD, 0x84 + 0xDD = 0x61, 0x3E.
  const char in[] = {char(0x59), char(0x84), char(0xDD), char(0x61), char(0x3E + 'A')};
  char out[5];
  FibonacciDecrypt(in, 5, out);
  EXPECT_EQ(std::memcmp(out, "\0\0\0\0", 4), 0);
  EXPECT_EQ(out[4], 'A');
  constexpr TEncipheredMessage kText = encipherPageMessage("FerlJet test message");
  char back[128];
  FibonacciDecrypt(kText.data(), kPageMessageLength, back);
  EXPECT_STREQ(back, "FerlJet test message");
}

// Dark pixels of the bitmap in columns [x0, x1) of rows [y0, y1).
int darkPixels(BBitmap& bitmap, int32 x0, int32 x1, int32 y0, int32 y1) {
  int dark = 0;
  for (int32 y = y0; y < y1; ++y) {
    const uint8* row = static_cast<const uint8*>(bitmap.Bits()) + ptrdiff_t(y) * bitmap.BytesPerRow();
    for (int32 x = x0; x < x1; ++x) dark += row[x * 4 + 1] < 128 ? 1 : 0;
  }
  return dark;
}

TEST(BandRenderer, PageMessageIsDrawnFromItsEncipheredTextAndAnEmptyOneDrawsNothing) {
  TRenderGlobals globals;
  BRect bounds(0, 0, 2400, 300);
  BBitmap bitmap(bounds, B_RGB32, true, false);
  BView* view = new BView(bounds, "Test", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmap.AddChild(view);
  view->SetScale(300.0f / 72.0f);
  std::memset(bitmap.Bits(), 0xFF, size_t(bitmap.BitsLength()));
  const int32 w = bitmap.Width(), h = bitmap.Height();

  drawPageMessage(view, encipherPageMessage(""));
  view->Sync();
  EXPECT_EQ(darkPixels(bitmap, 0, w, 0, h), 0);

  drawPageMessage(view, encipherPageMessage("FerlJet test message"));
  view->Sync();
  // 8-point text on the baseline at 11 points, from 76 points on.
  EXPECT_GT(darkPixels(bitmap, 316, w, 0, 60), 300);
  EXPECT_EQ(darkPixels(bitmap, 0, 310, 0, h), 0);
  EXPECT_EQ(darkPixels(bitmap, 0, w, 60, h), 0);
}

TEST(BandRenderer, PlacementMovesThePictureAndItsRectangleTogether) {
  BRect portrait(9.63792f, 18, 585.63792f, 756);
  BRect landscape(18, 9.63792f, 756, 585.63792f);
  struct Case {
    const char* name;
    int32 band;
    bool landscape;
    BPoint point;
    BRect rect;
    BPoint origin;
    BRect clip;
  } cases[] = {
      {"portrait band 0", 0, false, {0, 0}, {0, 0, 575, 737}, {0, 18}, {0, 18, 575, 755}},
      {"portrait band 3", 3, false, {0, 0}, {0, 0, 575, 737}, {0, -198}, {0, -198, 575, 539}},
      {"landscape band 2", 2, true, {0, 0}, {0, 0, 737, 575}, {-126, 0}, {-126, 0, 611, 575}},
      // A picture placed at (10, 20) showing its part (5, 30)-(105, 130): the
      // rectangle's top edge counts on both axes.
      {"portrait offset", 1, false, {10, 20}, {5, 30, 105, 130}, {10, -34}, {15, -4, 115, 96}},
      {"landscape offset", 1, true, {10, 20}, {5, 30, 105, 130}, {-44, 20}, {-39, 50, 61, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBandPlacement p = bandPlacement(c.band, c.landscape, c.landscape ? landscape : portrait, c.point, c.rect);
    EXPECT_FLOAT_EQ(p.fOrigin.x, c.origin.x);
    EXPECT_FLOAT_EQ(p.fOrigin.y, c.origin.y);
    EXPECT_FLOAT_EQ(p.fClip.left, c.clip.left);
    EXPECT_FLOAT_EQ(p.fClip.top, c.clip.top);
    EXPECT_FLOAT_EQ(p.fClip.right, c.clip.right);
    EXPECT_FLOAT_EQ(p.fClip.bottom, c.clip.bottom);
  }
}

// A page image whose every row (portrait) or column (landscape) carries its
// own number, drawn band after band: the numbers must run on without a gap
// or a repeat across every band boundary.
uint32 code(int32 n) { return 0xFF000000u | uint32(n & 0xFF) | (uint32(n >> 8) << 8) | 0x400000u; }
int32 decode(uint32 p) { return int32(p & 0xFF) | int32((p >> 8) & 0xFF) << 8; }

TEST(BandRenderer, ConsecutiveBandsTileThePage) {
  struct Case {
    const char* name;
    bool landscape;
    BRect printable;
    int32 bands;
    int32 lead;  // rows of the first band above the picture (printable top)
  } cases[] = {
      {"letter portrait", false, {9.63792f, 18, 585.63792f, 756}, 11, 75},
      {"a4 portrait safe margins", false, {9.63792f, 50.4f, 585.63792f, 791.48977f}, 12, 210},
      {"letter landscape", true, {18, 9.63792f, 756, 585.63792f}, 11, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32 lines = 3000;  // numbered rows (columns in landscape) of the image
    const int32 across = 16;
    int32 w = c.landscape ? lines : across;
    int32 h = c.landscape ? across : lines;
    std::vector<uint32> pixels(size_t(w) * size_t(h));
    for (int32 y = 0; y < h; ++y)
      for (int32 x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = code(c.landscape ? x : y);
    BPicture picture = MakePixelsPicture(w, h, pixels);
    BPicture* pictures[] = {&picture};
    BPoint points[] = {BPoint(0, 0)};
    BRect rects[] = {BRect(0, 0, float(w) * 0.24f - 1, float(h) * 0.24f - 1)};

    BRect bounds = c.landscape ? BRect(0, 0, 300, 63) : BRect(0, 0, 63, 300);
    BBitmap band(bounds, B_RGB32, true);
    BView* view = new BView(bounds, "band", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    band.AddChild(view);
    view->SetScale(300.0f / 72.0f);

    int32 expected = -c.lead;  // number of the next line along the band axis
    for (int32 b = 0; b < c.bands; ++b) {
      band.Lock();
      drawBand(view, b, c.landscape, c.printable, 1, pictures, points, rects);
      view->Sync();
      for (int32 i = 0; i < 300; ++i, ++expected) {
        uint32 p = c.landscape ? uint32(band.PixelAt(i, 5).blue) | uint32(band.PixelAt(i, 5).green) << 8 |
                                     uint32(band.PixelAt(i, 5).red) << 16
                               : uint32(band.PixelAt(5, i).blue) | uint32(band.PixelAt(5, i).green) << 8 |
                                     uint32(band.PixelAt(5, i).red) << 16;
        if (expected < 0 || expected >= lines) {
          ASSERT_EQ(p & 0xFFFFFF, 0xFFFFFFu) << "band " << b << " line " << i;
        } else {
          ASSERT_EQ(decode(p), expected) << "band " << b << " line " << i;
        }
      }
      band.Unlock();
    }
  }
}

TEST(BandRenderer, QuarterTurnIsClockwise) {
  const int32 w = 15;  // portrait columns 0..15
  BBitmap landscape(BRect(0, 0, 300, w), B_RGB32, true);
  BBitmap portrait(BRect(0, 0, w, 300), B_RGB32, true);
  auto at = [](BBitmap& b, int32 x, int32 y) {
    return reinterpret_cast<uint32*>(static_cast<uint8*>(b.Bits()) + ptrdiff_t(y) * b.BytesPerRow()) + x;
  };
  for (int32 y = 0; y <= w; ++y)
    for (int32 x = 0; x <= 300; ++x) *at(landscape, x, y) = uint32(x * 100 + y);
  quarterTurnBand(&landscape, &portrait);
  for (int32 row = 0; row <= 300; ++row)
    for (int32 j = 0; j <= w; ++j) ASSERT_EQ(*at(portrait, j, row), uint32(row * 100 + (w - j)));
  // The landscape band's left column is the portrait band's top row; the
  // landscape top edge ends at the right.
  EXPECT_EQ(*at(portrait, w, 0), uint32(0));
}

TEST(BandRenderer, HalfTurnMirrorsBothAxesIncludingTheMiddleRow) {
  TRenderGlobals globals;
  const int32 w = 9;
  BBitmap bitmap(BRect(0, 0, w, 300), B_RGB32, true);
  auto at = [&bitmap](int32 x, int32 y) {
    return reinterpret_cast<uint32*>(static_cast<uint8*>(bitmap.Bits()) + ptrdiff_t(y) * bitmap.BytesPerRow()) + x;
  };
  for (int32 y = 0; y <= 300; ++y)
    for (int32 x = 0; x <= w; ++x) *at(x, y) = uint32(y * 16 + x);
  halfTurnBand(&bitmap);
  for (int32 y = 0; y <= 300; ++y)
    for (int32 x = 0; x <= w; ++x) ASSERT_EQ(*at(x, y), uint32((300 - y) * 16 + (w - x))) << x << "," << y;
}

// Turning a landscape band a few rows at a time gives the rows of the whole
// turn, and for a back side those of the whole turn half turned, for every
// range of rows the pipeline asks for (the first chunk, a chunk with the row
// above it, the last rows).
TEST(BandRenderer, TurningRowsByRowsGivesTheRowsOfTheWholeTurn) {
  TRenderGlobals globals;
  const int32 w = 23;
  BBitmap landscape(BRect(0, 0, 300, w), B_RGB32, true);
  auto at = [](BBitmap& b, int32 x, int32 y) {
    return reinterpret_cast<uint32*>(static_cast<uint8*>(b.Bits()) + ptrdiff_t(y) * b.BytesPerRow()) + x;
  };
  for (int32 y = 0; y <= w; ++y)
    for (int32 x = 0; x <= 300; ++x) *at(landscape, x, y) = uint32(x * 1000 + y);
  for (bool backSide : {false, true}) {
    SCOPED_TRACE(backSide ? "back side" : "front side");
    BBitmap whole(BRect(0, 0, w, 300), B_RGB32, true);
    quarterTurnBand(&landscape, &whole);
    if (backSide) halfTurnBand(&whole);
    const std::pair<int32, int32> kRanges[] = {{0, 60}, {59, 61}, {239, 61}, {240, 60}, {290, 11}, {0, 1}};
    for (const auto& [first, count] : kRanges) {
      BBitmap rows(BRect(0, 0, w, 60), B_RGB32, true);
      turnBandRows(&landscape, backSide, first, count, &rows);
      for (int32 k = 0; k < count; ++k)
        for (int32 j = 0; j <= w; ++j)
          ASSERT_EQ(*at(rows, j, k), *at(whole, j, first + k))
              << "rows from " << first << ", row " << k << ", column " << j;
    }
  }
}

}  // namespace
