// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/bitmap.h"

#include <cmath>
#include <cstring>

#include "platform/color_map.h"
#include "platform/view.h"

// Keeps an image in memory: works out the row size, allocates the bits, and writes and reads
// pixels. Both constructors go through Init(), which reports bad bounds or lack of memory in
// fInitStatus; SetBits() and PixelAt() do nothing useful until that is B_OK. A colour space
// unknown to bits_per_pixel() has 0 bits, which bytes_per_row_for() turns into -1 and Init() into
// B_BAD_VALUE. Views added as children belong to the bitmap until they are removed, and locking is
// passed on to a window created for each bitmap.
int32 bits_per_pixel(color_space space) {
  switch (space) {
    case B_RGB32:
    case B_RGBA32:
    case B_RGB32_BIG:
    case B_RGBA32_BIG: return 32;
    case B_RGB24:
    case B_RGB24_BIG: return 24;
    case B_RGB16:
    case B_RGB15:
    case B_RGBA15:
    case B_RGB16_BIG:
    case B_RGB15_BIG:
    case B_RGBA15_BIG: return 16;
    case B_CMAP8:
    case B_GRAY8: return 8;
    case B_GRAY1: return 1;
    default: return 0;
  }
}

// Rounds the row up to whole bytes and then to a multiple of 4: 10 pixels of 24 bits are 30 bytes
// and take 32; 9 pixels of 1 bit are 2 bytes and take 4. Returns -1 for an unknown space or a
// width out of range.
int32 bytes_per_row_for(color_space space, int32 width) {
  int32 bits = bits_per_pixel(space);
  if (bits == 0 || width < 0 || width > BBitmap::kMaxDimension) return -1;
  int64 bytes = (int64(width) * bits + 7) / 8;
  return int32((bytes + 3) & ~int64(3));
}

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous) {
  Init(bounds,
       (acceptsViews ? uint32(B_BITMAP_ACCEPTS_VIEWS) : 0u) | (needsContiguous ? uint32(B_BITMAP_IS_CONTIGUOUS) : 0u),
       space, B_ANY_BYTES_PER_ROW);
}

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow) {
  Init(bounds, flags, space, bytesPerRow);
}

void BBitmap::Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow) {
  fFlags = flags;
  fColorSpace = space;
  // Created before the first check, because Lock() and the destructor use it for a bitmap that
  // failed to initialise too.
  fWindow = new BWindow("bitmap");
  if (!std::isfinite(bounds.left) || !std::isfinite(bounds.top) || !std::isfinite(bounds.right) ||
      !std::isfinite(bounds.bottom) || !bounds.IsValid()) {
    fInitStatus = B_BAD_VALUE;
    return;
  }
  // Bounds include both edges, so 0 to 99 is 100 pixels. The small addition keeps a width that
  // rounding left just under a whole number from losing a pixel.
  double w = std::floor(double(bounds.right) - bounds.left + 1.0 + 1e-6);
  double h = std::floor(double(bounds.bottom) - bounds.top + 1.0 + 1e-6);
  // A width over the limit is replaced by -1 before the conversion, since a double too large for
  // int32 must not be converted.
  int32 minRow = bytes_per_row_for(space, w > kMaxDimension ? -1 : int32(w));
  if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension || minRow < 0) {
    fInitStatus = B_BAD_VALUE;
    return;
  }
  // A caller may ask for longer rows than needed, but not for rows too short to hold the width.
  if (bytesPerRow != B_ANY_BYTES_PER_ROW && bytesPerRow < minRow) {
    fInitStatus = B_BAD_VALUE;
    return;
  }
  fWidth = int32(w);
  fHeight = int32(h);
  fBytesPerRow = bytesPerRow == B_ANY_BYTES_PER_ROW ? minRow : bytesPerRow;
  // The bitmap's own bounds start at the origin: a request for 10 to 19 becomes 0 to 9.
  fBounds = BRect(0, 0, float(fWidth - 1), float(fHeight - 1));
  // Multiplied in 64 bits so that the product cannot wrap before it is compared; the limit keeps
  // byte offsets within int32.
  uint64 total = uint64(fBytesPerRow) * uint64(fHeight);
  if (total > uint64(INT32_MAX)) {
    fInitStatus = B_NO_MEMORY;
    return;
  }
  try {
    fBits.assign(size_t(total), (flags & B_BITMAP_CLEAR_TO_WHITE) ? 0xFF : 0);
  } catch (const std::bad_alloc&) {
    fInitStatus = B_NO_MEMORY;
    return;
  }
  fInitStatus = B_OK;
}

// Views still attached are deleted with the bitmap. One taken out by RemoveChild() is no longer in
// the list and stays with the caller.
BBitmap::~BBitmap() {
  for (BView* view : fChildren) {
    view->DetachFromBitmap();
    delete view;
  }
  fChildren.clear();
  delete fWindow;
}

// Copies pixels in, starting at `offset` bytes into the bitmap. RGB24, GRAY8 and CMAP8 data is
// converted when the bitmap has 32 bits in the usual byte order; for other pairs the bytes are
// copied as they are, cut off at the end of the bitmap.
void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space colorSpace) {
  if (!IsValid() || data == nullptr || length <= 0 || offset < 0 || offset >= BitsLength()) return;
  const uint8* src = static_cast<const uint8*>(data);
  bool to32 = (fColorSpace == B_RGB32 || fColorSpace == B_RGBA32) &&
              (colorSpace == B_RGB24 || colorSpace == B_GRAY8 || colorSpace == B_CMAP8);
  if (!to32) {
    int32 n = length < BitsLength() - offset ? length : BitsLength() - offset;
    std::memcpy(fBits.data() + offset, src, size_t(n));
    return;
  }
  // Source rows are taken as packed to the width, as the platform's SetBits does.
  int32 bpp = colorSpace == B_RGB24 ? 3 : 1;
  // The offset counts bytes of the bitmap, 4 to a pixel: offset 40 is pixel 10, which at a width
  // of 8 is row 1, column 2.
  int32 pixel = offset / 4;
  const color_map* map = system_colors();
  // An incomplete pixel at the end of the data is left out. The target is worked out from row and
  // column, so padding at the end of a row is skipped.
  for (int32 i = 0; i + bpp <= length; i += bpp, pixel++) {
    int32 y = pixel / fWidth, x = pixel % fWidth;
    if (y >= fHeight) break;
    uint8* d = fBits.data() + size_t(y) * fBytesPerRow + size_t(x) * 4;
    if (colorSpace == B_RGB24) {
      d[0] = src[i];
      d[1] = src[i + 1];
      d[2] = src[i + 2];
    } else if (colorSpace == B_GRAY8) {
      d[0] = d[1] = d[2] = src[i];
    } else {
      const rgb_color& c = map->color_list[src[i]];
      d[0] = c.blue;
      d[1] = c.green;
      d[2] = c.red;
    }
    d[3] = 255;
  }
}

// Takes over the view. A view that already belongs to a bitmap is ignored, since two owners would
// both delete it.
void BBitmap::AddChild(BView* view) {
  if (view == nullptr || view->Bitmap() != nullptr) return;
  for (BView* v : fChildren)
    if (v == view) return;
  fChildren.push_back(view);
  view->AttachToBitmap(this);
}

// Hands the view back to the caller, who then has to delete it. False when it is not a child of
// this bitmap.
bool BBitmap::RemoveChild(BView* view) {
  for (size_t i = 0; i < fChildren.size(); i++) {
    if (fChildren[i] == view) {
      fChildren.erase(fChildren.begin() + long(i));
      view->DetachFromBitmap();
      return true;
    }
  }
  return false;
}

BView* BBitmap::ChildAt(int32 index) const {
  return index >= 0 && index < CountChildren() ? fChildren[size_t(index)] : nullptr;
}

BView* BBitmap::FindView(const char* name) const {
  if (name == nullptr) return nullptr;
  for (BView* v : fChildren)
    if (std::strcmp(v->Name(), name) == 0) return v;
  return nullptr;
}

bool BBitmap::Lock() { return fWindow->Lock(); }
void BBitmap::Unlock() { fWindow->Unlock(); }
bool BBitmap::IsLocked() const { return fWindow->IsLocked(); }

// Reads one pixel as a colour, with blue first in memory for the 24 and 32 bit spaces. Outside the
// image, or for a space not listed, the result is all zero, alpha included; every B_RGB32 pixel
// reads as opaque whatever its fourth byte holds.
rgb_color BBitmap::PixelAt(int32 x, int32 y) const {
  if (!IsValid() || x < 0 || y < 0 || x >= fWidth || y >= fHeight) return rgb_color{0, 0, 0, 0};
  const uint8* row = fBits.data() + size_t(y) * fBytesPerRow;
  const uint8* p4 = row + size_t(x) * 4;
  const uint8* p3 = row + size_t(x) * 3;
  switch (fColorSpace) {
    case B_RGB32: return rgb_color{p4[2], p4[1], p4[0], 255};
    case B_RGBA32: return rgb_color{p4[2], p4[1], p4[0], p4[3]};
    case B_RGB24: return rgb_color{p3[2], p3[1], p3[0], 255};
    case B_GRAY8: return rgb_color{row[x], row[x], row[x], 255};
    case B_CMAP8: return system_colors()->color_list[row[x]];
    case B_GRAY1: {
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5. A set bit
      // is black.
      bool set = (row[x / 8] >> (7 - x % 8)) & 1;
      uint8 v = set ? 0 : 255;
      return rgb_color{v, v, v, 255};
    }
    default: return rgb_color{0, 0, 0, 0};
  }
}
