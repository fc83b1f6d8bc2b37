// SPDX-License-Identifier: GPL-2.0-or-later
// BBitmap: a block of pixels in one of the platform's colour spaces. A bitmap
// created to accept views can be drawn into through attached BViews (cairo).
#pragma once

#include <mutex>
#include <vector>

#include "platform/support_defs.h"

// Values as stored in flattened pictures (DRAW_PIXELS).
enum color_space : uint32 {
  B_NO_COLOR_SPACE = 0x0000,
  B_RGB32 = 0x0008,   // bytes B, G, R, unused
  B_RGBA32 = 0x2008,  // bytes B, G, R, A
  B_RGB24 = 0x0003,   // bytes B, G, R
  B_RGB16 = 0x0005,   // LE u16 5-6-5, red high
  B_RGB15 = 0x0010,   // LE u16 x-5-5-5
  B_RGBA15 = 0x2010,  // LE u16 1-5-5-5
  B_CMAP8 = 0x0004,   // index into system_colors()
  B_GRAY8 = 0x0002,   // 0 black .. 255 white
  B_GRAY1 = 0x0001,   // 1 bit per pixel, MSB first, set = black
  B_RGB32_BIG = 0x1008,
  B_RGBA32_BIG = 0x3008,
  B_RGB24_BIG = 0x1003,
  B_RGB16_BIG = 0x1005,
  B_RGB15_BIG = 0x1010,
  B_RGBA15_BIG = 0x3010,
};

// Bits per pixel of a colour space, 0 for an unknown one.
int32 bits_per_pixel(color_space space);
// Row length in bytes for a width, padded to a multiple of 4; -1 when unknown.
int32 bytes_per_row_for(color_space space, int32 width);

class BView;
class BWindow;

// Bitmap creation flags (the flags form of the constructor).
enum : uint32 {
  B_BITMAP_ACCEPTS_VIEWS = 0x00000002,
  B_BITMAP_IS_CONTIGUOUS = 0x00000008,
  B_BITMAP_CLEAR_TO_WHITE = 0x00000080,
};
constexpr int32 B_ANY_BYTES_PER_ROW = -1;

class BBitmap {
 public:
  // Bounds are inclusive: (0, 0, W, H) is (W + 1) x (H + 1) pixels. Bits start
  // zeroed. A bitmap wider or taller than kMaxDimension, or with invalid
  // bounds or an unknown colour space, is left invalid (InitCheck != B_OK).
  BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
  BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
  // Deletes the attached views.
  virtual ~BBitmap();
  BBitmap(const BBitmap&) = delete;
  BBitmap& operator=(const BBitmap&) = delete;

  static constexpr int32 kMaxDimension = 32768;

  status_t InitCheck() const { return fInitStatus; }
  bool IsValid() const { return fInitStatus == B_OK; }

  void* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
  const void* Bits() const { return fBits.empty() ? nullptr : fBits.data(); }
  int32 BitsLength() const { return int32(fBits.size()); }
  int32 BytesPerRow() const { return fBytesPerRow; }
  // Always starts at (0, 0).
  BRect Bounds() const { return fBounds; }
  color_space ColorSpace() const { return fColorSpace; }
  uint32 Flags() const { return fFlags; }
  int32 Width() const { return fWidth; }    // pixels per row
  int32 Height() const { return fHeight; }  // rows

  // Copies length bytes of data in colorSpace into the bits at offset, like
  // the platform: only the same colour space, B_RGB32 from B_RGB24 / B_GRAY8 /
  // B_CMAP8 rows are converted; otherwise raw bytes are copied.
  void SetBits(const void* data, int32 length, int32 offset, color_space colorSpace);

  // Views draw into the bitmap only when it accepts views and is B_RGB32 or
  // B_RGBA32. AddChild takes ownership; RemoveChild gives it back.
  void AddChild(BView* view);
  bool RemoveChild(BView* view);
  int32 CountChildren() const { return int32(fChildren.size()); }
  BView* ChildAt(int32 index) const;
  BView* FindView(const char* name) const;

  // The lock of the bitmap's drawing (recursive: the same thread may lock again).
  bool Lock();
  void Unlock();
  bool IsLocked() const;
  // The lockable stand-in for the bitmap's off-screen window.
  BWindow* Window() const { return fWindow; }

  // Pixel access for tests and simple consumers (B_RGB32/B_RGBA32/B_RGB24/
  // B_GRAY8/B_CMAP8/B_GRAY1); out-of-range reads give (0, 0, 0, 0).
  rgb_color PixelAt(int32 x, int32 y) const;

 private:
  void Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow);

  status_t fInitStatus = B_NO_INIT;
  BRect fBounds;
  color_space fColorSpace = B_NO_COLOR_SPACE;
  uint32 fFlags = 0;
  int32 fWidth = 0;
  int32 fHeight = 0;
  int32 fBytesPerRow = 0;
  std::vector<uint8> fBits;
  std::vector<BView*> fChildren;
  BWindow* fWindow = nullptr;
};
