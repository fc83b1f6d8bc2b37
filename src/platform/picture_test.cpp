// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/color_map.h"
#include "platform/data_io.h"
#include "platform/picture_io.h"
#include "platform/region.h"
#include "platform/view.h"

namespace {

// Records drawing calls into a picture, passes it through its flattened form, plays it into an
// off-screen bitmap and judges the pixels, with direct drawing, fixed probes or an undivided page
// as the reference. Hand-built op streams, framed by Container, reach layouts and damage that
// recording does not give. Broken structure is expected to fail with B_BAD_DATA on reading, while
// a sound record with bad contents fails during playback and keeps what was drawn before it.
// Canvas, Record and RoundTrip carry the common steps; Probe and DrawCase hold the table that
// drives the broadest test.
constexpr rgb_color kWhite = {255, 255, 255, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kRed = {255, 0, 0, 255};
constexpr rgb_color kBlue = {0, 0, 255, 255};
// Pixels per picture unit: 72 units become 300 pixels, so one unit is about 4.17 pixels and most
// unit edges fall inside a pixel.
constexpr float kPrintScale = 300.0f / 72.0f;

// A white B_RGB32 bitmap with one attached view, as the band renderer uses.
struct Canvas {
  std::unique_ptr<BBitmap> bitmap;
  // Draws into the bitmap it was added to, so it is usable only while that bitmap lives.
  BView* view;
  // BRect edges are inclusive, so a width of 64 needs a right edge of 63.
  Canvas(int32 width, int32 height)
      : bitmap(std::make_unique<BBitmap>(BRect(0, 0, float(width - 1), float(height - 1)), B_RGB32, true)) {
    // Filling with 0xFF makes the whole canvas white, which lets the probes treat white as
    // "nothing was drawn here".
    std::memset(bitmap->Bits(), 0xFF, size_t(bitmap->BitsLength()));
    view = new BView(bitmap->Bounds(), "Test", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    bitmap->AddChild(view);
  }
  rgb_color At(int32 x, int32 y) const { return bitmap->PixelAt(x, y); }
  // Colour bytes only: the unused fourth byte of B_RGB32 is not compared.
  bool SameColours(const Canvas& o) const {
    // The loop runs over this canvas's size, so the other one must be at least as large; the
    // callers pair canvases of equal size.
    for (int32 y = 0; y < bitmap->Height(); y++)
      for (int32 x = 0; x < bitmap->Width(); x++)
        if (At(x, y) != o.At(x, y)) return false;
    return true;
  }
};

using DrawFn = std::function<void(BView*)>;

// Runs the drawing calls between BeginPicture and EndPicture on a view that is attached to
// nothing. Whatever the callback captures by reference is needed only until this returns, since
// the calls are turned into op data here.
BPicture Record(const DrawFn& draw) {
  BView recorder(BRect(0, 0, 611, 791), "recorder", B_FOLLOW_ALL_SIDES, 0);
  BPicture picture;
  recorder.BeginPicture(&picture);
  draw(&recorder);
  EXPECT_EQ(recorder.EndPicture(), &picture);
  return picture;
}

// Record, flatten through a stream, read back.
BPicture RoundTrip(const DrawFn& draw) {
  BPicture recorded = Record(draw);
  BMallocIO stream;
  EXPECT_EQ(recorded.Flatten(&stream), B_OK);
  EXPECT_EQ(size_t(stream.BufferLength()), recorded.FlattenedSize());
  // Writing left the position at the end of the stream, so it has to go back to the start before
  // reading.
  stream.Seek(0, SEEK_SET);
  BPicture read;
  EXPECT_EQ(read.Unflatten(&stream), B_OK);
  // Flattening the copy again and comparing bytes shows that reading lost or reordered nothing,
  // even where the loss would not change a pixel.
  EXPECT_EQ(read.Flatten(), recorded.Flatten());
  return read;
}

// One pixel to look at and the colour it should have. The tolerance is per channel and stays 0
// except for blended colours, where rounding may move the result by one.
struct Probe {
  int32 x, y;
  rgb_color colour;
  int tolerance = 0;
};

// The channels are promoted to int before the subtraction, so a difference can go below zero
// without wrapping. Alpha takes no part.
bool Near(rgb_color a, rgb_color b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

std::string Str(rgb_color c) {
  return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
}

// Builds a bitmap from tightly packed rows. The length of rowBytes divided by h gives the packed
// row, which is copied to the start of each bitmap row at the BytesPerRow stride, so padding is
// left alone. Eight bytes for two rows, for example, are copied as 4 and 4. The packed row must
// fit within BytesPerRow, and the caller owns the result.
BBitmap* MakeBitmap(color_space space, int32 w, int32 h, const std::vector<uint8>& rowBytes) {
  auto* b = new BBitmap(BRect(0, 0, float(w - 1), float(h - 1)), space);
  int32 packed = int32(rowBytes.size()) / h;
  for (int32 y = 0; y < h; y++)
    std::memcpy(static_cast<uint8*>(b->Bits()) + ptrdiff_t(y) * b->BytesPerRow(),
                rowBytes.data() + ptrdiff_t(y) * packed, size_t(packed));
  return b;
}

// The name labels failures through SCOPED_TRACE. The draw function runs twice, once on a canvas
// and once on a recording view, so it must give the same calls both times.
struct DrawCase {
  const char* name;
  DrawFn draw;
  std::vector<Probe> probes;
};

// The table of drawing calls with the pixels they should touch. Probes sit on the last pixel that
// belongs to a shape and on the first one outside it where possible, so that an edge that is off
// by one is caught.
std::vector<DrawCase> DrawCases() {
  // These arrays are static so that the lambdas can use them without a capture and still find them
  // after this function has returned.
  static const BPoint triangle[] = {BPoint(10, 10), BPoint(50, 10), BPoint(10, 50)};
  static const BPoint corner[] = {BPoint(10, 10), BPoint(50, 10), BPoint(50, 50)};
  static const BPoint curve[] = {BPoint(10, 50), BPoint(10, 10), BPoint(50, 10), BPoint(50, 50)};
  return {
      {"fill rect, inclusive edges",
       [](BView* v) {
         v->SetHighColor(kRed);
         // Both edges belong to the rectangle: 10 to 19 by 10 to 14 is 10 by 5 pixels. The white
         // probes lie one pixel beyond each side.
         v->FillRect(BRect(10, 10, 19, 14));
       },
       {{10, 10, kRed}, {19, 14, kRed}, {20, 14, kWhite}, {19, 15, kWhite}, {9, 10, kWhite}, {10, 9, kWhite}}},
      {"stroke rect",
       [](BView* v) { v->StrokeRect(BRect(10, 10, 19, 19)); },
       {{10, 10, kBlack}, {19, 19, kBlack}, {15, 10, kBlack}, {10, 15, kBlack}, {15, 15, kWhite}, {20, 19, kWhite}}},
      {"line includes both ends",
       [](BView* v) { v->StrokeLine(BPoint(5, 30), BPoint(40, 30)); },
       {{5, 30, kBlack},
        {40, 30, kBlack},
        {20, 30, kBlack},
        {4, 30, kWhite},
        {41, 30, kWhite},
        {20, 29, kWhite},
        {20, 31, kWhite}}},
      {"line from the pen",
       [](BView* v) {
         v->StrokeLine(BPoint(5, 5), BPoint(20, 5));
         // The one-point form starts at the pen, which the line before left at (20, 5). The probe
         // at (20, 12) is on the resulting vertical line.
         v->StrokeLine(BPoint(20, 20));
       },
       {{20, 12, kBlack}, {21, 12, kWhite}, {12, 5, kBlack}}},
      {"pen size",
       [](BView* v) {
         // A width of 5 is centred on the line, so y = 30 covers rows 28 to 32. The white probes
         // at 26 and 34 leave one row of slack on either side.
         v->SetPenSize(5);
         v->StrokeLine(BPoint(10, 30), BPoint(50, 30));
       },
       {{30, 28, kBlack}, {30, 32, kBlack}, {30, 26, kWhite}, {30, 34, kWhite}}},
      {"move pen by",
       [](BView* v) {
         v->MovePenTo(5, 5);
         // Relative to the pen set just before: (5, 5) plus (10, 20) is (15, 25), where the line
         // must begin.
         v->MovePenBy(10, 20);
         v->StrokeLine(BPoint(40, 25));
       },
       {{15, 25, kBlack}, {40, 25, kBlack}, {14, 25, kWhite}}},
      {"fill round rect",
       [](BView* v) { v->FillRoundRect(BRect(10, 10, 49, 49), 10, 10); },
       {{30, 30, kBlack}, {10, 10, kWhite}, {30, 10, kBlack}, {10, 30, kBlack}, {49, 30, kBlack}, {50, 30, kWhite}}},
      {"stroke round rect",
       [](BView* v) { v->StrokeRoundRect(BRect(10, 10, 49, 49), 10, 10); },
       {{30, 10, kBlack}, {10, 30, kBlack}, {30, 30, kWhite}, {10, 10, kWhite}}},
      {"fill ellipse",
       [](BView* v) { v->FillEllipse(BRect(10, 10, 30, 20)); },
       {{20, 15, kBlack}, {10, 15, kBlack}, {30, 15, kBlack}, {31, 15, kWhite}, {10, 10, kWhite}, {20, 21, kWhite}}},
      {"stroke ellipse",
       [](BView* v) { v->StrokeEllipse(BRect(10, 10, 30, 20)); },
       {{20, 15, kWhite}, {10, 15, kBlack}, {20, 10, kBlack}, {20, 20, kBlack}}},
      {"fill arc is a pie slice, counter-clockwise",
       [](BView* v) { v->FillArc(BPoint(32, 32), 20, 20, 0, 90); },
       {{42, 22, kBlack}, {22, 42, kWhite}, {22, 22, kWhite}, {42, 42, kWhite}}},
      {"stroke arc",
       [](BView* v) { v->StrokeArc(BPoint(32, 32), 20, 20, 0, 180); },
       {{32, 12, kBlack}, {32, 52, kWhite}, {32, 32, kWhite}}},
      {"fill polygon includes its vertices",
       [](BView* v) { v->FillPolygon(triangle, 3); },
       {{15, 15, kBlack}, {10, 10, kBlack}, {50, 10, kBlack}, {10, 50, kBlack}, {45, 45, kWhite}}},
      {"open polygon",
       [](BView* v) { v->StrokePolygon(corner, 3, false); },
       {{30, 10, kBlack}, {50, 30, kBlack}, {30, 30, kWhite}}},
      {"closed polygon",
       [](BView* v) { v->StrokePolygon(corner, 3, true); },
       {{30, 10, kBlack}, {50, 30, kBlack}, {30, 30, kBlack}, {40, 20, kWhite}}},
      {"stroke bezier",
       [](BView* v) { v->StrokeBezier(curve); },
       {{10, 50, kBlack}, {50, 50, kBlack}, {30, 20, kBlack}, {30, 40, kWhite}}},
      {"fill bezier", [](BView* v) { v->FillBezier(curve); }, {{30, 40, kBlack}, {30, 25, kBlack}, {30, 15, kWhite}}},
      {"mixed pattern",
       [](BView* v) {
         v->FillRect(BRect(0, 0, 7, 7), B_MIXED_COLORS);
         // Changing the low colour between the two fills shows that the pattern's low pixels are
         // really painted: (9, 0) turns red, while a white (1, 0) could also be untouched
         // background.
         v->SetLowColor(kRed);
         v->FillRect(BRect(8, 0, 15, 7), B_MIXED_COLORS);
       },
       {{0, 0, kBlack}, {1, 0, kWhite}, {0, 1, kWhite}, {1, 1, kBlack}, {8, 0, kBlack}, {9, 0, kRed}}},
      {"solid low",
       [](BView* v) {
         v->SetLowColor(kBlue);
         v->FillRect(BRect(0, 0, 3, 3), B_SOLID_LOW);
         // Without a pattern argument the fill goes back to the high colour, so the low colour
         // used before it must not stick.
         v->FillRect(BRect(4, 0, 7, 3));
       },
       {{0, 0, kBlue}, {4, 0, kBlack}}},
      {"over mode leaves low pixels of a pattern",
       [](BView* v) {
         v->SetDrawingMode(B_OP_OVER);
         // Red would show at (1, 0) if the low pixels of the pattern were painted; the probe wants
         // the white background there.
         v->SetLowColor(kRed);
         v->FillRect(BRect(0, 0, 7, 7), B_MIXED_COLORS);
       },
       {{0, 0, kBlack}, {1, 0, kWhite}}},
      {"alpha mode blends the high colour",
       [](BView* v) {
         v->SetDrawingMode(B_OP_ALPHA);
         // Black at alpha 128 over white leaves 255 * (255 - 128) / 255 = 127 per channel. The
         // probe allows 1 for rounding.
         v->SetHighColor(0, 0, 0, 128);
         v->FillRect(BRect(0, 0, 9, 9));
       },
       {{5, 5, rgb_color{127, 127, 127, 255}, 1}}},
      {"copy mode ignores alpha",
       [](BView* v) {
         v->SetHighColor(0, 0, 0, 10);
         v->FillRect(BRect(0, 0, 9, 9));
       },
       {{5, 5, kBlack}}},
      {"push and pop restore colour and origin",
       [](BView* v) {
         v->SetHighColor(kRed);
         // The colour and the origin changed below belong to the pushed state. The blue square
         // therefore lands at 10 to 14, and after PopState the same rectangle is red and back at 0
         // to 4.
         v->PushState();
         v->SetHighColor(kBlue);
         v->SetOrigin(10, 10);
         v->FillRect(BRect(0, 0, 4, 4));
         v->PopState();
         v->FillRect(BRect(0, 0, 4, 4));
       },
       {{10, 10, kBlue}, {14, 14, kBlue}, {0, 0, kRed}, {4, 4, kRed}, {5, 5, kWhite}}},
      {"origin is outside its own state's scale",
       [](BView* v) {
         // The origin is not multiplied by the scale set in the same state: device = 5 + 2 * u, so
         // units 0 to 4 cover pixels 5 to 14. If the scale applied to it as well, the square would
         // begin at pixel 10.
         v->SetOrigin(5, 5);
         v->SetScale(2);
         v->FillRect(BRect(0, 0, 4, 4));
       },
       {{5, 5, kBlack}, {14, 14, kBlack}, {15, 15, kWhite}, {4, 4, kWhite}}},
      {"pushed scales multiply",
       [](BView* v) {
         v->SetScale(2);
         v->PushState();
         // The inner scale multiplies the outer one, 2 * 2 = 4, so two units cover pixels 0 to 7.
         // If it replaced the outer scale, the square would end at pixel 3.
         v->SetScale(2);
         v->FillRect(BRect(0, 0, 1, 1));
         v->PopState();
       },
       {{7, 7, kBlack}, {8, 8, kWhite}}},
      {"clip rect",
       [](BView* v) {
         BRegion r(BRect(10, 10, 19, 19));
         v->ConstrainClippingRegion(&r);
         v->FillRect(BRect(0, 0, 63, 63));
       },
       {{10, 10, kBlack}, {19, 19, kBlack}, {9, 9, kWhite}, {20, 20, kWhite}}},
      {"clip cleared",
       [](BView* v) {
         BRegion r(BRect(10, 10, 19, 19));
         v->ConstrainClippingRegion(&r);
         // A null region removes the clip set just above, so the fill has to reach both far
         // corners of the canvas.
         v->ConstrainClippingRegion(nullptr);
         v->FillRect(BRect(0, 0, 63, 63));
       },
       {{0, 0, kBlack}, {63, 63, kBlack}}},
      {"clip of a pushed state stays inside the earlier clip",
       [](BView* v) {
         BRegion outer(BRect(0, 0, 29, 29));
         v->ConstrainClippingRegion(&outer);
         v->PushState();
         BRegion inner(BRect(20, 20, 49, 49));
         // The pushed clip is cut by the one already in force: 20 to 49 within 0 to 29 leaves 20
         // to 29. That is why (35, 35), inside the inner rectangle but outside the outer one,
         // stays white.
         v->ConstrainClippingRegion(&inner);
         v->FillRect(BRect(0, 0, 63, 63));
         v->PopState();
         v->SetHighColor(kBlue);
         // This area lies outside the inner clip, so it turns blue only if PopState brought the
         // outer clip back.
         v->FillRect(BRect(0, 0, 9, 9));
       },
       {{25, 25, kBlack}, {35, 35, kWhite}, {15, 15, kWhite}, {5, 5, kBlue}}},
      {"clip of two rects",
       [](BView* v) {
         BRegion r(BRect(0, 0, 9, 9));
         // The pixel at (20, 20) lies between the two rectangles and stays white only if they are
         // clipped separately instead of by their common bounds.
         r.Include(BRect(30, 30, 39, 39));
         v->ConstrainClippingRegion(&r);
         v->FillRect(BRect(0, 0, 63, 63));
       },
       {{5, 5, kBlack}, {35, 35, kBlack}, {20, 20, kWhite}}},
      {"rgb32 bitmap",
       [](BView* v) {
         // B_RGB32 keeps its bytes as blue, green, red and an unused one, so the two pixels are
         // red and blue. The bitmap is freed when this lambda ends, before playback, so the
         // recorded op has to carry the pixels itself.
         std::unique_ptr<BBitmap> b(MakeBitmap(B_RGB32, 2, 1, {0, 0, 255, 255, 255, 0, 0, 255}));
         v->DrawBitmap(b.get(), BPoint(10, 10));
       },
       {{10, 10, kRed}, {11, 10, kBlue}, {12, 10, kWhite}, {10, 11, kWhite}}},
      {"rgb32 bitmap scaled to a destination rect",
       [](BView* v) {
         std::unique_ptr<BBitmap> b(MakeBitmap(B_RGB32, 2, 1, {0, 0, 255, 255, 255, 0, 0, 255}));
         // Two source pixels stretch over 20 columns and 10 rows, 10 columns apiece: 20 to 29 red
         // and 30 to 39 blue.
         v->DrawBitmap(b.get(), b->Bounds(), BRect(20, 20, 39, 29));
       },
       {{20, 20, kRed}, {39, 29, kBlue}, {40, 29, kWhite}, {39, 30, kWhite}}},
      {"part of a bitmap",
       [](BView* v) {
         std::unique_ptr<BBitmap> b(MakeBitmap(B_RGB32, 2, 1, {0, 0, 255, 255, 255, 0, 0, 255}));
         // The source rectangle picks the second pixel alone. A red probe result would mean that
         // the source offset had been ignored.
         v->DrawBitmap(b.get(), BRect(1, 0, 1, 0), BRect(5, 5, 5, 5));
       },
       {{5, 5, kBlue}, {6, 5, kWhite}}},
      {"rgb24 bitmap",
       [](BView* v) {
         std::unique_ptr<BBitmap> b(MakeBitmap(B_RGB24, 2, 1, {0, 0, 255, 255, 0, 0}));
         v->DrawBitmap(b.get(), BPoint(3, 3));
       },
       {{3, 3, kRed}, {4, 3, kBlue}}},
      {"cmap8 bitmap in copy and over mode",
       [](BView* v) {
         std::unique_ptr<BBitmap> b(
             MakeBitmap(B_CMAP8, 3, 1, {index_for_color(255, 0, 0), index_for_color(0, 0, 255), 255}));
         // Index 255 is drawn as an ordinary colour in copy mode but left out in over mode. The
         // same bitmap is drawn on two rows so that both results can be probed at x = 2.
         v->DrawBitmap(b.get(), BPoint(0, 0));
         v->SetDrawingMode(B_OP_OVER);
         v->DrawBitmap(b.get(), BPoint(0, 1));
       },
       {{0, 0, kRed}, {1, 0, kBlue}, {2, 0, rgb_color{0x77, 0x74, 0x77, 255}}, {0, 1, kRed}, {2, 1, kWhite}}},
      {"gray8 bitmap",
       [](BView* v) {
         std::unique_ptr<BBitmap> b(MakeBitmap(B_GRAY8, 3, 1, {0, 128, 255}));
         v->SetHighColor(kRed);  // not used by bitmaps
         v->DrawBitmap(b.get(), BPoint(0, 0));
       },
       {{0, 0, kBlack}, {1, 0, rgb_color{128, 128, 128, 255}}, {2, 0, kWhite}}},
      {"gray1 bitmap, set bits black",
       [](BView* v) {
         // The leftmost pixel is the highest bit of a byte. In the first row 0x80 sets x = 0 and
         // 0x40 in the second byte sets x = 8 + 1 = 9. In the second row 0x7F leaves x = 0 clear
         // and sets 1 to 7, and 0xC0 sets 8 and 9.
         std::unique_ptr<BBitmap> b(MakeBitmap(B_GRAY1, 10, 2, {0x80, 0x40, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00}));
         v->DrawBitmap(b.get(), BPoint(0, 0));
       },
       {{0, 0, kBlack},
        {1, 0, kWhite},
        {9, 0, kBlack},
        {8, 0, kWhite},
        {0, 1, kWhite},
        {1, 1, kBlack},
        {9, 1, kBlack}}},
      {"rgba32 bitmap in alpha mode",
       [](BView* v) {
         // The three pixels are opaque red, fully transparent red and half-transparent black. Over
         // white they give red, an unchanged white and 127 grey.
         std::unique_ptr<BBitmap> b(MakeBitmap(B_RGBA32, 3, 1, {0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 128}));
         v->SetDrawingMode(B_OP_ALPHA);
         v->DrawBitmap(b.get(), BPoint(0, 0));
       },
       {{0, 0, kRed}, {1, 0, kWhite}, {2, 0, rgb_color{127, 127, 127, 255}, 1}}},
      {"rgb16, rgb15 and big-endian rgb32 bitmaps",
       [](BView* v) {
         std::unique_ptr<BBitmap> b16(MakeBitmap(B_RGB16, 2, 1, {0x00, 0xF8, 0x1F, 0x00}));      // red, blue
         // The 16-bit formats store the low byte first, so 0x00, 0x7C is the value 0x7C00, with
         // the five red bits set. The second pixel is the transparent value, which over mode
         // leaves out, so (1, 1) stays white.
         std::unique_ptr<BBitmap> b15(MakeBitmap(B_RGB15, 2, 1, {0x00, 0x7C, 0xCE, 0x39}));      // red, magic
         std::unique_ptr<BBitmap> big(MakeBitmap(B_RGB32_BIG, 1, 1, {0xFF, 0x00, 0x00, 0xFF}));  // X, R, G, B: blue
         v->SetDrawingMode(B_OP_OVER);
         v->DrawBitmap(b16.get(), BPoint(0, 0));
         v->DrawBitmap(b15.get(), BPoint(0, 1));
         v->DrawBitmap(big.get(), BPoint(0, 2));
       },
       {{0, 0, kRed}, {1, 0, kBlue}, {0, 1, kRed}, {1, 1, kWhite}, {0, 2, kBlue}}},
      {"rgb32 transparent magic in over mode",
       [](BView* v) {
         // The first pixel must be taken as transparent with 0 in its unused byte; the red one
         // beside it shows that the rest of the row is still drawn.
         std::unique_ptr<BBitmap> b(MakeBitmap(B_RGB32, 2, 1, {0x77, 0x74, 0x77, 0, 0, 0, 255, 255}));
         v->SetDrawingMode(B_OP_OVER);
         v->DrawBitmap(b.get(), BPoint(0, 0));
       },
       {{0, 0, kWhite}, {1, 0, kRed}}},
  };
}

// Every op family drawn directly and through record, flatten, unflatten and
// playback gives the same pixels, and the probes hold.
TEST(PictureTest, RoundTripDrawsLikeDirectDrawing) {
  for (const DrawCase& c : DrawCases()) {
    SCOPED_TRACE(c.name);
    Canvas direct(64, 64);
    c.draw(direct.view);
    direct.view->Sync();
    // The probes check the direct drawing, and the played picture is then compared with it over
    // the whole canvas. A failed probe therefore points at drawing, and a failed comparison at
    // recording, the flattened form or playback. Without the probes, two empty canvases would
    // agree and pass.
    for (const Probe& p : c.probes)
      EXPECT_TRUE(Near(direct.At(p.x, p.y), p.colour, p.tolerance))
          << "direct at " << p.x << "," << p.y << ": " << Str(direct.At(p.x, p.y)) << " want " << Str(p.colour);

    BPicture picture = RoundTrip(c.draw);
    Canvas played(64, 64);
    // The calls left colours, origin, scale and clip changed in many cases. The checks after
    // playback make sure that none of the colour, origin or scale changes reach the target view.
    ASSERT_EQ(played.view->DrawPicture(&picture, BPoint(0, 0)), B_OK);
    played.view->Sync();
    EXPECT_TRUE(played.SameColours(direct));
    // Playback leaves the target's state as it was.
    EXPECT_EQ(played.view->HighColor(), kBlack);
    EXPECT_EQ(played.view->Origin(), BPoint(0, 0));
    EXPECT_EQ(played.view->Scale(), 1.0f);
  }
}

// The 54-byte picture: high colour red inside a state change, then a filled rect.
const std::vector<uint8> kWorkedExample = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x0A, 0x00, 0x00, 0x00, 0x06, 0x03, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x02, 0x01, 0x10, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC6, 0x42, 0x00, 0x00, 0x44, 0x42};

TEST(PictureTest, WorkedExampleReadsPlaysAndWritesBack) {
  BPicture picture(kWorkedExample.data(), kWorkedExample.size());
  ASSERT_EQ(picture.InitCheck(), B_OK);
  EXPECT_EQ(picture.CountSubPictures(), 0);
  // The container header is four int32 words, 16 bytes, and the ops follow: 16 + 38 = 54.
  EXPECT_EQ(picture.OpData().size(), 38u);
  EXPECT_EQ(picture.FlattenedSize(), 54u);
  EXPECT_EQ(picture.Flatten(), kWorkedExample);
  size_t used = 0;
  BPicture again;
  std::vector<uint8> withTail = kWorkedExample;
  // The extra byte shows that reading stops at the picture's own end: `used` must stay 54 rather
  // than 55, so that a caller can find the next record.
  withTail.push_back(0xAB);  // the next record of a spool file
  ASSERT_EQ(again.Unflatten(withTail.data(), withTail.size(), &used), B_OK);
  EXPECT_EQ(used, 54u);

  Canvas canvas(120, 60);
  ASSERT_EQ(canvas.view->DrawPicture(&picture, BPoint(0, 0)), B_OK);
  EXPECT_EQ(canvas.At(0, 0), kRed);
  EXPECT_EQ(canvas.At(99, 49), kRed);
  EXPECT_EQ(canvas.At(100, 49), kWhite);
  EXPECT_EQ(canvas.At(99, 50), kWhite);
}

// Op tree as text: "code:payload-hex" records, blocks in braces.
std::string Describe(const uint8* data, size_t size) {
  fj_gfx::OpReader r(data, size);
  std::string out;
  char buf[16];
  // Six bytes are the code and size of a record; a shorter rest cannot hold one and ends the walk.
  while (r.Remaining() >= 6) {
    int16 op = r.Get<int16>();
    int32 n = r.Get<int32>();
    // The cast to uint16 keeps the output at four digits; a negative int16 would otherwise be
    // widened and print eight.
    std::snprintf(buf, sizeof buf, "%04X", uint16(op));
    if (!out.empty()) out += " ";
    out += buf;
    if (op == B_PIC_ENTER_STATE_CHANGE || op == B_PIC_ENTER_FONT_STATE) {
      out += "{" + Describe(r.Here(), size_t(n)) + "}";
    } else if (n > 0) {
      out += ":";
      for (int32 i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%02X", r.Here()[i]);
        out += buf;
      }
    }
    // Here() does not advance the reader, so the payload has to be stepped over in both branches,
    // including a block that the nested call has read with its own reader.
    r.Skip(size_t(n));
  }
  return out;
}

TEST(PictureTest, RecorderWritesTheClassicLayouts) {
  BPicture picture = Record([](BView* v) {
    // No drawing op has come yet, so BeginStateOp reuses the block opened by the initial state and
    // EndStateOp widens it. It also closes the font group first, which is why the second 0306
    // follows the inner closing brace instead of standing inside it.
    v->SetHighColor(kRed);
    v->FillRect(BRect(0, 0, 99, 49));
    // The filled rectangle ended the first state block, so the pen needs a new one. Its payload is
    // two floats with the low byte first: 1.0 is 0000803F and 2.0 is 00000040.
    v->MovePenTo(1, 2);
    // The payload is two floats of 0 followed by the text with its terminating zero, 486900 for
    // "Hi".
    v->DrawString("Hi");
    BRegion r(BRect(1, 2, 3, 4));
    v->ConstrainClippingRegion(&r);
    // Push and pop have empty payloads. With no drawing op between them and the clip, they share
    // its block.
    v->PushState();
    v->PopState();
  });
  // The initial block carries the view's state (pen, pen size, line mode,
  // drawing mode, colours, font); the new colour joins it. A string is
  // placed by a pen location; clip rects are a count and float rects.
  const std::string expected =
      "0200{0301:0000000000000000 0304:0000803F 0303:0300010000002041 0302:0000 0306:000000FF "
      "0307:FFFFFFFF 0309{0380:5377697337323120425400 0381:526F6D616E00 0385:00002041 0387:0000B442 "
      "0384:00000000} 0306:FF0000FF} "
      "0102:00000000000000000000C64200004442 "
      "0200{0301:0000803F00000040} 010F:0000000000000000486900 "
      "0200{0201:010000000000803F000000400000404000008040 0203 0204}";
  EXPECT_EQ(Describe(picture.OpData().data(), picture.OpData().size()), expected);
}

// Later payload layouts draw like the classic ones.
std::vector<uint8> Container(const std::vector<uint8>& ops) {
  std::vector<uint8> out;
  fj_gfx::OpWriter w(&out);
  // Writes the four header words: version 2, a zero word, no sub-pictures and the op size. The ops
  // therefore start at offset 16, which the tests that patch single bytes count from.
  w.Put<int32>(2);
  w.Put<int32>(0);
  w.Put<int32>(0);
  w.Put<int32>(int32(ops.size()));
  w.PutBytes(ops.data(), ops.size());
  return out;
}

// Builds op data by hand, with no check that a payload suits its op, so it can also make bad
// records. The writer points at `bytes` of this very object, and a copied builder would go on
// writing into the original; take `bytes` out instead of copying the builder.
struct OpsBuilder {
  std::vector<uint8> bytes;
  fj_gfx::OpWriter w{&bytes};
  size_t Begin(int16 op) { return w.BeginOp(op); }
  void End(size_t at) { w.EndOp(at); }
  OpsBuilder& FillRect(BRect r) {
    size_t at = Begin(B_PIC_FILL_RECT);
    w.PutRect(r);
    End(at);
    return *this;
  }
  // Takes the record size from the payload, so the framing is right even when the contents are
  // not. Given the bytes of another builder, it wraps them as a block.
  OpsBuilder& Raw(int16 op, const std::vector<uint8>& payload) {
    size_t at = Begin(op);
    w.PutBytes(payload.data(), payload.size());
    End(at);
    return *this;
  }
};

TEST(PictureTest, LaterLayoutsOfStringsFontsAndClips) {
  auto play = [](const std::vector<uint8>& ops) {
    auto canvas = std::make_unique<Canvas>(100, 40);
    // Both containers are temporaries that end with this statement, so the picture has to keep its
    // own copy of the data for the playback below.
    BPicture p(Container(ops).data(), Container(ops).size());
    EXPECT_EQ(p.InitCheck(), B_OK);
    EXPECT_EQ(canvas->view->DrawPicture(&p, BPoint(0, 0)), B_OK);
    return canvas;
  };
  // Gives the same text and font in two layouts. The later one puts a length in front of the text
  // and the two floats after it; the classic one has the floats first and ends the text with a
  // zero byte.
  auto stringOps = [](bool later, bool laterFont) {
    OpsBuilder b;
    size_t font = b.Begin(B_PIC_ENTER_FONT_STATE);
    size_t fam = b.Begin(B_PIC_SET_FONT_FAMILY);
    if (laterFont) {
      b.w.Put<int32>(10);
      b.w.PutBytes("Swis721 BT", 10);
    } else {
      // Eleven bytes are the ten characters and the terminating zero; the later layout above
      // writes the count 10 and no terminator.
      b.w.PutBytes("Swis721 BT", 11);
    }
    b.End(fam);
    size_t size = b.Begin(B_PIC_SET_FONT_SIZE);
    b.w.Put<float>(20);
    b.End(size);
    // The block is ended after the records inside it, because EndOp counts the bytes written up to
    // that moment.
    b.End(font);
    size_t pen = b.Begin(B_PIC_SET_PEN_LOCATION);
    b.w.PutPoint(BPoint(5, 30));
    b.End(pen);
    size_t at = b.Begin(B_PIC_DRAW_STRING);
    if (later) {
      b.w.Put<int32>(3);
      b.w.PutBytes("Hey", 3);
      b.w.Put<float>(0);
      b.w.Put<float>(0);
    } else {
      b.w.Put<float>(0);
      b.w.Put<float>(0);
      b.w.PutBytes("Hey", 4);
    }
    b.End(at);
    return b.bytes;
  };
  auto classic = play(stringOps(false, false));
  auto later = play(stringOps(true, true));
  EXPECT_TRUE(classic->SameColours(*later));
  // Counts dark pixels because two canvases on which no text was drawn would also be equal. Black
  // text on white makes one channel enough.
  int dark = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 100; x++) dark += classic->At(x, y).red < 128;
  EXPECT_GT(dark, 30);

  auto clipOps = [](bool asRects) {
    OpsBuilder b;
    size_t block = b.Begin(B_PIC_ENTER_STATE_CHANGE);
    size_t at = b.Begin(B_PIC_SET_CLIPPING_RECTS);
    if (asRects) {
      // The later layout is eight int32 words, 32 bytes, giving the same rectangle twice. The
      // classic one is a count and four floats, 20 bytes. Both must clip to pixels 10 to 19.
      for (int32 v : {10, 10, 19, 19, 10, 10, 19, 19}) b.w.Put<int32>(v);
    } else {
      b.w.Put<uint32>(1);
      b.w.PutRect(BRect(10, 10, 19, 19));
    }
    b.End(at);
    b.End(block);
    b.FillRect(BRect(0, 0, 99, 39));
    return b.bytes;
  };
  auto clipClassic = play(clipOps(false));
  auto clipLater = play(clipOps(true));
  EXPECT_TRUE(clipClassic->SameColours(*clipLater));
  EXPECT_EQ(clipClassic->At(10, 10), kBlack);
  EXPECT_EQ(clipClassic->At(19, 19), kBlack);
  EXPECT_EQ(clipClassic->At(20, 19), kWhite);
  EXPECT_EQ(clipClassic->At(9, 10), kWhite);
}

TEST(PictureTest, TextRendersDarkPixelsAndAdvancesThePen) {
  Canvas canvas(200, 60);
  BFont font(*be_plain_font);
  font.SetSize(24);
  // The font is set while recording, so playback has to choose it from the picture: the canvas
  // view is not given one.
  BPicture picture = RoundTrip([&](BView* v) {
    v->SetFont(&font);
    v->MovePenTo(10, 40);
    v->DrawString("FerlJet");
  });
  ASSERT_EQ(canvas.view->DrawPicture(&picture, BPoint(0, 0)), B_OK);
  float width = font.StringWidth("FerlJet");
  EXPECT_GT(width, 60);
  EXPECT_LT(width, 110);
  int dark = 0, outside = 0;
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 200; x++) {
      bool isDark = canvas.At(x, y).red < 100;
      // The box reaches from one pixel left of the pen to one beyond the text width, 24 rows above
      // the baseline at 40 and 6 below it: rows 16 to 46. Dark pixels outside would mean a wrong
      // size, pen or baseline.
      bool inBox = x >= 9 && float(x) <= 11 + width && y >= 40 - 24 && y <= 40 + 6;
      if (isDark && inBox) dark++;
      if (isDark && !inBox) outside++;
    }
  EXPECT_GT(dark, 150);
  EXPECT_EQ(outside, 0);
  // The pen advances by the width, in recording and in direct drawing.
  BView v(BRect(0, 0, 99, 99), "v", 0, 0);
  v.SetFont(&font);
  v.MovePenTo(10, 40);
  v.DrawString("FerlJet");
  // Expects the same width that StringWidth gave, so measuring and drawing must use the same
  // advances.
  EXPECT_NEAR(v.PenLocation().x, 10 + width, 0.01);
  font_height h;
  font.GetHeight(&h);
  EXPECT_GT(h.ascent, 15);
  EXPECT_LT(h.ascent, 26);
  EXPECT_GT(h.descent, 2);
  // The platform's sans font is served by a Helvetica-metric family.
  std::string family = be_plain_font->ResolvedFamily();
  EXPECT_TRUE(family == "Nimbus Sans" || family == "Liberation Sans" || family == "DejaVu Sans") << family;
  EXPECT_EQ(std::string(be_bold_font->Style()), "Bold");
}

TEST(PictureTest, NestedPicturesDrawAtTheirOffset) {
  BPicture inner = Record([](BView* v) {
    v->SetHighColor(kBlue);
    v->FillRect(BRect(0, 0, 9, 9));
  });
  BPicture outer = RoundTrip([&](BView* v) {
    // The two offsets add up. This one is (20, 30) and the outer picture is drawn at (5, 5) below,
    // so the blue square covers 25 to 34 by 35 to 44.
    v->DrawPicture(&inner, BPoint(20, 30));
    v->FillRect(BRect(0, 0, 1, 1));  // the nested picture's colour does not leak out
  });
  ASSERT_EQ(outer.CountSubPictures(), 1);
  Canvas canvas(64, 64);
  ASSERT_EQ(canvas.view->DrawPicture(&outer, BPoint(5, 5)), B_OK);
  EXPECT_EQ(canvas.At(25, 35), kBlue);
  EXPECT_EQ(canvas.At(34, 44), kBlue);
  EXPECT_EQ(canvas.At(35, 44), kWhite);
  EXPECT_EQ(canvas.At(24, 35), kWhite);
  EXPECT_EQ(canvas.At(5, 5), kBlack);
  // An index that names no sub-picture draws nothing and is no error.
  OpsBuilder b;
  size_t at = b.Begin(B_PIC_DRAW_PICTURE);
  b.w.PutPoint(BPoint(0, 0));
  // The container built from these ops has no sub-pictures, so index 7 cannot be found.
  b.w.Put<int32>(7);
  b.End(at);
  BPicture dangling(Container(b.bytes).data(), Container(b.bytes).size());
  EXPECT_EQ(canvas.view->DrawPicture(&dangling, BPoint(0, 0)), B_OK);
}

TEST(PictureTest, PlaybackComposesWithTheTargetState) {
  BPicture picture = RoundTrip([](BView* v) {
    // The origin is recorded in the picture, so the target's scale applies to it as well as to the
    // drawing offset.
    v->SetOrigin(10, 10);
    v->FillRect(BRect(0, 0, 4, 4));
  });
  Canvas canvas(64, 64);
  canvas.view->SetScale(2);
  BRegion clip(BRect(0, 0, 13, 13));  // in the view's scaled coordinates: pixels 0..27
  canvas.view->ConstrainClippingRegion(&clip);
  ASSERT_EQ(canvas.view->DrawPicture(&picture, BPoint(1, 1)), B_OK);
  // device = 2 * (1 + 10 + u) for u in [0, 5): [22, 32), clipped at 28.
  EXPECT_EQ(canvas.At(22, 22), kBlack);
  EXPECT_EQ(canvas.At(27, 27), kBlack);
  EXPECT_EQ(canvas.At(28, 27), kWhite);
  EXPECT_EQ(canvas.At(21, 22), kWhite);
  EXPECT_EQ(canvas.view->Scale(), 2.0f);
}

TEST(PictureTest, PrintScaleMapsSeventyTwoPointsToThreeHundredPixels) {
  // Ten pixels more than the 300 expected, so that a rectangle drawn one pixel too wide or too
  // high shows up.
  Canvas canvas(310, 310);
  canvas.view->SetScale(kPrintScale);
  EXPECT_FLOAT_EQ(canvas.view->Scale(), 4.1666665f);
  // Units 0 to 71 are 72 units because both edges count, and 72 * 300 / 72 gives pixels 0 to 299.
  BPicture picture = RoundTrip([](BView* v) { v->FillRect(BRect(0, 0, 71, 71)); });
  ASSERT_EQ(canvas.view->DrawPicture(&picture, BPoint(0, 0)), B_OK);
  EXPECT_EQ(canvas.At(0, 0), kBlack);
  EXPECT_EQ(canvas.At(299, 299), kBlack);
  EXPECT_EQ(canvas.At(300, 299), kWhite);
  EXPECT_EQ(canvas.At(299, 300), kWhite);
}

// A page drawn band by band (300 rows, the picture moved up 72 points per
// band, clipped to its rectangle) equals the page drawn in one piece.
TEST(PictureTest, BandsTileThePageWithoutSeams) {
  static const BPoint star[] = {BPoint(5, 10), BPoint(40, 200), BPoint(2, 70), BPoint(44, 60), BPoint(30, 5)};
  std::unique_ptr<BBitmap> photo(new BBitmap(BRect(0, 0, 15, 15), B_RGB32));
  for (int32 y = 0; y < 16; y++)
    for (int32 x = 0; x < 16; x++) {
      uint8* p = static_cast<uint8*>(photo->Bits()) + ptrdiff_t(y) * photo->BytesPerRow() + ptrdiff_t(x) * 4;
      // Blue grows with x, green with y, and red falls with x, so no two cells are alike and a row
      // or column sampled wrongly at a band edge changes the colour.
      p[0] = uint8(x * 16);
      p[1] = uint8(y * 16);
      p[2] = uint8(255 - x * 8);
      p[3] = 255;
    }
  BPicture page = RoundTrip([&](BView* v) {
    v->SetHighColor(kRed);
    // Fractional edges must round the same way in a band as in the full page, although the band
    // draws them at another offset.
    v->FillRect(BRect(3.5f, 60, 20.25f, 150.7f));
    v->SetHighColor(kBlue);
    v->FillEllipse(BRect(10, 50, 45, 100));
    v->SetHighColor(0, 128, 0);
    v->SetPenSize(1.5f);
    v->StrokeLine(BPoint(0, 0), BPoint(47, 215));
    v->FillPolygon(star, 5);
    // Rows 71 and 72 lie on both sides of the first band edge at 72, so the pattern has to
    // continue across it without a jump.
    v->FillRect(BRect(0, 71, 47, 72), B_MIXED_COLORS);
    // Runs from 120 to 180 and so crosses the second edge at 144. The arc below is centred on that
    // edge.
    v->DrawBitmap(photo.get(), photo->Bounds(), BRect(4, 120, 43, 180));
    v->SetHighColor(kBlack);
    v->FillArc(BPoint(24, 144), 20, 30, 30, 250);
    BFont font(*be_plain_font);
    font.SetSize(9);
    v->SetFont(&font);
    v->DrawString("Band", BPoint(2, 74));  // across the first band edge
  });
  // The picture is 48 by 216 units: 48 * 300 / 72 = 200 pixels wide, and 216 / 72 = 3 bands.
  const int32 W = 200, bands = 3;
  const BRect pictureRect(0, 0, 47, 215);
  // One column and one row more than the page needs, to show drawing that spills over the
  // picture's rectangle.
  Canvas tall(W + 1, 300 * bands + 1);
  tall.view->SetScale(kPrintScale);
  BRegion whole(pictureRect);
  tall.view->ConstrainClippingRegion(&whole);
  ASSERT_EQ(tall.view->DrawPicture(&page, BPoint(0, 0)), B_OK);

  Canvas band(W + 1, 301);
  band.view->SetScale(kPrintScale);
  for (int32 b = 0; b < bands; b++) {
    // The band canvas is used again, so it is cleared to white first; otherwise the pixels of the
    // band before would show through.
    band.view->SetHighColor(kWhite);
    band.view->FillRect(band.view->Bounds());  // in scaled coordinates: covers more than the band
    // The clip moves up with the picture, 72 units for each band, so that it covers the same part
    // of the page as in the tall canvas.
    BRegion region(BRect(pictureRect.left, pictureRect.top - 72.0f * float(b), pictureRect.right,
                         pictureRect.bottom - 72.0f * float(b)));
    band.view->ConstrainClippingRegion(&region);
    ASSERT_EQ(band.view->DrawPicture(&page, BPoint(0, -72.0f * float(b))), B_OK);
    // Opens the clip to the whole view again, so that the white fill of the next band also reaches
    // the right-hand column outside the picture's rectangle.
    BRegion all(band.view->Bounds());
    band.view->ConstrainClippingRegion(&all);
    band.view->Sync();
    int mismatches = 0;
    // Row y of band b is row 300 * b + y of the tall page: row 0 of band 1 is compared with row
    // 300. The columns run up to and including W, which takes in the extra one.
    for (int32 y = 0; y < 300; y++)
      for (int32 x = 0; x <= W; x++)
        if (band.At(x, y) != tall.At(x, 300 * b + y)) {
          // Prints the first five differences of a band but counts them all, so a broken band does
          // not flood the log.
          if (mismatches++ < 5)
            ADD_FAILURE() << "band " << b << " row " << y << " col " << x << ": " << Str(band.At(x, y)) << " vs "
                          << Str(tall.At(x, 300 * b + y));
        }
    EXPECT_EQ(mismatches, 0) << "band " << b;
  }
  // Something of every colour reached the page.
  bool red = false, blue = false, green = false;
  for (int32 y = 0; y < 900; y++)
    for (int32 x = 0; x < W; x++) {
      rgb_color c = tall.At(x, y);
      red |= c == kRed;
      blue |= c == kBlue;
      green |= c == rgb_color{0, 128, 0, 255};
    }
  EXPECT_TRUE(red && blue && green);
}

// --- malformed input ---

std::vector<uint8> RichPicture() {
  // Mixes a counted point list, a sub-picture, pixel data and text, so that cuts and random damage
  // hit lengths and counts of several kinds.
  static const BPoint tri[] = {BPoint(1, 1), BPoint(9, 1), BPoint(1, 9)};
  BPicture inner = Record([](BView* v) { v->FillRect(BRect(0, 0, 3, 3)); });
  std::unique_ptr<BBitmap> b(MakeBitmap(B_CMAP8, 2, 1, {1, 2}));
  return Record([&](BView* v) {
           v->FillPolygon(tri, 3);
           v->DrawPicture(&inner, BPoint(4, 4));
           v->DrawBitmap(b.get(), BPoint(0, 0));
           v->DrawString("x");
         })
      .Flatten();
}

TEST(PictureMalformedTest, EveryTruncationIsRejected) {
  std::vector<uint8> bytes = RichPicture();
  BPicture full;
  ASSERT_EQ(full.Unflatten(bytes.data(), bytes.size()), B_OK);
  // Tries every length short of the full one, from 0 up. Reading from memory, reading from a
  // stream, checking and skipping must all refuse the same cut, and the picture must be left
  // without ops or sub-pictures.
  for (size_t n = 0; n < bytes.size(); n++) {
    std::vector<uint8> cut(bytes.begin(), bytes.begin() + long(n));
    BPicture p;
    EXPECT_EQ(p.Unflatten(cut.data(), cut.size()), B_BAD_DATA) << n;
    EXPECT_EQ(p.OpData().size(), 0u);
    EXPECT_EQ(p.CountSubPictures(), 0);
    BMemoryIO stream(cut.data(), cut.size());
    EXPECT_EQ(p.Unflatten(&stream), B_BAD_DATA) << n;
    BMemoryIO checked(cut.data(), cut.size());
    EXPECT_EQ(BPicture::CheckFlattened(&checked), B_BAD_DATA) << n;
    BMemoryIO skipped(cut.data(), cut.size());
    EXPECT_EQ(BPicture::SkipFlattened(&skipped), B_BAD_DATA) << n;
  }
  BMemoryIO whole(bytes.data(), bytes.size());
  EXPECT_EQ(BPicture::CheckFlattened(&whole), B_OK);
  // The check consumes exactly the picture, so the stream stands at its end.
  EXPECT_EQ(whole.Position(), off_t(bytes.size()));
  // Skipped inside a larger stream, the picture leaves the stream at the
  // byte after it, where reading it would have left it.
  std::vector<uint8> twice = bytes;
  // The stream becomes three foreign bytes and two copies of the picture. Skipping from offset 3
  // must end at 3 plus one picture length, and reading the second copy from there proves that the
  // position is right.
  twice.insert(twice.begin(), {1, 2, 3});
  twice.insert(twice.end(), bytes.begin(), bytes.end());
  BMemoryIO stream(twice.data(), twice.size());
  stream.Seek(3, SEEK_SET);
  EXPECT_EQ(BPicture::SkipFlattened(&stream), B_OK);
  EXPECT_EQ(stream.Position(), off_t(3 + bytes.size()));
  BPicture second;
  EXPECT_EQ(second.Unflatten(&stream), B_OK);
  EXPECT_EQ(second.Flatten(), bytes);
}

// Op data of a few hundred kilobytes goes to and from streams in pieces; a
// picture read into replaces what it held, and is left empty by a cut stream.
TEST(PictureMalformedTest, LargeTreesStreamWholeAndCutStreamsLeaveNothing) {
  // 240 * 240 pixels of 4 bytes are 230400 bytes for one pixel op, and the larger picture holds
  // that twice, once in its own ops and once in its sub-picture.
  constexpr int32 kSide = 240;
  std::vector<uint32> pixels(size_t(kSide) * kSide);
  // The product is cut to 32 bits. As the multiplier is odd, no two pixels here get the same
  // value, so a piece that is lost, repeated or swapped changes the bytes.
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32(i * 2654435761u);
  auto drawPixels = [&](BView* v) {
    BRect r(0, 0, kSide - 1, kSide - 1);
    v->DrawPixels(r, r, kSide, kSide, kSide * 4, B_RGB32, pixels.data(), pixels.size() * 4);
  };
  BPicture inner = Record(drawPixels);
  BPicture big = Record([&](BView* v) {
    drawPixels(v);
    v->DrawPicture(&inner, BPoint(4, 4));
    v->FillRect(BRect(0, 0, 3, 3));
  });
  ASSERT_GT(inner.OpData().size(), size_t(kSide) * kSide * 4);
  const std::vector<uint8> flat = big.Flatten();
  BMallocIO stream;
  ASSERT_EQ(big.Flatten(&stream), B_OK);
  ASSERT_EQ(size_t(stream.BufferLength()), flat.size());
  EXPECT_EQ(std::memcmp(stream.Buffer(), flat.data(), flat.size()), 0);

  // Starts with contents of its own, so the comparison below also shows that reading replaces them
  // instead of adding to them.
  BPicture p = Record([](BView* v) { v->StrokeLine(BPoint(0, 0), BPoint(5, 5)); });
  stream.Seek(0, SEEK_SET);
  ASSERT_EQ(p.Unflatten(&stream), B_OK);
  EXPECT_EQ(p.Flatten(), flat);
  // Cuts off the last byte, then half of the data, then all but 20 bytes. The outer version, zero
  // and count words take 12 bytes, so the last cut falls inside the header of the sub-picture.
  for (size_t n : {flat.size() - 1, flat.size() / 2, size_t(20)}) {
    BMemoryIO cut(flat.data(), n);
    EXPECT_EQ(p.Unflatten(&cut), B_BAD_DATA) << n;
    EXPECT_EQ(p.OpData().size(), 0u) << n;
    EXPECT_EQ(p.CountSubPictures(), 0) << n;
  }
}

TEST(PictureMalformedTest, BadContainersAndRecordsAreRejected) {
  auto header = [](int32 version, int32 zero, int32 count, int32 size) {
    std::vector<uint8> out;
    fj_gfx::OpWriter w(&out);
    w.Put<int32>(version);
    w.Put<int32>(zero);
    w.Put<int32>(count);
    if (size >= -1) w.Put<int32>(size);
    return out;
  };
  // Wraps one filled rectangle in `depth` state blocks from the inside out. The table accepts
  // kMaxNesting of them and expects kMaxNesting + 2 to fail.
  auto nestedBlocks = [](int depth) {
    std::vector<uint8> ops = OpsBuilder().FillRect(BRect(0, 0, 1, 1)).bytes;
    for (int i = 0; i < depth; i++) {
      OpsBuilder b;
      b.Raw(B_PIC_ENTER_STATE_CHANGE, ops);
      ops = b.bytes;
    }
    return Container(ops);
  };
  // Puts an empty picture inside `depth` others, each with one sub-picture and no ops. The
  // sub-picture stands between the count and the op size, so the header cannot come from
  // Container.
  auto nestedPictures = [](int depth) {
    std::vector<uint8> pic = Container({});
    for (int i = 0; i < depth; i++) {
      std::vector<uint8> out;
      fj_gfx::OpWriter w(&out);
      w.Put<int32>(2);
      w.Put<int32>(0);
      w.Put<int32>(1);
      w.PutBytes(pic.data(), pic.size());
      w.Put<int32>(0);
      pic = out;
    }
    return pic;
  };
  std::vector<uint8> opPastEnd = Container(OpsBuilder().FillRect(BRect(0, 0, 1, 1)).bytes);
  opPastEnd[16 + 2] = 0x11;  // FILL_RECT claims 17 payload bytes, 16 remain
  std::vector<uint8> negativeOp = Container(OpsBuilder().FillRect(BRect(0, 0, 1, 1)).bytes);
  // Byte 5 of a record is the highest byte of its size, so 0x80 sets the sign bit.
  negativeOp[16 + 5] = 0x80;
  std::vector<uint8> innerPastBlock =
      Container(OpsBuilder()
                    .Raw(B_PIC_ENTER_STATE_CHANGE, OpsBuilder().FillRect(BRect(0, 0, 1, 1)).bytes)
                    .FillRect(BRect())
                    .bytes);
  // Raises the inner size from 16 to 32. The block has 16 payload bytes for it, but the rectangle
  // after the block adds 22 more, so the record still fits in the op data and breaks the block's
  // limit alone.
  innerPastBlock[16 + 6 + 2] = 0x20;  // the nested record runs past its block into the next record

  struct Case {
    const char* name;
    std::vector<uint8> bytes;
    status_t expected;
  };
  const Case cases[] = {
      {"empty", {}, B_BAD_DATA},
      {"version 3", header(3, 0, 0, 0), B_BAD_DATA},
      {"version 1", header(1, 0, 0, 0), B_BAD_DATA},
      {"second word set", header(2, 1, 0, 0), B_BAD_DATA},
      {"negative sub-picture count", header(2, 0, -1, 0), B_BAD_DATA},
      {"absurd sub-picture count", header(2, 0, 1000000000, 0), B_BAD_DATA},
      {"sub-pictures missing", header(2, 0, 3, -2), B_BAD_DATA},
      {"negative op size", header(2, 0, 0, -5), B_BAD_DATA},
      {"op size past the end", header(2, 0, 0, 0x7FFFFFFF), B_BAD_DATA},
      {"record past the end", opPastEnd, B_BAD_DATA},
      {"negative record size", negativeOp, B_BAD_DATA},
      {"nested record past its block", innerPastBlock, B_BAD_DATA},
      {"blocks nested too deep", nestedBlocks(BPicture::kMaxNesting + 2), B_BAD_DATA},
      {"blocks nested deep but allowed", nestedBlocks(BPicture::kMaxNesting), B_OK},
      {"sub-pictures nested too deep", nestedPictures(BPicture::kMaxNesting + 1), B_BAD_DATA},
      {"sub-pictures nested deep but allowed", nestedPictures(BPicture::kMaxNesting), B_OK},
      {"empty picture", header(2, 0, 0, 0), B_OK},
      {"trailing bytes shorter than a record", Container({1, 2, 3, 4, 5}), B_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BPicture p;
    // The returned status and InitCheck must agree, and CheckFlattened must reach the same verdict
    // from a stream. Accepted pictures must also play.
    EXPECT_EQ(p.Unflatten(c.bytes.data(), c.bytes.size()), c.expected);
    EXPECT_EQ(p.InitCheck(), c.expected);
    BMemoryIO stream(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(BPicture::CheckFlattened(&stream), c.expected);
    if (c.expected == B_OK) {
      Canvas canvas(8, 8);
      EXPECT_EQ(canvas.view->DrawPicture(&p, BPoint(0, 0)), B_OK);
    }
  }
}

// Collects what the callback writes into a plain byte vector with no record header; Raw adds the
// header later.
std::vector<uint8> Payload(const std::function<void(fj_gfx::OpWriter&)>& fill) {
  std::vector<uint8> out;
  fj_gfx::OpWriter w(&out);
  fill(w);
  return out;
}

// Records whose structure is sound but whose contents are not: playback
// stops with B_BAD_DATA, keeping what was drawn before.
TEST(PictureMalformedTest, BadPayloadsStopPlayback) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    int16 op;
    std::vector<uint8> payload;
  };
  const Case cases[] = {
      {"short rect", B_PIC_FILL_RECT, Payload([](auto& w) {
         // The lambda takes `auto&`, so the writer's type depends on a template parameter and
         // `template` is needed before Put<float>.
         w.template Put<float>(1);
         w.template Put<float>(1);
       })},
      {"nan rect", B_PIC_FILL_RECT, Payload([&](auto& w) { w.PutRect(BRect(0, 0, nan, 4)); })},
      // clang-format off
      {"nan line", B_PIC_STROKE_LINE, Payload([&](auto& w) { w.PutPoint(BPoint(nan, 0)); w.PutPoint(BPoint(1, 1)); })},
      {"polygon count past payload", B_PIC_FILL_POLYGON,
       Payload([](auto& w) { w.template Put<int32>(0x7FFFFFFF); w.PutPoint(BPoint(1, 1)); })},
      // clang-format on
      {"negative polygon count", B_PIC_STROKE_POLYGON, Payload([](auto& w) { w.template Put<int32>(-1); })},
      // clang-format off
      {"clip count mismatch", B_PIC_SET_CLIPPING_RECTS,
       Payload([](auto& w) { w.template Put<uint32>(3); w.PutRect(BRect(0, 0, 1, 1)); })},
      {"clip of odd size", B_PIC_SET_CLIPPING_RECTS, Payload([](auto& w) { w.template Put<uint32>(0); w.template Put<uint8>(0); })},
      // clang-format on
      {"pixels past payload", B_PIC_DRAW_PIXELS, Payload([](auto& w) {
         w.PutRect(BRect(0, 0, 9, 9));
         w.PutRect(BRect(0, 0, 9, 9));
         for (int32 v : {10, 10, 40, int32(B_RGB32), 0}) w.template Put<int32>(v);
         // Ten rows of 40 bytes need 400 bytes, and 360 are given.
         for (int i = 0; i < 40 * 9; i++) w.template Put<uint8>(0);  // one row short
       })},
      {"pixel rows too short", B_PIC_DRAW_PIXELS, Payload([](auto& w) {
         w.PutRect(BRect(0, 0, 9, 0));
         w.PutRect(BRect(0, 0, 9, 0));
         // Ten pixels of 4 bytes need 40 bytes, but the row size says 39. The full 40 bytes
         // follow, so the row size is the one thing wrong.
         for (int32 v : {10, 1, 39, int32(B_RGB32), 0}) w.template Put<int32>(v);
         for (int i = 0; i < 40; i++) w.template Put<uint8>(0);
       })},
      {"absurd pixel size", B_PIC_DRAW_PIXELS, Payload([](auto& w) {
         w.PutRect(BRect(0, 0, 9, 9));
         w.PutRect(BRect(0, 0, 9, 9));
         // The product of such sizes does not fit in 32 bits, so the amount of pixel data needed
         // must not be worked out in int32.
         for (int32 v : {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, int32(B_RGB32), 0}) w.template Put<int32>(v);
       })},
      {"unknown colour space", B_PIC_DRAW_PIXELS, Payload([](auto& w) {
         w.PutRect(BRect(0, 0, 0, 0));
         w.PutRect(BRect(0, 0, 0, 0));
         for (int32 v : {1, 1, 4, 0x4242, 0}) w.template Put<int32>(v);
         w.template Put<int32>(0);
       })},
      {"shape points past payload", B_PIC_FILL_SHAPE, Payload([](auto& w) {
         w.template Put<int32>(1);
         // Promises 1000 points and gives none.
         w.template Put<int32>(1000);
         w.template Put<uint32>(0x80000000u);
       })},
      {"shape ops use more points than given", B_PIC_FILL_SHAPE, Payload([](auto& w) {
         w.template Put<int32>(1);
         w.template Put<int32>(2);
         w.template Put<uint32>(0x90000005u);
         w.PutPoint(BPoint(0, 0));
         w.PutPoint(BPoint(5, 5));
       })},
      {"nan scale", B_PIC_SET_SCALE, Payload([&](auto& w) { w.template Put<float>(nan); })},
      {"short string", B_PIC_DRAW_STRING, Payload([](auto& w) { w.template Put<float>(0); })},
      {"short arc", B_PIC_FILL_ARC, Payload([](auto& w) { w.PutPoint(BPoint(1, 1)); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad record stands between two good ones. Its framing is correct, so reading succeeds,
    // and the two rectangles show that playback reached the bad record and stopped there.
    std::vector<uint8> ops =
        OpsBuilder().FillRect(BRect(0, 0, 1, 1)).Raw(c.op, c.payload).FillRect(BRect(4, 4, 5, 5)).bytes;
    BPicture p;
    ASSERT_EQ(p.Unflatten(Container(ops).data(), Container(ops).size()), B_OK);
    Canvas canvas(8, 8);
    EXPECT_EQ(canvas.view->DrawPicture(&p, BPoint(0, 0)), B_BAD_DATA);
    EXPECT_EQ(canvas.At(0, 0), kBlack);  // drawn before the bad record
    EXPECT_EQ(canvas.At(4, 4), kWhite);  // not reached
  }
}

// Font sizes and scales from a hostile picture: text of any size either
// draws or is left out, without a complaint from the text layout or the
// renderer, and the records after it still play.
TEST(PictureMalformedTest, AbsurdFontSizesAndScalesDrawNothingBad) {
  struct Case {
    float scale, size;
  } cases[] = {{1, -5},       {1, 0},         {1, 1e-30f},     {1, 1e30f},      {1, 10000},
               {1e6f, 10000}, {1e30f, 1e30f}, {1e-30f, 10000}, {1e-30f, 1e30f}, {3.4e38f, 3.4e38f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " size " << c.size);
    OpsBuilder b;
    b.Raw(B_PIC_SET_SCALE, Payload([&](auto& w) { w.template Put<float>(c.scale); }));
    b.Raw(B_PIC_SET_FONT_SIZE, Payload([&](auto& w) { w.template Put<float>(c.size); }));
    b.Raw(B_PIC_MOVE_PEN_BY, Payload([](auto& w) { w.PutPoint(BPoint(1, 5)); }));
    b.Raw(B_PIC_DRAW_STRING, Payload([](auto& w) {
            w.template Put<float>(0);
            w.template Put<float>(0);
            // Copies the characters without a terminating zero, so the text is bounded by the
            // record size alone.
            for (char ch : std::string("Wide text")) w.template Put<uint8>(uint8(ch));
          }));
    // Replaces the absurd scale instead of multiplying it, so the rectangle below has a known
    // place: units 6 to 7 times 300 / 72 run from pixel 25 to about 33, with (29, 29) inside.
    b.Raw(B_PIC_SET_SCALE, Payload([&](auto& w) { w.template Put<float>(1); }));
    b.FillRect(BRect(6, 6, 7, 7));
    BPicture p;
    ASSERT_EQ(p.Unflatten(Container(b.bytes).data(), Container(b.bytes).size()), B_OK);
    Canvas canvas(40, 40);
    canvas.view->SetScale(kPrintScale);
    testing::internal::CaptureStderr();
    canvas.view->DrawPicture(&p, BPoint(0, 0));
    // Finishes outstanding drawing while stderr is still being captured, so that complaints raised
    // by it are not missed.
    canvas.view->Sync();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    EXPECT_EQ(canvas.At(29, 29), kBlack);
  }
}

TEST(PictureMalformedTest, UnknownOpsAndLongPayloadsAreSkipped) {
  OpsBuilder b;
  b.Raw(0x7777, {1, 2, 3, 4, 5});
  b.Raw(B_PIC_CLIP_TO_PICTURE, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.Raw(0x0390, std::vector<uint8>(48, 0));  // a transform of later releases
  // A rectangle needs 16 bytes and gets 20; the extra word must be ignored and the rectangle still
  // drawn.
  b.Raw(B_PIC_FILL_RECT, Payload([](auto& w) {
          w.PutRect(BRect(0, 0, 1, 1));
          w.template Put<int32>(99);
        }));
  std::vector<uint8> ops = b.bytes;
  ops.insert(ops.end(), {0x02, 0x01, 0x10});  // fewer than 6 bytes: the end
  BPicture p;
  ASSERT_EQ(p.Unflatten(Container(ops).data(), Container(ops).size()), B_OK);
  Canvas canvas(8, 8);
  EXPECT_EQ(canvas.view->DrawPicture(&p, BPoint(0, 0)), B_OK);
  EXPECT_EQ(canvas.At(1, 1), kBlack);
  EXPECT_EQ(canvas.At(2, 2), kWhite);
}

// Random damage to a real picture never reads outside the data.
TEST(PictureMalformedTest, MutatedPicturesFailCleanly) {
  std::vector<uint8> bytes = RichPicture();
  // With a fixed seed mt19937 gives the same numbers on every platform, so a reported round can be
  // repeated. Adding or moving a draw from it changes the damage in all later rounds.
  std::mt19937 rng(1234);
  int accepted = 0;
  for (int round = 0; round < 1500; round++) {
    std::vector<uint8> damaged = bytes;
    int edits = 1 + int(rng() % 4);
    // An edit replaces a byte with a random value, flips one bit, or writes 0xFF or 0x7F, which
    // turn a size or count negative or very large when they hit its top byte.
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % damaged.size();
      switch (rng() % 3) {
        case 0: damaged[at] = uint8(rng()); break;
        case 1: damaged[at] ^= uint8(1u << (rng() % 8)); break;
        default: damaged[at] = (rng() & 1) ? 0xFF : 0x7F; break;
      }
    }
    BPicture p;
    // The spool check never passes what cannot be read.
    BMemoryIO stream(damaged.data(), damaged.size());
    const bool checked = BPicture::CheckFlattened(&stream) == B_OK;
    // The rule runs one way: what cannot be read must have failed the check. A picture that reads
    // although the check refused it is not reported here.
    if (p.Unflatten(damaged.data(), damaged.size()) != B_OK) {
      EXPECT_FALSE(checked) << round;
      continue;
    }
    accepted++;
    Canvas canvas(16, 16);
    status_t s = canvas.view->DrawPicture(&p, BPoint(0, 0));
    EXPECT_TRUE(s == B_OK || s == B_BAD_DATA);
  }
  // Makes sure that enough damaged pictures got through reading; otherwise the rounds would hardly
  // test playback.
  EXPECT_GT(accepted, 100);
}

}  // namespace
