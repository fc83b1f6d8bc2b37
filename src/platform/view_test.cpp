// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bitmap.h"
#include "platform/picture.h"
#include "platform/picture_io.h"
#include "platform/region.h"

namespace {

// Checks view drawing, fonts and picture recording by drawing into small off-screen bitmaps and
// reading single pixels or whole buffers back. A Canvas starts out white, so a pixel that is still
// white afterwards was left alone, and the probes sit just inside and just outside the expected
// edges. Where exact values would be hard to write down, two routes to the same picture are
// compared byte for byte instead: played against drawn directly, or little-endian against
// byte-swapped pixels. Damaged or extreme input is checked by drawing something ordinary
// afterwards.
constexpr rgb_color kWhite = {255, 255, 255, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kRed = {255, 0, 0, 255};
constexpr rgb_color kBlue = {0, 0, 255, 255};

// A white 32-bit bitmap with one view attached. The view is created with new and handed to the
// bitmap through AddChild; this struct keeps a plain pointer and never deletes it. A caller that
// leaves the frame out gets a view covering the whole bitmap, because the default BRect counts as
// invalid.
struct Canvas {
  std::unique_ptr<BBitmap> bitmap;
  BView* view;
  explicit Canvas(int32 size = 32, BRect frame = BRect())
      : bitmap(std::make_unique<BBitmap>(BRect(0, 0, float(size - 1), float(size - 1)), B_RGB32, true)) {
    // Filling every byte with 0xFF makes all pixels white, the background each test compares
    // against.
    std::memset(bitmap->Bits(), 0xFF, size_t(bitmap->BitsLength()));
    view = new BView(frame.IsValid() ? frame : bitmap->Bounds(), "Test", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    bitmap->AddChild(view);
  }
  rgb_color At(int32 x, int32 y) const { return bitmap->PixelAt(x, y); }
};

// Compares red, green and blue only; alpha is ignored. The channels are promoted to int before
// subtracting, so a negative difference is handled by abs.
bool Near(rgb_color a, rgb_color b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

TEST(ViewTest, DrawingModesOnWhite) {
  struct Case {
    drawing_mode mode;
    rgb_color high, low, expected;
  };
  // Each expected value follows from painting over white. Subtracting red gives 255-255, 255-0,
  // 255-0, so (0, 255, 255). Blending black gives half of 255, 127.5, which is why the comparison
  // allows a difference of 1. Erase paints the low colour, and invert ignores both colours.
  const Case cases[] = {
      {B_OP_COPY, kRed, kBlue, kRed},
      {B_OP_OVER, kRed, kBlue, kRed},
      {B_OP_OVER, rgb_color{0x77, 0x74, 0x77, 0}, kBlue, kWhite},  // the transparent colour draws nothing
      {B_OP_ERASE, kRed, kBlue, kBlue},
      {B_OP_INVERT, kRed, kBlue, kBlack},
      {B_OP_MIN, kRed, kBlue, kRed},
      {B_OP_MAX, kRed, kBlue, kWhite},
      {B_OP_SUBTRACT, kRed, kBlue, rgb_color{0, 255, 255, 255}},
      {B_OP_BLEND, kBlack, kBlue, rgb_color{128, 128, 128, 255}},
      {B_OP_ALPHA, rgb_color{255, 0, 0, 0}, kBlue, kWhite},
      {B_OP_ALPHA, rgb_color{255, 0, 0, 255}, kBlue, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    Canvas canvas;
    canvas.view->SetDrawingMode(c.mode);
    canvas.view->SetHighColor(c.high);
    canvas.view->SetLowColor(c.low);
    canvas.view->FillRect(BRect(2, 2, 9, 9));
    EXPECT_TRUE(Near(canvas.At(5, 5), c.expected, 1));
    // The filled rect ends at pixel 9, so this one must be untouched in every mode.
    EXPECT_EQ(canvas.At(12, 12), kWhite);
  }
}

// The clip is set in view units but read back in device pixels. Rect edges are inclusive, so units
// 2 to 5 cover [2, 6), which at scale 2 is [4, 12), or pixels 4 to 11.
TEST(ViewTest, ClippingLimitsEveryOpAndReadsBackInPixels) {
  Canvas canvas;
  canvas.view->SetScale(2);
  BRegion clip(BRect(2, 2, 5, 5));  // view units: pixels 4..11
  canvas.view->ConstrainClippingRegion(&clip);
  BRegion got;
  canvas.view->GetClippingRegion(&got);
  EXPECT_EQ(got.Frame(), BRect(4, 4, 11, 11));
  canvas.view->FillEllipse(BRect(0, 0, 15, 15));
  canvas.view->StrokeLine(BPoint(0, 3), BPoint(15, 3));
  // Its pixels are never written here, so the black expected over the whole clip counts on a new
  // bitmap starting out black. At scale 2 its 16 pixels reach across all 32 of the canvas, well
  // past the clip on each side.
  std::unique_ptr<BBitmap> dot(new BBitmap(BRect(0, 0, 15, 15), B_RGB32));
  canvas.view->DrawBitmap(dot.get(), BPoint(0, 0));
  for (int32 y = 0; y < 32; y++)
    for (int32 x = 0; x < 32; x++) {
      bool inside = x >= 4 && x <= 11 && y >= 4 && y <= 11;
      if (!inside) ASSERT_EQ(canvas.At(x, y), kWhite) << x << "," << y;
      else ASSERT_EQ(canvas.At(x, y), kBlack) << x << "," << y;
    }
}

// The view's own coordinates start at 0,0 wherever its frame lies, so a fill from 0 to 100 begins
// at bitmap pixel 10,5 and must be cut off at the frame's inclusive corner, 19,14.
TEST(ViewTest, ViewFrameOffsetsAndLimitsDrawing) {
  Canvas canvas(32, BRect(10, 5, 19, 14));
  EXPECT_EQ(canvas.view->Bounds(), BRect(0, 0, 9, 9));
  canvas.view->FillRect(BRect(0, 0, 100, 100));
  EXPECT_EQ(canvas.At(10, 5), kBlack);
  EXPECT_EQ(canvas.At(19, 14), kBlack);
  EXPECT_EQ(canvas.At(20, 14), kWhite);
  EXPECT_EQ(canvas.At(9, 5), kWhite);
  EXPECT_EQ(canvas.At(10, 15), kWhite);
}

TEST(ViewTest, ViewsThatCannotDrawDoNothing) {
  // Unattached, on a bitmap without views, on an 8-bit bitmap: no pixels, no crash.
  BView loose(BRect(0, 0, 9, 9), "loose", B_FOLLOW_ALL_SIDES, 0);
  loose.FillRect(BRect(0, 0, 9, 9));
  loose.DrawString("text");
  EXPECT_EQ(loose.Window(), nullptr);
  EXPECT_FALSE(loose.LockLooper());
  // Two separate reasons for not drawing: a suitable colour space without view support, and view
  // support with a colour space that views do not draw into.
  for (auto [space, acceptsViews] : {std::pair{B_RGB32, false}, std::pair{B_GRAY8, true}}) {
    BBitmap bitmap(BRect(0, 0, 9, 9), space, acceptsViews);
    // A copy of the bytes as they were, since these bitmaps are not filled with a known colour
    // first.
    std::vector<uint8> before(static_cast<uint8*>(bitmap.Bits()),
                              static_cast<uint8*>(bitmap.Bits()) + bitmap.BitsLength());
    auto* view = new BView(bitmap.Bounds(), "v", B_FOLLOW_ALL_SIDES, 0);
    bitmap.AddChild(view);
    view->SetHighColor(kRed);
    view->FillRect(BRect(0, 0, 9, 9));
    view->Sync();
    EXPECT_EQ(std::memcmp(before.data(), bitmap.Bits(), before.size()), 0);
  }
}

TEST(ViewTest, DegenerateValuesAreHarmless) {
  const float inf = 1.0f / 0.0f, nan = std::nanf("");
  Canvas canvas;
  BView* v = canvas.view;
  // Scales that are not a positive number are refused and the earlier value of 1 stays; the origin
  // and pen size below likewise keep their old values.
  v->SetScale(nan);
  v->SetScale(-1);
  v->SetScale(0);
  EXPECT_EQ(v->Scale(), 1.0f);
  v->SetOrigin(inf, 0);
  EXPECT_EQ(v->Origin(), BPoint(0, 0));
  v->SetPenSize(nan);
  EXPECT_EQ(v->PenSize(), 1.0f);
  v->FillRect(BRect(0, 0, inf, 5));
  v->FillRect(BRect(-1e30f, -1e30f, 1e30f, 1e30f));  // covers everything, clamped inside cairo's range
  EXPECT_EQ(canvas.At(31, 31), kBlack);
  v->SetHighColor(kRed);
  v->FillEllipse(BRect(0, 0, 1e-30f, 1e-30f));
  v->StrokeArc(BPoint(5, 5), 1e30f, 1e-30f, 0, 90);
  v->FillRoundRect(BRect(0, 0, 9, 9), 1e-30f, 1e30f);
  // The second scale is set inside a pushed state. Multiplied together the two make 1e60, beyond
  // the largest float of about 3.4e38, so the drawing under them has to cope with overflow.
  v->SetScale(1e30f);
  v->PushState();
  v->SetScale(1e30f);
  v->DrawString("x");
  v->FillRect(BRect(0, 0, 0, 0));
  v->PopState();
  v->SetScale(1);
  v->SetHighColor(kBlue);
  v->FillRect(BRect(0, 0, 3, 3));  // the context still draws after all that
  EXPECT_EQ(canvas.At(1, 1), kBlue);
}

// Angles far past a turn (a damaged picture) draw as one turn, at once.
TEST(ViewTest, ArcsOfManyTurnsDrawOneTurn) {
  Canvas canvas;
  BView* v = canvas.view;
  v->SetHighColor(kRed);
  v->FillArc(BPoint(16, 16), 8, 1.5e25f, 6e22f, 4.7e27f);  // a tall band, x 8..24
  EXPECT_EQ(canvas.At(16, 16), kRed);
  // Far above the centre, this pixel is filled only if the huge vertical radius was kept; the next
  // probe, right of x 24, shows that the horizontal radius of 8 still holds.
  EXPECT_EQ(canvas.At(22, 2), kRed);
  EXPECT_EQ(canvas.At(26, 16), kWhite);
  v->SetHighColor(kBlue);
  // A negative sweep must also come out as a full circle: with radius 12 it passes y 4 at the top
  // and y 28 at the bottom, and leaves the centre red.
  v->StrokeArc(BPoint(16, 16), 12, 12, -3e30f, -1e30f);
  EXPECT_EQ(canvas.At(16, 4), kBlue);
  EXPECT_EQ(canvas.At(16, 28), kBlue);
  EXPECT_EQ(canvas.At(16, 16), kRed);
}

// Curves far larger than any page (a damaged picture) draw at once and
// within the coordinate range: a fill still covers what it covers.
TEST(ViewTest, HugeCurvesStayCheap) {
  Canvas canvas;
  BView* v = canvas.view;
  v->SetHighColor(kRed);
  for (int i = 0; i < 5; i++) {
    // The ellipse touches its bounding box only near the middle of each side, about 1.5e29 away,
    // and the arc runs 3e29 from its centre, so neither outline comes near the canvas and it stays
    // white.
    v->StrokeEllipse(BRect(0, 0, 2.9764853e29f, 2.9764932e29f));
    v->StrokeArc(BPoint(0, 0), 3e29f, 3e29f, 10, 300);
  }
  EXPECT_EQ(canvas.At(16, 16), kWhite);
  v->FillEllipse(BRect(-3e29f, -3e29f, 3e29f, 3e29f));
  EXPECT_EQ(canvas.At(0, 0), kRed);
  EXPECT_EQ(canvas.At(31, 31), kRed);
}

// Popping without a matching push must leave the current state in place, here the red high colour,
// and the view able to draw.
TEST(ViewTest, PopStateNeverUnderflows) {
  Canvas canvas;
  canvas.view->SetHighColor(kRed);
  canvas.view->PopState();
  canvas.view->PopState();
  EXPECT_EQ(canvas.view->HighColor(), kRed);
  canvas.view->FillRect(BRect(0, 0, 1, 1));
  EXPECT_EQ(canvas.At(0, 0), kRed);
}

TEST(ViewTest, InvalidateCallsDraw) {
  // Counts its Draw calls and keeps the last update rect. The count is read straight after
  // Invalidate, so Draw has to run within that call and not later.
  struct DrawingView : BView {
    DrawingView() : BView(BRect(0, 0, 31, 31), "d", B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {}
    void Draw(BRect update) override {
      draws++;
      lastUpdate = update;
      StrokeRect(Bounds());
    }
    int draws = 0;
    BRect lastUpdate;
  };
  BBitmap bitmap(BRect(0, 0, 31, 31), B_RGB32, true);
  auto* view = new DrawingView;
  view->Invalidate();  // not attached yet: nothing to draw on
  EXPECT_EQ(view->draws, 0);
  bitmap.AddChild(view);
  view->Invalidate();
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(view->lastUpdate, BRect(0, 0, 31, 31));
  EXPECT_EQ(bitmap.PixelAt(31, 0), kBlack);
}

TEST(FontTest, WidthsScaleWithSizeAndFace) {
  BFont plain(*be_plain_font);
  EXPECT_STREQ(plain.Family(), "Swis721 BT");
  EXPECT_EQ(plain.Size(), 10.0f);
  float w10 = plain.StringWidth("Print quality");
  plain.SetSize(20);
  float w20 = plain.StringWidth("Print quality");
  EXPECT_GT(w10, 40);
  // Doubling the size should double the width; the slack of 2% of the smaller width leaves room
  // for rounding.
  EXPECT_NEAR(w20, 2 * w10, 0.02 * w10);
  EXPECT_EQ(plain.StringWidth(""), 0.0f);
  EXPECT_EQ(plain.StringWidth(nullptr), 0.0f);
  // The length argument stops the measuring after the first five bytes, "Print".
  EXPECT_EQ(plain.StringWidth("Print quality", 5), plain.StringWidth("Print"));
  BFont bold(*be_bold_font);
  bold.SetSize(20);
  EXPECT_GT(bold.StringWidth("Print quality"), w20);
  EXPECT_EQ(bold.Face() & B_BOLD_FACE, B_BOLD_FACE);
  // Helvetica advances (P 667, a/g/e 556, colon 278 per 1000): "Page:" at
  // 12 points is 31.36, a little less with the "Pa" kerning pair.
  BFont twelve(*be_plain_font);
  twelve.SetSize(12);
  EXPECT_NEAR(twelve.StringWidth("Page:"), 31.0, 0.7);
  // Names: too long, empty and null.
  char longName[80];
  // 79 letters and a terminator. Both this name and the empty one must be refused, while a null
  // family means keeping the current one and changing only the style.
  std::memset(longName, 'a', sizeof longName - 1);
  longName[sizeof longName - 1] = 0;
  EXPECT_EQ(plain.SetFamilyAndStyle(longName, "Roman"), B_BAD_VALUE);
  EXPECT_EQ(plain.SetFamilyAndStyle("", "Roman"), B_BAD_VALUE);
  EXPECT_EQ(plain.SetFamilyAndStyle(nullptr, "Italic"), B_OK);
  EXPECT_STREQ(plain.Family(), "Swis721 BT");
  EXPECT_EQ(plain.Face() & B_ITALIC_FACE, B_ITALIC_FACE);
  font_family family;
  font_style style;
  plain.GetFamilyAndStyle(&family, &style);
  EXPECT_STREQ(family, "Swis721 BT");
  EXPECT_STREQ(style, "Italic");
  // Bytes that are not UTF-8 are measured, not rejected.
  EXPECT_GT(plain.StringWidth("\xff\xfe caf\xe9"), 0.0f);
}

TEST(ViewTest, EscapementsWidenStringsAndSurviveRecording) {
  BFont font(*be_plain_font);
  font.SetSize(12);
  float chars = font.StringWidth("a") * 2 + font.StringWidth(" ");
  escapement_delta delta{1.5f, 4.0f};  // non-space, space
  BView direct(BRect(0, 0, 99, 99), "v", 0, 0);
  direct.SetFont(&font);
  direct.MovePenTo(10, 20);
  direct.DrawString("a a", &delta);
  // The string has two letters and one space, so the delta adds 2 * 1.5 + 4 = 7 to the plain
  // width. The view is attached to nothing, yet its pen still moves.
  EXPECT_NEAR(direct.PenLocation().x, 10 + chars + 2 * 1.5f + 4.0f, 0.01);

  BView recorder(BRect(0, 0, 99, 99), "r", 0, 0);
  BPicture picture;
  recorder.BeginPicture(&picture);
  recorder.SetFont(&font);
  recorder.MovePenTo(10, 20);
  recorder.DrawString("a a", &delta);
  recorder.DrawString("a");  // continues where the first string ended
  recorder.EndPicture();
  Canvas played(100), drawn(100);
  ASSERT_EQ(played.view->DrawPicture(&picture, BPoint(0, 0)), B_OK);
  drawn.view->SetFont(&font);
  drawn.view->MovePenTo(10, 20);
  drawn.view->DrawString("a a", &delta);
  drawn.view->DrawString("a");
  // Equal bytes mean that the recording kept the font, the delta and the pen position between the
  // two strings.
  EXPECT_EQ(std::memcmp(played.bitmap->Bits(), drawn.bitmap->Bits(), size_t(drawn.bitmap->BitsLength())), 0);
}

// Ops go to the innermost open recording, and EndPicture returns the picture it closes, or null
// when none is open. Nothing may reach the bitmap until the outer picture is played.
TEST(ViewTest, RecordingDrawsNothingAndNestsRecordings) {
  Canvas canvas;
  BPicture outer, inner;
  canvas.view->BeginPicture(&outer);
  EXPECT_TRUE(canvas.view->IsRecording());
  canvas.view->FillRect(BRect(0, 0, 3, 3));
  canvas.view->BeginPicture(&inner);
  canvas.view->SetHighColor(kRed);
  canvas.view->FillRect(BRect(4, 4, 7, 7));
  EXPECT_EQ(canvas.view->EndPicture(), &inner);
  canvas.view->DrawPicture(&inner, BPoint(10, 10));
  canvas.view->FillRect(BRect(20, 20, 21, 21));  // red: the view's colour since the inner recording
  EXPECT_EQ(canvas.view->EndPicture(), &outer);
  EXPECT_FALSE(canvas.view->IsRecording());
  EXPECT_EQ(canvas.view->EndPicture(), nullptr);
  EXPECT_EQ(canvas.At(0, 0), kWhite);
  EXPECT_EQ(canvas.At(5, 5), kWhite);
  ASSERT_EQ(canvas.view->DrawPicture(&outer, BPoint(0, 0)), B_OK);
  // The view's own high colour is red by now, so black here shows that the picture plays with the
  // colour it was recorded under.
  EXPECT_EQ(canvas.At(0, 0), kBlack);
  // The inner rect at 4 to 7, played at offset 10, lands on 14 to 17. Pixel 5,5 stays white
  // because the inner ops are not also part of the outer recording.
  EXPECT_EQ(canvas.At(15, 15), kRed);
  EXPECT_EQ(canvas.At(20, 20), kRed);
  EXPECT_EQ(canvas.At(5, 5), kWhite);
}

// Shapes exist only in pictures from elsewhere; played from hand-made ops.
TEST(ViewTest, ShapeOpsPlay) {
  std::vector<uint8> ops;
  fj_gfx::OpWriter w(&ops);
  size_t at = w.BeginOp(B_PIC_FILL_SHAPE);
  w.Put<int32>(2);             // ops
  w.Put<int32>(7);             // points
  w.Put<uint32>(0x90000002u);  // move-to + 2 line-tos
  w.Put<uint32>(0x60000003u);  // bezier-to with 3 points, then close
  // The move-to takes one point, the line-tos two and the bezier three: six of the seven
  // announced.
  for (BPoint p : {BPoint(2, 2), BPoint(20, 2), BPoint(20, 20), BPoint(15, 25), BPoint(5, 25), BPoint(2, 20)})
    w.PutPoint(p);
  w.PutPoint(BPoint(0, 0));  // unused point
  w.EndOp(at);
  std::vector<uint8> flat;
  fj_gfx::OpWriter c(&flat);
  c.Put<int32>(2);
  c.Put<int32>(0);
  c.Put<int32>(0);
  // The ops' byte length goes just before the ops themselves, so the op must be closed with EndOp
  // before the size is read.
  c.Put<int32>(int32(ops.size()));
  c.PutBytes(ops.data(), ops.size());
  BPicture picture(flat.data(), flat.size());
  ASSERT_EQ(picture.InitCheck(), B_OK);
  Canvas canvas;
  ASSERT_EQ(canvas.view->DrawPicture(&picture, BPoint(0, 0)), B_OK);
  EXPECT_EQ(canvas.At(10, 10), kBlack);
  // Below the straight edge at y 20, so it is black only if the curve was drawn: halfway along,
  // the bezier is at x 10.25, y (20 + 3*25 + 3*25 + 20) / 8 = 23.75.
  EXPECT_EQ(canvas.At(10, 22), kBlack);
  EXPECT_EQ(canvas.At(25, 10), kWhite);
  EXPECT_EQ(canvas.At(2, 2), kBlack);
}

// Little-endian 32-bit pixels take shortcuts (a straight copy at 1:1, one
// vector for the channels when scaling); their byte-swapped twins take the
// general way. Both must draw the same bits, in every mode, clip and scale.
TEST(ViewTest, ThirtyTwoBitPixelsDrawAsTheirByteSwappedTwins) {
  constexpr int32 kW = 37, kH = 23;
  std::vector<uint8> little(size_t(kW) * kH * 4), big(little.size());
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  uint32 seed = 12345;
  for (size_t i = 0; i < little.size(); i += 4) {
    seed = seed * 1103515245u + 12345u;
    uint32 v = seed >> 3;
    // The index steps by 4 bytes, so this hits every 11th pixel and the next line every 13th.
    if (i % 44 == 0) v = 0x00777477;   // the transparent magic value
    if (i % 52 == 0) v &= 0x00FFFFFF;  // clear in B_RGBA32
    std::memcpy(&little[i], &v, 4);
    for (int k = 0; k < 4; k++) big[i + k] = little[i + 3 - k];
  }
  struct Case {
    color_space space;
    drawing_mode mode;
    float scale;
    BRect dst;
    bool twoClips;
  };
  const BRect one(0, 0, kW - 1, kH - 1);
  auto moved = [&one](float dx, float dy) {
    return BRect(one.left + dx, one.top + dy, one.right + dx, one.bottom + dy);
  };
  // Same-size cases take the 1:1 path, including the one at 300/72: 37 * 72/300 = 8.88 units,
  // times 300/72, is 37 device pixels again. The later rects force scaling: 11 by 7 averages, 61
  // by 51 interpolates and runs off the canvas, and 9 by 31 reduces across while enlarging down.
  // In B_OP_ALPHA both twins go the general way, so that case tests only the byte order.
  const Case cases[] = {
      {B_RGB32, B_OP_COPY, 1, moved(3, 5), false},
      {B_RGB32, B_OP_COPY, 1, moved(-4, 2), true},
      {B_RGB32, B_OP_OVER, 1, moved(1, 1), true},
      {B_RGBA32, B_OP_COPY, 1, one, true},
      {B_RGBA32, B_OP_OVER, 1, one, false},
      {B_RGBA32, B_OP_ALPHA, 1, one, false},
      {B_RGB32, B_OP_COPY, 300.0f / 72.0f, BRect(0, 0, kW * 72.0f / 300 - 1, kH * 72.0f / 300 - 1), true},
      {B_RGB32, B_OP_COPY, 1, BRect(2, 3, 12, 9), false},
      {B_RGB32, B_OP_OVER, 1, BRect(0, 0, 8, 30), true},
      {B_RGBA32, B_OP_OVER, 1, BRect(1, 1, 5, 4), false},
      {B_RGB32, B_OP_COPY, 1, BRect(0, 0, 60, 50), true},
      {B_RGB32, B_OP_COPY, 0.75f, BRect(1, 0, 29, 19), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "space " << c.space << " mode " << c.mode << " scale " << c.scale << " dst "
                                    << c.dst.left << "," << c.dst.top << "," << c.dst.right << "," << c.dst.bottom);
    Canvas plain(48), swapped(48);
    for (Canvas* canvas : {&plain, &swapped}) {
      bool twin = canvas == &swapped;
      canvas->view->SetScale(c.scale);
      canvas->view->SetDrawingMode(c.mode);
      if (c.twoClips) {
        // Two overlapping rects make a clip that is not a single rectangle, so the 1:1 copy has to
        // work piece by piece with the right source offset for each.
        BRegion clip(BRect(2, 2, 20, 15));
        clip.Include(BRect(10, 10, 40, 30));
        canvas->view->ConstrainClippingRegion(&clip);
      }
      // The 0x1000 bit marks the byte-swapped form of a colour space; with it set, the pixels no
      // longer match the spaces that take the shortcuts.
      color_space space = twin ? color_space(uint32(c.space) | 0x1000) : c.space;
      const std::vector<uint8>& pixels = twin ? big : little;
      EXPECT_EQ(canvas->view->DrawPixels(one, c.dst, kW, kH, kW * 4, space, pixels.data(), pixels.size()), B_OK);
      canvas->view->Sync();
    }
    EXPECT_EQ(std::memcmp(plain.bitmap->Bits(), swapped.bitmap->Bits(), size_t(plain.bitmap->BitsLength())), 0);
    // Two canvases left blank would also compare equal, so at least one pixel must have changed.
    int32 changed = 0;
    for (int32 y = 0; y < 48; y++)
      for (int32 x = 0; x < 48; x++) changed += plain.At(x, y) != kWhite;
    EXPECT_GT(changed, 0);
  }
}

}  // namespace
