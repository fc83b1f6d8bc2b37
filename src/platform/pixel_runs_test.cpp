// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pixel_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/bitmap.h"
#include "platform/data_io.h"
#include "platform/picture.h"
#include "platform/view.h"

namespace {

// Rows of flat runs, single odd pixels and noise, `pixelBytes` bytes a pixel.
std::vector<uint8> makeRows(int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes, uint32 seed) {
  std::mt19937 rng(seed);
  // Padding starts as zero and is never written below. The decoder zeroes it too, so a test can
  // compare whole buffers.
  std::vector<uint8> rows(size_t(bytesPerRow) * size_t(height), 0);
  for (int32 y = 0; y < height; ++y) {
    uint8* row = &rows[size_t(y) * size_t(bytesPerRow)];
    int32 x = 0;
    while (x < width) {
      // A stretch can reach 300 pixels, past both token limits, so wide rows also make the encoder
      // split runs and literals. The loop below clips it to the row.
      int32 n = 1 + int32(rng() % 300);
      bool flat = rng() % 2 == 0;
      uint8 value[3] = {uint8(rng()), uint8(rng()), uint8(rng())};
      for (int32 k = 0; k < n && x < width; ++k, ++x) {
        // Noise uses just three byte values, so equal neighbours also turn up by chance: about one
        // pair in 3 with one byte a pixel, one in 27 with three.
        for (int32 b = 0; b < pixelBytes; ++b) row[x * pixelBytes + b] = flat ? value[b] : uint8(rng() % 3);
      }
    }
  }
  return rows;
}

// Rows of makeRows in which every second row repeats the one above.
std::vector<uint8> makeRepeatedRows(int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes, uint32 seed) {
  std::vector<uint8> rows = makeRows(width, height, bytesPerRow, pixelBytes, seed);
  const size_t stride = size_t(bytesPerRow);
  for (int32 y = 2; y < height; y += 2) std::memcpy(&rows[size_t(y) * stride], &rows[size_t(y - 1) * stride], stride);
  return rows;
}

TEST(PixelRuns, RoundTripsEveryWidthAndPixelSize) {
  for (bool rowRepeats : {false, true}) {
    for (int32 pixelBytes : {1, 3}) {
      for (int32 width : {1, 2, 3, 127, 128, 129, 130, 257, 1000}) {
        SCOPED_TRACE(testing::Message() << pixelBytes << " bytes, width " << width << ", row repeats " << rowRepeats);
        const int32 height = 7;
        const int32 bytesPerRow = (width * pixelBytes + 3) / 4 * 4;
        std::vector<uint8> rows =
            makeRepeatedRows(width, height, bytesPerRow, pixelBytes, uint32(width * 31 + pixelBytes));
        std::vector<uint8> coded;
        EncodePixelRuns(rows.data(), width, height, bytesPerRow, pixelBytes, &coded, rowRepeats);
        std::vector<uint8> back(rows.size(), 0xEE);
        ASSERT_TRUE(DecodePixelRuns(coded.data(), coded.size(), width, height, bytesPerRow, pixelBytes, back.data(),
                                    rowRepeats));
        EXPECT_EQ(back, rows);
        // Checking alone (no output) agrees.
        EXPECT_TRUE(
            DecodePixelRuns(coded.data(), coded.size(), width, height, bytesPerRow, pixelBytes, nullptr, rowRepeats));
        // Any window of rows decodes to those rows of the whole, whether it
        // starts on a row of its own or on a repeat.
        for (int32 first = 0; first <= height; ++first) {
          for (int32 end = first; end <= height; ++end) {
            std::vector<uint8> window(size_t(end - first) * size_t(bytesPerRow) + 1, 0xEE);
            ASSERT_TRUE(DecodePixelRunRows(coded.data(), coded.size(), width, height, bytesPerRow, pixelBytes,
                                           rowRepeats, first, end, window.data()))
                << first << ".." << end;
            EXPECT_TRUE(std::equal(window.begin(), window.end() - 1, rows.begin() + long(first) * bytesPerRow))
                << first << ".." << end;
            EXPECT_EQ(window.back(), 0xEE) << "written past row " << end;
          }
        }
        // One decoder, windows one after the other, then an earlier one.
        TPixelRunRows decoder(coded.data(), coded.size(), width, height, bytesPerRow, pixelBytes, rowRepeats);
        std::vector<uint8> pieces;
        for (int32 first = 0; first < height; first += 3) {
          const int32 end = std::min(height, first + 3);
          std::vector<uint8> window(size_t(end - first) * size_t(bytesPerRow));
          ASSERT_TRUE(decoder.Decode(first, end, window.data())) << first;
          pieces.insert(pieces.end(), window.begin(), window.end());
        }
        EXPECT_TRUE(decoder.AtEnd());
        EXPECT_EQ(pieces, rows);
        std::vector<uint8> again(size_t(bytesPerRow) * 2);
        ASSERT_TRUE(decoder.Decode(1, 3, again.data()));
        EXPECT_TRUE(std::equal(again.begin(), again.end(), rows.begin() + bytesPerRow));
      }
    }
  }
  // A repeated row costs one byte.
  std::vector<uint8> gray(800);  // 8 rows of 100
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint8(i % 100 * 7);
  std::vector<uint8> once, repeated;
  EncodePixelRuns(gray.data(), 100, 1, 100, 1, &once, true);
  for (int32 y = 1; y < 8; ++y) std::memcpy(&gray[size_t(y) * 100], gray.data(), 100);
  EncodePixelRuns(gray.data(), 100, 8, 100, 1, &repeated, true);
  EXPECT_EQ(repeated.size(), once.size() + 7);
  // A flat row codes to a few bytes.
  std::vector<uint8> white(2400, 255);
  std::vector<uint8> coded;
  EncodePixelRuns(white.data(), 2400, 1, 2400, 1, &coded);
  EXPECT_LE(coded.size(), 40u);
}

TEST(PixelRuns, DamagedDataIsRefused) {
  const int32 width = 10;
  std::vector<uint8> out(24);  // 12 pixels of 2 bytes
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
    EXPECT_FALSE(DecodePixelRuns(c.data.data(), c.data.size(), width, c.height, 12, 1, nullptr));
  }
  // The form with row bytes.
  const struct {
    const char* label;
    std::vector<uint8> data;
    int32 height;
  } repeatCases[] = {
      {"no row byte", {}, 1},
      {"first row repeats", {1}, 1},
      {"row byte 2", {0, 0x80 + 8, 5, 2}, 2},
      {"row byte missing", {0, 0x80 + 8, 5}, 2},
      {"bytes after a repeat", {0, 0x80 + 8, 5, 1, 0x80 + 8, 5}, 2},
  };
  for (const auto& c : repeatCases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(DecodePixelRuns(c.data.data(), c.data.size(), width, c.height, 12, 1, out.data(), true));
    EXPECT_FALSE(DecodePixelRuns(c.data.data(), c.data.size(), width, c.height, 12, 1, nullptr, true));
  }
  // A window outside the rows is refused; damage before a window is found.
  const std::vector<uint8> two = {0x80 + 8, 5, 0x80 + 8, 6};
  EXPECT_FALSE(DecodePixelRunRows(two.data(), two.size(), width, 2, 12, 1, false, 1, 3, out.data()));
  EXPECT_FALSE(DecodePixelRunRows(two.data(), two.size(), width, 2, 12, 1, false, 2, 1, out.data()));
  EXPECT_FALSE(DecodePixelRunRows(two.data(), two.size(), width, 2, 12, 1, false, -1, 1, out.data()));
  const std::vector<uint8> badFirst = {0x80 + 9, 5, 0x80 + 8, 6};
  EXPECT_FALSE(DecodePixelRunRows(badFirst.data(), badFirst.size(), width, 2, 12, 1, false, 1, 2, out.data()));
  EXPECT_TRUE(DecodePixelRunRows(two.data(), two.size(), width, 2, 12, 1, false, 1, 2, out.data()));
  EXPECT_EQ(out[0], 6);
  const std::vector<uint8> twice = {0, 0x80 + 8, 5, 1};
  EXPECT_TRUE(DecodePixelRuns(twice.data(), twice.size(), width, 2, 12, 1, out.data(), true));
  EXPECT_EQ(out[12 + 9], 5);
  const std::vector<uint8> good = {0x80 + 8, 5};
  EXPECT_TRUE(DecodePixelRuns(good.data(), good.size(), width, 1, 12, 1, out.data()));
  EXPECT_EQ(out[9], 5);
  EXPECT_EQ(out[10], 0);  // padding
}

// A coded strip recorded into a picture and played into a bitmap gives the
// same dots as its plain form, for gray and 24-bit pixels, at 1:1 and scaled,
// whole or with only some of its rows inside the bitmap (the top ones, the
// bottom ones, a few, none).
TEST(PixelRuns, CodedPicturesDrawAsTheirPlainForm) {
  for (uint32 form : {kPixelRunsSpace, kPixelRunsSpace | kPixelRowRepeatsSpace}) {
    for (color_space space : {B_GRAY8, B_RGB24, B_GRAY1}) {
      for (float scale : {1.0f, 0.5f, 2.0f}) {
        for (float top : {4.0f, -9.0f, -33.0f, 60.0f, 86.0f, 95.0f}) {
          SCOPED_TRACE(testing::Message() << int32(space) << " at " << scale << ", form " << form << ", top " << top);
          const int32 pixelBytes = space == B_RGB24 ? 3 : 1;
          // Rows of their own and repeated rows on both sides of every cut, and
          // taller than the rows decoded at once, so that windows follow on.
          // One-bit rows are coded byte by byte.
          const int32 w = 61, h = 71;
          const int32 codedWidth = PixelRunsCodedWidth(space, w);
          const int32 bytesPerRow = (codedWidth * pixelBytes + 3) / 4 * 4;
          std::vector<uint8> rows = makeRepeatedRows(codedWidth, h, bytesPerRow, pixelBytes, 5);
          std::vector<uint8> coded;
          EncodePixelRuns(rows.data(), codedWidth, h, bytesPerRow, pixelBytes, &coded,
                          (form & kPixelRowRepeatsSpace) != 0);
          auto draw = [&](bool useRuns) {
            BPicture picture;
            BView recorder(BRect(0, 0, 10, 10), "recorder", B_FOLLOW_NONE, 0);
            recorder.BeginPicture(&picture);
            const BRect src(0, 0, float(w - 1), float(h - 1));
            const BRect dst(0, 0, float(w) * scale - 1, float(h) * scale - 1);
            EXPECT_EQ(
                recorder.DrawPixels(src, dst, w, h, bytesPerRow, useRuns ? color_space(uint32(space) | form) : space,
                                    useRuns ? coded.data() : rows.data(), useRuns ? coded.size() : rows.size()),
                B_OK);
            recorder.EndPicture();
            auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 79, 89), B_RGB32, true);
            std::memset(bitmap->Bits(), 0xFF, size_t(bitmap->BitsLength()));
            BView* view = new BView(bitmap->Bounds(), "v", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
            bitmap->AddChild(view);
            view->DrawPicture(&picture, BPoint(3, top));
            view->Sync();
            const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
            return std::vector<uint8>(bits, bits + bitmap->BitsLength());
          };
          std::vector<uint8> plain = draw(false);
          EXPECT_TRUE(draw(true) == plain);
        }
      }
    }
  }
  // Damaged coded pixels are refused by the playback.
  BPicture picture;
  BView recorder(BRect(0, 0, 10, 10), "recorder", B_FOLLOW_NONE, 0);
  recorder.BeginPicture(&picture);
  const uint8 damaged[] = {0x80 + 50, 1};
  recorder.DrawPixels(BRect(0, 0, 9, 0), BRect(0, 0, 9, 0), 10, 1, 12, color_space(B_GRAY8 | kPixelRunsSpace), damaged,
                      sizeof damaged);
  recorder.EndPicture();
  BBitmap bitmap(BRect(0, 0, 9, 9), B_RGB32, true);
  BView* view = new BView(bitmap.Bounds(), "v", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmap.AddChild(view);
  EXPECT_EQ(view->DrawPicture(&picture, BPoint(0, 0)), B_BAD_DATA);
  // The spool check finds them without drawing, though the picture's
  // records themselves are sound.
  const std::vector<uint8> flat = picture.Flatten();
  BPicture read;
  EXPECT_EQ(read.Unflatten(flat.data(), flat.size()), B_OK);
  BMemoryIO stream(flat.data(), flat.size());
  EXPECT_EQ(BPicture::CheckFlattened(&stream), B_BAD_DATA);
}

// The spool check takes a picture as the playback will: sound coded pixels of
// both forms pass, the stream then stands just past the picture; a coded
// payload that is damaged, too long for its size, or of a size the playback
// refuses fails; plain pixels and coded forms the playback does not know are
// passed over as they are.
TEST(PixelRuns, CheckFlattenedReadsCodedPixelsAsPlaybackDoes) {
  auto flatten = [](uint32 space, int32 w, int32 h, int32 bytesPerRow, const std::vector<uint8>& data) {
    std::vector<uint8> ops;
    auto put = [&](const void* p, size_t n) {
      const uint8* b = static_cast<const uint8*>(p);
      ops.insert(ops.end(), b, b + n);
    };
    const int16 op = B_PIC_DRAW_PIXELS;
    const int32 payload = int32(52 + data.size());
    put(&op, 2);
    put(&payload, 4);
    const float rects[8] = {0, 0, float(w - 1), float(h - 1), 0, 0, float(w - 1), float(h - 1)};
    put(rects, sizeof rects);
    for (int32 v : {w, h, bytesPerRow, int32(space), 0}) put(&v, 4);
    put(data.data(), data.size());
    std::vector<uint8> out;
    for (int32 v : {2, 0, 0, int32(ops.size())}) {
      const uint8* b = reinterpret_cast<const uint8*>(&v);
      out.insert(out.end(), b, b + 4);
    }
    out.insert(out.end(), ops.begin(), ops.end());
    return out;
  };
  const int32 w = 40, h = 9, bpr = 120;
  std::vector<uint8> rows = makeRepeatedRows(w, h, bpr, 3, 7);
  std::vector<uint8> runs, repeats;
  EncodePixelRuns(rows.data(), w, h, bpr, 3, &runs, false);
  EncodePixelRuns(rows.data(), w, h, bpr, 3, &repeats, true);
  std::vector<uint8> extra = runs;
  extra.push_back(0);
  const uint32 coded = uint32(B_RGB24) | kPixelRunsSpace;
  const uint32 repeated = coded | kPixelRowRepeatsSpace;
  const struct {
    const char* label;
    std::vector<uint8> picture;
    status_t expected;
  } cases[] = {
      {"coded", flatten(coded, w, h, bpr, runs), B_OK},
      {"coded with row repeats", flatten(repeated, w, h, bpr, repeats), B_OK},
      {"row repeats read as plain runs", flatten(coded, w, h, bpr, repeats), B_BAD_DATA},
      {"a byte left over", flatten(coded, w, h, bpr, extra), B_BAD_DATA},
      {"one row short", flatten(coded, w, h + 1, bpr, runs), B_BAD_DATA},
      {"rows narrower than their pixels", flatten(coded, w, h, w * 3 - 1, runs), B_BAD_DATA},
      {"no rows", flatten(coded, w, 0, bpr, {}), B_BAD_DATA},
      {"longer than any coding of its size", flatten(coded, 2, 1, 8, std::vector<uint8>(100, 0)), B_BAD_DATA},
      {"plain pixels, unread", flatten(uint32(B_RGB24), w, h, bpr, std::vector<uint8>(size_t(bpr) * h, 7)), B_OK},
      {"a coded form playback does not know", flatten(uint32(B_RGB32) | kPixelRunsSpace, w, h, bpr, {1, 2, 3}), B_OK},
      // One-bit rows: 40 dots are 5 coded bytes a row.
      {"one-bit rows", flatten(uint32(B_GRAY1) | kPixelRunsSpace, w, 2, 8, {0x80 + 3, 0xAA, 0x80 + 3, 0x55}), B_OK},
      {"one-bit rows coded as dots", flatten(uint32(B_GRAY1) | kPixelRunsSpace, w, 1, 8, {0x80 + 38, 0xAA}),
       B_BAD_DATA},
      {"one-bit rows narrower than their bytes", flatten(uint32(B_GRAY1) | kPixelRunsSpace, w, 1, 4, {0x80 + 3, 0}),
       B_BAD_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8> file = {9, 9, 9};  // the picture starts inside the stream and has bytes after it
    file.insert(file.end(), c.picture.begin(), c.picture.end());
    file.insert(file.end(), {5, 5});
    BMemoryIO stream(file.data(), file.size());
    stream.Seek(3, SEEK_SET);
    EXPECT_EQ(BPicture::CheckFlattened(&stream), c.expected);
    if (c.expected == B_OK) { EXPECT_EQ(stream.Position(), off_t(file.size() - 2)); }
  }
  // Cut anywhere, the stream ends inside the picture.
  const std::vector<uint8> whole = flatten(repeated, w, h, bpr, repeats);
  for (size_t n = 0; n < whole.size(); n += 7) {
    BMemoryIO cut(whole.data(), n);
    EXPECT_EQ(BPicture::CheckFlattened(&cut), B_BAD_DATA) << n;
  }
}

}  // namespace
