// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/color_map.h"
#include "platform/region.h"
#include "platform/view.h"

namespace {

// Checks the layout, ownership, locking and pixel access of BBitmap, then the system colour map
// and BRegion. The bitmap tests go through the public calls only: raw bytes are stored through
// Bits() or SetBits() and read back as colours through PixelAt(). Expected sizes follow from
// inclusive bounds and from rows padded to 4 bytes. The view tests depend on who owns a view at
// each moment, so their order of adding, removing and deleting matters.
TEST(BitmapTest, BoundsAreInclusiveAndRowsPadded) {
  struct Case {
    BRect bounds;
    color_space space;
    int32 width, height, bytesPerRow;
  };
  // Width is right - left + 1, and the row is rounded up to whole bytes and then to 4. Three
  // B_RGB16 pixels take 6 bytes, padded to 8; 33 B_GRAY1 pixels take 5 bytes, also padded to 8.
  const Case cases[] = {
      {BRect(0, 0, 2400, 300), B_RGB32, 2401, 301, 2401 * 4},
      {BRect(0, 0, 300, 2336), B_RGB32, 301, 2337, 301 * 4},
      {BRect(0, 0, 71, 96), B_RGBA32, 72, 97, 288},
      {BRect(0, 0, 4, 0), B_RGB24, 5, 1, 16},  // 15 bytes padded to 16
      {BRect(0, 0, 4, 1), B_CMAP8, 5, 2, 8},
      {BRect(0, 0, 4, 1), B_GRAY8, 5, 2, 8},
      {BRect(0, 0, 8, 1), B_GRAY1, 9, 2, 4},  // 2 bytes padded to 4
      {BRect(0, 0, 32, 0), B_GRAY1, 33, 1, 8},
      {BRect(0, 0, 2, 2), B_RGB16, 3, 3, 8},
      {BRect(10, 20, 19, 29), B_RGB32, 10, 10, 40},  // bounds move to (0, 0)
  };
  for (const Case& c : cases) {
    BBitmap b(c.bounds, c.space);
    ASSERT_EQ(b.InitCheck(), B_OK);
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.Height(), c.height);
    EXPECT_EQ(b.BytesPerRow(), c.bytesPerRow);
    EXPECT_EQ(b.BitsLength(), c.bytesPerRow * c.height);
    EXPECT_EQ(b.Bounds(), BRect(0, 0, float(c.width - 1), float(c.height - 1)));
    EXPECT_EQ(b.ColorSpace(), c.space);
    // Fatal on failure, because the loop below reads through this pointer.
    ASSERT_NE(b.Bits(), nullptr);
    const uint8* bits = static_cast<const uint8*>(b.Bits());
    for (int32 i = 0; i < b.BitsLength(); i++) ASSERT_EQ(bits[i], 0);
  }
}

TEST(BitmapTest, BadBoundsAndSpacesLeaveTheBitmapInvalid) {
  const float inf = 1.0f / 0.0f;
  struct Case {
    BRect bounds;
    color_space space;
  };
  // A default BRect is (0, 0, -1, -1) and so invalid. 40000 exceeds kMaxDimension (32768) once as
  // a width and once as a height, and an infinite edge has no int32 value, so it has to be refused
  // as well.
  const Case cases[] = {
      {BRect(), B_RGB32},
      {BRect(0, 0, -5, 10), B_RGB32},
      {BRect(0, 0, inf, 10), B_RGB32},
      {BRect(0, 0, 40000, 10), B_RGB32},
      {BRect(0, 0, 10, 40000), B_GRAY8},
      {BRect(0, 0, 10, 10), color_space(0x7777)},
      {BRect(0, 0, 10, 10), B_NO_COLOR_SPACE},
  };
  for (const Case& c : cases) {
    BBitmap b(c.bounds, c.space);
    EXPECT_NE(b.InitCheck(), B_OK);
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.Bits(), nullptr);
    EXPECT_EQ(b.BitsLength(), 0);
  }
  // Ten B_RGB32 pixels need 40 bytes, so a row of 39 is refused, while a wider row of 64 is kept
  // exactly as given.
  BBitmap tooNarrowRows(BRect(0, 0, 9, 9), 0, B_RGB32, 39);
  EXPECT_EQ(tooNarrowRows.InitCheck(), B_BAD_VALUE);
  BBitmap wideRows(BRect(0, 0, 9, 9), 0, B_RGB32, 64);
  EXPECT_EQ(wideRows.BytesPerRow(), 64);
}

TEST(BitmapTest, DeletingTheBitmapDeletesItsViews) {
  // Counts destructor runs through a pointer, so the counter has to outlive the views.
  struct CountingView : BView {
    explicit CountingView(int* deleted)
        : BView(BRect(0, 0, 9, 9), "v", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fDeleted(deleted) {}
    ~CountingView() override { (*fDeleted)++; }
    int* fDeleted;
  };
  int deleted = 0;
  {
    auto* bitmap = new BBitmap(BRect(0, 0, 9, 9), B_RGB32, true);
    auto* a = new CountingView(&deleted);
    auto* b = new CountingView(&deleted);
    bitmap->AddChild(a);
    bitmap->AddChild(b);
    EXPECT_EQ(bitmap->CountChildren(), 2);
    EXPECT_EQ(a->Bitmap(), bitmap);
    EXPECT_EQ(a->Window(), bitmap->Window());
    // Both views are named "v"; the one added first is found.
    EXPECT_EQ(bitmap->FindView("v"), a);
    // Removal hands b back to the test and clears its bitmap and window. Deleting the bitmap then
    // destroys only a, which makes the count 1, and b needs its own delete to bring it to 2.
    EXPECT_TRUE(bitmap->RemoveChild(b));
    EXPECT_EQ(b->Bitmap(), nullptr);
    EXPECT_EQ(b->Window(), nullptr);
    delete bitmap;
    EXPECT_EQ(deleted, 1);
    delete b;
  }
  EXPECT_EQ(deleted, 2);
  // A view deleted first leaves the bitmap.
  BBitmap bitmap(BRect(0, 0, 9, 9), B_RGB32, true);
  // On the heap because the bitmap owns its children. Deleting the view must take it off the child
  // list, or the bitmap's destructor would delete it a second time.
  auto* v = new BView(BRect(0, 0, 9, 9), "x", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmap.AddChild(v);
  delete v;
  EXPECT_EQ(bitmap.CountChildren(), 0);
}

TEST(BitmapTest, LockIsRecursiveAndPerThread) {
  BBitmap bitmap(BRect(0, 0, 9, 9), B_RGB32, true);
  auto* view = new BView(bitmap.Bounds(), "Test", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmap.AddChild(view);
  EXPECT_FALSE(bitmap.IsLocked());
  // The window and the bitmap share one lock, so these two calls nest and need two unlocks. After
  // bitmap.Unlock() the hold taken through the window is still there.
  ASSERT_TRUE(view->Window()->Lock());
  ASSERT_TRUE(bitmap.Lock());  // the same lock, taken again by the same thread
  EXPECT_TRUE(bitmap.IsLocked());
  bool lockedElsewhere = true;
  // IsLocked() answers for the calling thread, so it is false here although the main thread holds
  // the lock. Joining first makes the result ready to read.
  std::thread([&] { lockedElsewhere = bitmap.IsLocked(); }).join();
  EXPECT_FALSE(lockedElsewhere);
  bitmap.Unlock();
  EXPECT_TRUE(view->Window()->IsLocked());
  view->Window()->Unlock();
  EXPECT_FALSE(bitmap.IsLocked());
  bitmap.Unlock();  // unbalanced: ignored
  bool gotIt = false;
  // Another thread can take the lock only if the main thread has no hold left and the extra
  // Unlock() did not upset the count.
  std::thread([&] {
    gotIt = bitmap.Lock();
    bitmap.Unlock();
  }).join();
  EXPECT_TRUE(gotIt);
}

TEST(BitmapTest, PixelAtReadsEveryColourSpace) {
  BBitmap rgb32(BRect(0, 0, 1, 0), B_RGB32);
  uint8* p = static_cast<uint8*>(rgb32.Bits());
  // Byte 4 starts the second pixel. Its fourth byte stays 0, yet the colour read has alpha 255,
  // because B_RGB32 does not use that byte.
  p[4] = 0x30;
  p[5] = 0x20;
  p[6] = 0x10;  // pixel 1: B, G, R
  EXPECT_EQ(rgb32.PixelAt(1, 0), (rgb_color{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(rgb32.PixelAt(2, 0), (rgb_color{0, 0, 0, 0}));
  EXPECT_EQ(rgb32.PixelAt(-1, 0), (rgb_color{0, 0, 0, 0}));

  BBitmap gray1(BRect(0, 0, 9, 0), B_GRAY1);
  // The highest bit is the leftmost pixel: 0x80 in byte 0 sets pixel 0, and 0x40 in byte 1 sets
  // pixel 8 + 1 = 9. Set bits read as black and clear ones as white.
  static_cast<uint8*>(gray1.Bits())[0] = 0x80;
  static_cast<uint8*>(gray1.Bits())[1] = 0x40;
  EXPECT_EQ(gray1.PixelAt(0, 0), (rgb_color{0, 0, 0, 255}));
  EXPECT_EQ(gray1.PixelAt(1, 0), (rgb_color{255, 255, 255, 255}));
  EXPECT_EQ(gray1.PixelAt(9, 0), (rgb_color{0, 0, 0, 255}));

  BBitmap cmap(BRect(0, 0, 0, 0), B_CMAP8);
  static_cast<uint8*>(cmap.Bits())[0] = 40;
  EXPECT_EQ(cmap.PixelAt(0, 0), system_colors()->color_list[40]);
}

TEST(BitmapTest, SetBitsConvertsPackedRowsToRgb32) {
  BBitmap b(BRect(0, 0, 1, 1), B_RGB32);
  // Two rows of 2 pixels, 6 bytes each with no padding, while the bitmap's own rows take 8 bytes.
  // The last pixel is bytes 10, 11, 12 in B, G, R order and reads as (12, 11, 10).
  const uint8 rgb24[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  b.SetBits(rgb24, sizeof rgb24, 0, B_RGB24);
  EXPECT_EQ(b.PixelAt(0, 0), (rgb_color{3, 2, 1, 255}));
  EXPECT_EQ(b.PixelAt(1, 1), (rgb_color{12, 11, 10, 255}));
  const uint8 gray[] = {0, 50, 100, 200};
  b.SetBits(gray, sizeof gray, 0, B_GRAY8);
  EXPECT_EQ(b.PixelAt(1, 1), (rgb_color{200, 200, 200, 255}));
  // Offset 12 is pixel (1, 1) of a 16-byte bitmap, so only 4 bytes may be copied. The source holds
  // just 4, so the cut also keeps the read inside it.
  b.SetBits(gray, 1000, 12, B_RGB32);  // longer than the bitmap: cut at its end
  EXPECT_EQ(b.PixelAt(1, 1), (rgb_color{100, 50, 0, 255}));
}

TEST(ColorMapTest, SystemPaletteAndInverseLookup) {
  const color_map* map = system_colors();
  EXPECT_EQ(map, system_colors());
  EXPECT_EQ(map->color_list[255], B_TRANSPARENT_COLOR);
  EXPECT_EQ(map->color_list[0], (rgb_color{0, 0, 0, 255}));
  EXPECT_EQ(map->color_list[31], (rgb_color{255, 255, 255, 255}));
  // These colours are in the palette and must survive the reduction to 5 bits per channel: (102,
  // 153, 204) is looked up as (99, 156, 206), and the nearest entry is still the exact one.
  // Colours are compared rather than indexes, since the palette holds some colours twice.
  const rgb_color exact[] = {{0, 0, 0, 255},   {255, 255, 255, 255}, {255, 0, 0, 255},    {0, 255, 0, 255},
                             {0, 0, 255, 255}, {255, 255, 0, 255},   {102, 153, 204, 255}};
  for (const rgb_color& c : exact) {
    uint8 index = index_for_color(c);
    EXPECT_NE(index, 255);
    EXPECT_EQ(map->color_list[index], c) << int(index);
  }
  for (int i = 0; i < 32768; i++) ASSERT_NE(map->index_map[i], 255);
  EXPECT_EQ(map->color_list[map->inversion_map[index_for_color(255, 255, 255)]], (rgb_color{0, 0, 0, 255}));
}

TEST(RegionTest, IncludeExcludeIntersectKeepRectsDisjoint) {
  BRegion r(BRect(0, 0, 9, 9));
  // The two 10 x 10 squares share the 5 x 5 block from (5, 5) to (9, 9), hence an area of 175.
  r.Include(BRect(5, 5, 14, 14));
  EXPECT_EQ(r.Frame(), BRect(0, 0, 14, 14));
  int area = 0;
  for (int32 i = 0; i < r.CountRects(); i++) {
    BRect a = r.RectAt(i);
    area += int(a.Width() + 1) * int(a.Height() + 1);
    // Overlapping rectangles would count the shared pixels twice in the area.
    for (int32 j = i + 1; j < r.CountRects(); j++) EXPECT_FALSE(a.Intersects(r.RectAt(j)));
  }
  EXPECT_EQ(area, 100 + 100 - 25);
  EXPECT_TRUE(r.Contains(BPoint(12, 12)));
  // Inside the frame but in neither square: Frame() is only the bounding box.
  EXPECT_FALSE(r.Contains(BPoint(12, 2)));
  // Takes away rows 0 to 4, bottom edge included, so row 5 is the first one left.
  r.Exclude(BRect(0, 0, 14, 4));
  EXPECT_FALSE(r.Contains(BPoint(2, 2)));
  EXPECT_TRUE(r.Contains(BPoint(2, 5)));
  BRegion clip(BRect(8, 8, 100, 100));
  r.IntersectWith(&clip);
  EXPECT_EQ(r.Frame(), BRect(8, 8, 14, 14));
  r.OffsetBy(10, -8);
  EXPECT_EQ(r.Frame(), BRect(18, 0, 24, 6));
  r.Include(BRect(0, 0, -1, -1));  // invalid rects add nothing
  EXPECT_EQ(r.Frame(), BRect(18, 0, 24, 6));
  r.MakeEmpty();
  EXPECT_TRUE(r.IsEmpty());
  // An empty region gives an invalid frame, and an index past the last rectangle gives an invalid
  // rectangle.
  EXPECT_FALSE(r.Frame().IsValid());
  EXPECT_FALSE(r.RectAt(0).IsValid());
}

}  // namespace
