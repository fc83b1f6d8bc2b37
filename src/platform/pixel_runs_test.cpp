// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pixel_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/bitmap.h"
#include "platform/picture.h"
#include "platform/region.h"
#include "platform/view.h"

namespace {

// Rows of flat runs, single odd pixels and noise, `pixelBytes` bytes a pixel.
std::vector<uint8> makeRows(int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes, uint32 seed) {
  std::mt19937 rng(seed);
  std::vector<uint8> rows(size_t(bytesPerRow) * size_t(height), 0);
  for (int32 y = 0; y < height; ++y) {
    uint8* row = &rows[size_t(y) * size_t(bytesPerRow)];
    int32 x = 0;
    while (x < width) {
      int32 n = 1 + int32(rng() % 300);
      bool flat = rng() % 2 == 0;
      uint8 value[3] = {uint8(rng()), uint8(rng()), uint8(rng())};
      for (int32 k = 0; k < n && x < width; ++k, ++x) {
        for (int32 b = 0; b < pixelBytes; ++b) row[x * pixelBytes + b] = flat ? value[b] : uint8(rng() % 3);
      }
    }
  }
  return rows;
}

TEST(PixelRuns, RoundTripsEveryWidthAndPixelSize) {
  for (int32 pixelBytes : {1, 3}) {
    for (int32 width : {1, 2, 3, 127, 128, 129, 130, 257, 1000}) {
      SCOPED_TRACE(testing::Message() << pixelBytes << " bytes, width " << width);
      const int32 height = 7;
      const int32 bytesPerRow = (width * pixelBytes + 3) / 4 * 4;
      std::vector<uint8> rows = makeRows(width, height, bytesPerRow, pixelBytes, uint32(width * 31 + pixelBytes));
      std::vector<uint8> coded;
      EncodePixelRuns(rows.data(), width, height, bytesPerRow, pixelBytes, &coded);
      std::vector<uint8> back(rows.size(), 0xEE);
      ASSERT_TRUE(DecodePixelRuns(coded.data(), coded.size(), width, height, bytesPerRow, pixelBytes, back.data()));
      EXPECT_EQ(back, rows);
    }
  }
  // A flat row codes to a few bytes.
  std::vector<uint8> white(2400, 255);
  std::vector<uint8> coded;
  EncodePixelRuns(white.data(), 2400, 1, 2400, 1, &coded);
  EXPECT_LE(coded.size(), 40u);
}

// Rows decoded one at a time (some skipped) are the rows of the whole
// decoding, and the check agrees with the decoder on damaged data.
TEST(PixelRuns, RowsDecodeOneAtATime) {
  for (int32 pixelBytes : {1, 3}) {
    const int32 width = 257, height = 9, bytesPerRow = width * pixelBytes;
    std::vector<uint8> rows = makeRows(width, height, bytesPerRow, pixelBytes, uint32(pixelBytes));
    std::vector<uint8> coded;
    EncodePixelRuns(rows.data(), width, height, bytesPerRow, pixelBytes, &coded);
    EXPECT_TRUE(CheckPixelRuns(coded.data(), coded.size(), width, height, pixelBytes));
    TPixelRunsRows reader(coded.data(), coded.size(), width, pixelBytes);
    std::vector<uint8> row(static_cast<size_t>(bytesPerRow));
    for (int32 y : {0, 1, 4, 8}) {
      ASSERT_TRUE(reader.Skip(y - reader.NextRow()));
      ASSERT_TRUE(reader.Decode(row.data()));
      EXPECT_TRUE(std::equal(row.begin(), row.end(), rows.begin() + y * bytesPerRow)) << y;
    }
    EXPECT_FALSE(reader.Decode(row.data()));  // past the last row
    // Cut short or with a byte too many: refused.
    EXPECT_FALSE(CheckPixelRuns(coded.data(), coded.size() - 1, width, height, pixelBytes));
    coded.push_back(0);
    EXPECT_FALSE(CheckPixelRuns(coded.data(), coded.size(), width, height, pixelBytes));
  }
}

TEST(PixelRuns, DamagedDataIsRefused) {
  const int32 width = 10;
  std::vector<uint8> out(12 * 2);
  const struct {
    const char* label;
    std::vector<uint8> data;
    int32 height;
  } cases[] = {
      {"empty", {}, 1},
      {"literal past the row", {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {"run past the row", {0x80 + 9, 7}, 1},
      {"literal past the data", {9, 1, 2, 3}, 1},
      {"run without its pixel", {0x80 + 8}, 1},
      {"second row missing", {0x80 + 8, 5}, 2},
      {"bytes left over", {0x80 + 8, 5, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(DecodePixelRuns(c.data.data(), c.data.size(), width, c.height, 12, 1, out.data()));
    EXPECT_FALSE(CheckPixelRuns(c.data.data(), c.data.size(), width, c.height, 1));
  }
  const std::vector<uint8> good = {0x80 + 8, 5};
  EXPECT_TRUE(DecodePixelRuns(good.data(), good.size(), width, 1, 12, 1, out.data()));
  EXPECT_TRUE(CheckPixelRuns(good.data(), good.size(), width, 1, 1));
  EXPECT_EQ(out[9], 5);
  EXPECT_EQ(out[10], 0);  // padding
}

// A coded strip recorded into a picture and played into a bitmap gives the
// same dots as its plain form, for gray and 24-bit pixels, at 1:1 and scaled,
// whole, cut by the bitmap's edges, and clipped to two rectangles.
TEST(PixelRuns, CodedPicturesDrawAsTheirPlainForm) {
  struct TPlacement {
    BPoint where;
    bool clipped;
  };
  const TPlacement kPlacements[] = {
      {BPoint(3, 4), false}, {BPoint(-5, -7), false}, {BPoint(40, 25), false}, {BPoint(3, 4), true}};
  for (color_space space : {B_GRAY8, B_RGB24}) {
    for (float scale : {1.0f, 0.5f}) {
     for (const TPlacement& placement : kPlacements) {
      SCOPED_TRACE(testing::Message() << int32(space) << " at " << scale << " at (" << placement.where.x << ", "
                                      << placement.where.y << ")" << (placement.clipped ? " clipped" : ""));
      const int32 pixelBytes = space == B_GRAY8 ? 1 : 3;
      const int32 w = 61, h = 23, bytesPerRow = (w * pixelBytes + 3) / 4 * 4;
      std::vector<uint8> rows = makeRows(w, h, bytesPerRow, pixelBytes, 5);
      std::vector<uint8> coded;
      EncodePixelRuns(rows.data(), w, h, bytesPerRow, pixelBytes, &coded);
      auto draw = [&](bool useRuns) {
        BPicture picture;
        BView recorder(BRect(0, 0, 10, 10), "recorder", B_FOLLOW_NONE, 0);
        recorder.BeginPicture(&picture);
        const BRect src(0, 0, float(w - 1), float(h - 1));
        const BRect dst(0, 0, float(w) * scale - 1, float(h) * scale - 1);
        EXPECT_EQ(recorder.DrawPixels(src, dst, w, h, bytesPerRow,
                                      useRuns ? color_space(uint32(space) | kPixelRunsSpace) : space,
                                      useRuns ? coded.data() : rows.data(), useRuns ? coded.size() : rows.size()),
                  B_OK);
        recorder.EndPicture();
        auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 79, 39), B_RGB32, true);
        std::memset(bitmap->Bits(), 0xFF, size_t(bitmap->BitsLength()));
        BView* view = new BView(bitmap->Bounds(), "v", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        bitmap->AddChild(view);
        BRegion clip;
        if (placement.clipped) {
          clip.Set(BRect(0, 6, 30, 12));
          clip.Include(BRect(20, 15, 70, 30));
          view->ConstrainClippingRegion(&clip);
        }
        view->DrawPicture(&picture, placement.where);
        view->Sync();
        const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
        return std::vector<uint8>(bits, bits + bitmap->BitsLength());
      };
      std::vector<uint8> plain = draw(false);
      EXPECT_TRUE(draw(true) == plain);
     }
    }
  }
  // Damaged coded pixels are refused by the playback.
  BPicture picture;
  BView recorder(BRect(0, 0, 10, 10), "recorder", B_FOLLOW_NONE, 0);
  recorder.BeginPicture(&picture);
  const uint8 damaged[] = {0x80 + 50, 1};
  recorder.DrawPixels(BRect(0, 0, 9, 0), BRect(0, 0, 9, 0), 10, 1, 12, color_space(B_GRAY8 | kPixelRunsSpace),
                      damaged, sizeof damaged);
  recorder.EndPicture();
  BBitmap bitmap(BRect(0, 0, 9, 9), B_RGB32, true);
  BView* view = new BView(bitmap.Bounds(), "v", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmap.AddChild(view);
  EXPECT_EQ(view->DrawPicture(&picture, BPoint(0, 0)), B_BAD_DATA);
}

}  // namespace
