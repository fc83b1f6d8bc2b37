// SPDX-License-Identifier: GPL-2.0-or-later
// BView: the drawing interface of the platform. A view attached to a bitmap
// that accepts views draws into its pixels through cairo; between
// BeginPicture and EndPicture every drawing call is recorded into a BPicture
// instead (the way pictures are made for spool files).
//
// Coordinates: a point (x, y) names the pixel whose area is [x, x+1) x
// [y, y+1) at scale 1; a rect (l, t, r, b) fills the area [l, r+1) x
// [t, b+1), so FillRect(BRect(0, 0, 71, 71)) under SetScale(300/72) covers
// exactly 300 x 300 pixels. Strokes run through pixel centres. The local
// transform is device = parent(origin + user * scale): SetOrigin is given in
// the coordinates outside the scale of its own state, as on the platform.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/support_defs.h"

class BPicture;
class BRegion;

// The lockable stand-in for a window. A bitmap owns one; a view attached to
// that bitmap returns it from Window(). Locks are recursive.
class BWindow {
 public:
  explicit BWindow(const char* name = "");
  virtual ~BWindow() = default;
  bool Lock();
  void Unlock();
  bool IsLocked() const;  // locked by the calling thread
  const char* Name() const { return fName.c_str(); }

 private:
  std::recursive_mutex fMutex;
  std::thread::id fOwner;
  int32 fDepth = 0;
  std::string fName;
};

enum drawing_mode : int16 {
  B_OP_COPY = 0,
  B_OP_OVER = 1,
  B_OP_ERASE = 2,
  B_OP_INVERT = 3,
  B_OP_ADD = 4,
  B_OP_SUBTRACT = 5,
  B_OP_BLEND = 6,
  B_OP_MIN = 7,
  B_OP_MAX = 8,
  B_OP_SELECT = 9,
  B_OP_ALPHA = 10,
};

enum cap_mode : int16 { B_ROUND_CAP = 0, B_BUTT_CAP = 3, B_SQUARE_CAP = 4 };
enum join_mode : int16 { B_ROUND_JOIN = 0, B_MITER_JOIN = 1, B_BEVEL_JOIN = 2, B_BUTT_JOIN = 3, B_SQUARE_JOIN = 4 };
constexpr float B_DEFAULT_MITER_LIMIT = 10.0f;

enum source_alpha : int16 { B_PIXEL_ALPHA = 0, B_CONSTANT_ALPHA = 1 };
enum alpha_function : int16 { B_ALPHA_OVERLAY = 0, B_ALPHA_COMPOSITE = 1 };

// 8 rows of 8 pixels, MSB leftmost; a set bit paints the high colour.
struct pattern {
  uint8 data[8];
  bool operator==(const pattern& o) const {
    for (int i = 0; i < 8; i++)
      if (data[i] != o.data[i]) return false;
    return true;
  }
  bool operator!=(const pattern& o) const { return !(*this == o); }
};
constexpr pattern B_SOLID_HIGH = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr pattern B_MIXED_COLORS = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};

// Resizing modes and flags (stored, without layout behaviour here).
enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_LEFT = 0x0101,
  B_FOLLOW_TOP = 0x1010,
  B_FOLLOW_RIGHT = 0x0202,
  B_FOLLOW_BOTTOM = 0x2020,
  B_FOLLOW_LEFT_RIGHT = 0x0102,
  B_FOLLOW_TOP_BOTTOM = 0x1020,
  B_FOLLOW_ALL_SIDES = 0x1122,
  B_FOLLOW_ALL = 0x1122,
};
enum : uint32 {
  B_FULL_UPDATE_ON_RESIZE = 0x80000000u,
  B_WILL_DRAW = 0x20000000u,
  B_PULSE_NEEDED = 0x10000000u,
  B_NAVIGABLE = 0x08000000u,
  B_FRAME_EVENTS = 0x04000000u,
};

namespace fj_gfx {
struct ViewImpl;
class PictureRecorder;
}  // namespace fj_gfx

class BView {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  virtual ~BView();
  BView(const BView&) = delete;
  BView& operator=(const BView&) = delete;

  virtual void Draw(BRect updateRect);
  void Invalidate();  // calls Draw(Bounds()) when attached to a bitmap

  const char* Name() const { return fName.c_str(); }
  BRect Frame() const { return fFrame; }
  BRect Bounds() const;  // the frame moved to (0, 0)
  uint32 ResizingMode() const { return fResizingMode; }
  uint32 Flags() const { return fFlags; }
  BBitmap* Bitmap() const { return fBitmap; }  // the bitmap drawn into, or null
  // The window whose lock guards drawing: the bitmap's for a bitmap-backed view.
  BWindow* Window() const;
  bool LockLooper();
  void UnlockLooper();

  // --- state ---
  void SetHighColor(rgb_color color);
  void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetHighColor(rgb_color{r, g, b, a}); }
  rgb_color HighColor() const;
  void SetLowColor(rgb_color color);
  void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetLowColor(rgb_color{r, g, b, a}); }
  rgb_color LowColor() const;
  void SetViewColor(rgb_color color) { fViewColor = color; }
  rgb_color ViewColor() const { return fViewColor; }
  // A view that draws for a printer at its own resolution draws text with
  // whole dots, as line art is always drawn: no grey edges for the colour
  // tables to turn into colour ink. Images keep their smooth tones.
  void SetDrawsForPrint(bool forPrint) { fDrawsForPrint = forPrint; }
  bool DrawsForPrint() const { return fDrawsForPrint; }
  void SetPenSize(float size);
  float PenSize() const;
  void SetDrawingMode(drawing_mode mode);
  drawing_mode DrawingMode() const;
  void SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc);
  void SetLineMode(cap_mode cap, join_mode join, float miterLimit = B_DEFAULT_MITER_LIMIT);
  cap_mode LineCapMode() const;
  join_mode LineJoinMode() const;
  float LineMiterLimit() const;
  void SetScale(float scale);  // non-finite or non-positive values are ignored
  float Scale() const;         // this state's own scale
  void SetOrigin(BPoint origin);
  void SetOrigin(float x, float y) { SetOrigin(BPoint(x, y)); }
  BPoint Origin() const;
  void MovePenTo(BPoint point);
  void MovePenTo(float x, float y) { MovePenTo(BPoint(x, y)); }
  void MovePenBy(float dx, float dy);
  BPoint PenLocation() const;
  void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
  void GetFont(BFont* font) const;
  void SetFontSize(float size);
  float StringWidth(const char* string) const;
  float StringWidth(const char* string, int32 length) const;
  void GetFontHeight(font_height* height) const;
  void SetStipplePattern(const pattern& p);  // the pattern used by picture playback
  pattern StipplePattern() const;

  // Saves / restores the whole drawing state. The pushed state starts with
  // origin (0, 0) and scale 1 inside the saved transform.
  void PushState();
  void PopState();  // ignored without a matching PushState

  // Clipping in the view's current coordinates; null removes this state's
  // constraint. The clip is always also limited by earlier states' clips.
  void ConstrainClippingRegion(BRegion* region);
  void GetClippingRegion(BRegion* region) const;  // in device pixels

  // --- drawing ---
  void StrokeLine(BPoint end, const pattern& p = B_SOLID_HIGH);
  void StrokeLine(BPoint start, BPoint end, const pattern& p = B_SOLID_HIGH);
  void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
  void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
  void FillRegion(BRegion* region, const pattern& p = B_SOLID_HIGH);
  void StrokeRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
  void FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
  void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
  void StrokeEllipse(BPoint center, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
  void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
  void FillEllipse(BPoint center, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
  // Angles in degrees, counter-clockwise from +x; a fill is a pie slice.
  void StrokeArc(BPoint center, float xRadius, float yRadius, float startAngle, float arcAngle,
                 const pattern& p = B_SOLID_HIGH);
  void StrokeArc(BRect rect, float startAngle, float arcAngle, const pattern& p = B_SOLID_HIGH);
  void FillArc(BPoint center, float xRadius, float yRadius, float startAngle, float arcAngle,
               const pattern& p = B_SOLID_HIGH);
  void FillArc(BRect rect, float startAngle, float arcAngle, const pattern& p = B_SOLID_HIGH);
  void StrokePolygon(const BPoint* points, int32 count, bool closed = true, const pattern& p = B_SOLID_HIGH);
  void FillPolygon(const BPoint* points, int32 count, const pattern& p = B_SOLID_HIGH);
  // points: start, control 1, control 2, end.
  void StrokeBezier(const BPoint* points, const pattern& p = B_SOLID_HIGH);
  void FillBezier(const BPoint* points, const pattern& p = B_SOLID_HIGH);
  // Draws at the pen location (left end of the baseline); the pen advances.
  void DrawString(const char* string, escapement_delta* delta = nullptr);
  void DrawString(const char* string, int32 length, escapement_delta* delta = nullptr);
  void DrawString(const char* string, BPoint location, escapement_delta* delta = nullptr);
  // Source rect in the bitmap's pixels (inclusive), destination in view
  // coordinates (inclusive); scaled when the sizes differ.
  void DrawBitmap(const BBitmap* bitmap, BRect srcRect, BRect dstRect);
  void DrawBitmap(const BBitmap* bitmap, BRect dstRect);
  void DrawBitmap(const BBitmap* bitmap, BPoint where);
  void DrawBitmap(const BBitmap* bitmap);
  void DrawBitmapAsync(const BBitmap* bitmap, BRect srcRect, BRect dstRect) { DrawBitmap(bitmap, srcRect, dstRect); }
  void DrawBitmapAsync(const BBitmap* bitmap, BPoint where) { DrawBitmap(bitmap, where); }
  // Draws the raw pixels of a buffer (as a DRAW_PIXELS op does).
  status_t DrawPixels(BRect srcRect, BRect dstRect, int32 width, int32 height, int32 bytesPerRow, color_space space,
                      const void* pixels, size_t length);
  // Plays the picture with its origin at where. Returns the playback status
  // (B_BAD_DATA for a malformed picture; what was drawn before stays drawn).
  status_t DrawPicture(const BPicture* picture, BPoint where);
  status_t DrawPicture(const BPicture* picture) { return DrawPicture(picture, PenLocation()); }

  void Sync();  // finishes drawing into the bitmap's bits
  void Flush() { Sync(); }

  // --- recording ---
  // Until EndPicture, drawing calls are recorded into picture (which the
  // caller owns) and nothing is drawn. Recording starts with a state block
  // holding the view's current state. Recordings nest: drawing goes to the
  // innermost one.
  void BeginPicture(BPicture* picture);
  BPicture* EndPicture();  // the picture given to BeginPicture, or null
  bool IsRecording() const;

 private:
  friend class BBitmap;
  friend struct fj_gfx::ViewImpl;
  void AttachToBitmap(BBitmap* bitmap);
  void DetachFromBitmap();
  void RecordCurrentState();

  std::string fName;
  BRect fFrame;
  uint32 fResizingMode;
  uint32 fFlags;
  rgb_color fViewColor = {216, 216, 216, 255};
  bool fDrawsForPrint = false;
  BBitmap* fBitmap = nullptr;
  std::unique_ptr<fj_gfx::ViewImpl> fImpl;
};
