// SPDX-License-Identifier: GPL-2.0-or-later
// BView: the view itself (frame, the bitmap it draws into, its window), its
// drawing state (colours, pen, modes, scale and origin, font, pushed states)
// and clipping. Drawing is in view_drawing.cpp, DrawPixels in
// view_pixels.cpp, pictures in view_picture.cpp.
#include "platform/view.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "platform/picture.h"
#include "platform/picture_io.h"
#include "platform/region.h"
#include "platform/view_impl.h"

using fj_gfx::IRect;
using fj_gfx::State;
using fj_gfx::ViewImpl;

// ---------------------------------------------------------------- BView

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : fName(name ? name : ""),
      fFrame(frame),
      fResizingMode(resizingMode),
      fFlags(flags),
      fImpl(std::make_unique<ViewImpl>()) {
  // The bottom state is there from the start; AttachToBitmap relies on it through states.front(),
  // and PopState refuses to remove it.
  fImpl->states.emplace_back();
}

BView::~BView() {
  // A view that is still attached takes itself off its bitmap before its members are destroyed.
  if (fBitmap) fBitmap->RemoveChild(this);
}

void BView::Draw(BRect) {}

void BView::Invalidate() {
  // Draw runs at once inside this call, with no queue or merging of requests; a detached view does
  // nothing.
  if (fBitmap) Draw(Bounds());
}

// Coordinates are inclusive: a frame of (10, 20, 109, 69) gives (0, 0, 99, 49), which is 100 by 50
// pixels.
BRect BView::Bounds() const { return BRect(0, 0, fFrame.right - fFrame.left, fFrame.bottom - fFrame.top); }

BWindow* BView::Window() const { return fBitmap ? fBitmap->Window() : nullptr; }

bool BView::LockLooper() {
  BWindow* w = Window();
  // Without a window the result is false, and nothing was locked that UnlockLooper would have to
  // release.
  return w ? w->Lock() : false;
}

void BView::UnlockLooper() {
  if (BWindow* w = Window()) w->Unlock();
}

// Sets up the cairo surface first, then the bottom state's clip, then the pushed states, since
// each step uses the result of the one before. The bitmap must not be null. A bitmap that fails
// the checks below still becomes fBitmap, but gets no new surface.
void BView::AttachToBitmap(BBitmap* bitmap) {
  fBitmap = bitmap;
  ViewImpl& d = *fImpl;
  d.DropSurface();
  State& base = d.states.front();
  double fx = fj_gfx::finite(fFrame) ? fFrame.left : 0, fy = fj_gfx::finite(fFrame) ? fFrame.top : 0;
  base.baseX = fx;
  base.baseY = fy;
  if (bitmap->IsValid() && (bitmap->Flags() & B_BITMAP_ACCEPTS_VIEWS) &&
      (bitmap->ColorSpace() == B_RGB32 || bitmap->ColorSpace() == B_RGBA32)) {
    // RGB24 makes cairo ignore the fourth byte of a pixel, while ARGB32 treats it as alpha with
    // premultiplied colours.
    cairo_format_t format = bitmap->ColorSpace() == B_RGB32 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    // Cairo draws straight into the bitmap's memory without a copy, so the bits must stay valid
    // until the surface is dropped.
    d.surface = cairo_image_surface_create_for_data(static_cast<uint8*>(bitmap->Bits()), format, bitmap->Width(),
                                                    bitmap->Height(), bitmap->BytesPerRow());
    // On failure cairo returns a surface in an error state rather than null, so the status has to
    // be asked.
    if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) {
      d.DropSurface();
    } else {
      d.cr = cairo_create(d.surface);
      d.surfaceWidth = bitmap->Width();
      d.surfaceHeight = bitmap->Height();
    }
  }
  // The outermost clip: the view's frame inside the bitmap.
  IRect frameRect{fj_gfx::roundCoord(fx), fj_gfx::roundCoord(fy),
                  fj_gfx::roundCoord(fx + double(fFrame.right) - fFrame.left + 1),
                  fj_gfx::roundCoord(fy + double(fFrame.bottom) - fFrame.top + 1)};
  IRect bits{0, 0, d.surfaceWidth, d.surfaceHeight};
  // The + 1 above turns the inclusive frame into half-open edges: left 10 and right 109 become 10
  // to 110. On a bitmap 64 pixels wide the result is cut to 10 to 64.
  IRect top = fj_gfx::intersect(frameRect, bits);
  base.parentClip.clear();
  // A view wholly outside the bitmap leaves the list empty instead of holding an empty rectangle.
  if (!top.Empty()) base.parentClip.push_back(top);
  d.RecomputeClip(base);
  // Re-derive the pushed states from the new base.
  for (size_t i = 1; i < d.states.size(); i++) {
    // The order must be bottom up: a state takes its base scale, base offset and parent clip from
    // the one below, which has to be final by then.
    State& prev = d.states[i - 1];
    State& st = d.states[i];
    st.baseScale = prev.Sx();
    st.baseX = prev.Ox();
    st.baseY = prev.Oy();
    st.parentClip = prev.clip;
    d.RecomputeClip(st);
  }
}

void BView::DetachFromBitmap() {
  fImpl->DropSurface();
  // The drawing states are not reset here; the next AttachToBitmap derives their offsets and clips
  // again.
  fImpl->surfaceWidth = fImpl->surfaceHeight = 0;
  fBitmap = nullptr;
}

// --- state ---

#define FJ_RECORD_STATE(op, body)                              \
  if (fj_gfx::PictureRecorder* stateRecorder = fImpl->Rec()) { \
    size_t at = stateRecorder->BeginStateOp(op);               \
    fj_gfx::OpWriter& w = stateRecorder->Writer();             \
    body;                                                      \
    stateRecorder->EndStateOp(at);                             \
  }

void BView::SetHighColor(rgb_color color) {
  // As in the other setters, the live state changes first, and the operation is then written if a
  // picture is being recorded.
  fImpl->S().high = color;
  FJ_RECORD_STATE(B_PIC_SET_FORE_COLOR, w.PutColor(color));
}
rgb_color BView::HighColor() const { return fImpl->S().high; }

void BView::SetLowColor(rgb_color color) {
  fImpl->S().low = color;
  FJ_RECORD_STATE(B_PIC_SET_BACK_COLOR, w.PutColor(color));
}
rgb_color BView::LowColor() const { return fImpl->S().low; }

void BView::SetPenSize(float size) {
  if (!std::isfinite(size)) return;
  // A negative size becomes 0, and the clamped value is what gets recorded, so -3 is stored and
  // written as 0.
  size = size < 0 ? 0 : size;
  fImpl->S().penSize = size;
  FJ_RECORD_STATE(B_PIC_SET_PEN_SIZE, w.Put<float>(size));
}
float BView::PenSize() const { return fImpl->S().penSize; }

void BView::SetDrawingMode(drawing_mode mode) {
  fImpl->S().mode = mode;
  FJ_RECORD_STATE(B_PIC_SET_DRAWING_MODE, w.Put<int16>(mode));
}
drawing_mode BView::DrawingMode() const { return fImpl->S().mode; }

void BView::SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc) {
  fImpl->S().srcAlpha = srcAlpha;
  fImpl->S().alphaFunc = alphaFunc;
  // The source alpha goes before the alpha function; whatever reads the operation has to take them
  // in that order.
  FJ_RECORD_STATE(B_PIC_SET_BLENDING_MODE, w.Put<int16>(srcAlpha); w.Put<int16>(alphaFunc));
}

void BView::SetLineMode(cap_mode cap, join_mode join, float miterLimit) {
  State& st = fImpl->S();
  st.cap = cap;
  st.join = join;
  // A limit below 1 or not finite is replaced by the default, while cap and join still take
  // effect. The record holds the replacement, not the argument.
  st.miter = std::isfinite(miterLimit) && miterLimit >= 1 ? miterLimit : B_DEFAULT_MITER_LIMIT;
  FJ_RECORD_STATE(B_PIC_SET_LINE_MODE, w.Put<int16>(cap); w.Put<int16>(join); w.Put<float>(st.miter));
}
cap_mode BView::LineCapMode() const { return fImpl->S().cap; }
join_mode BView::LineJoinMode() const { return fImpl->S().join; }
float BView::LineMiterLimit() const { return fImpl->S().miter; }

void BView::SetScale(float scale) {
  // A zero, negative or non-finite scale leaves the previous one in force and records nothing.
  if (!std::isfinite(scale) || scale <= 0) return;
  fImpl->S().scale = scale;
  // The clip depends on the scale, so it is recomputed after the new value is stored; SetOrigin
  // does the same.
  fImpl->RecomputeClip(fImpl->S());
  FJ_RECORD_STATE(B_PIC_SET_SCALE, w.Put<float>(scale));
}
float BView::Scale() const { return fImpl->S().scale; }

void BView::SetOrigin(BPoint origin) {
  if (!fj_gfx::finite(origin)) return;
  fImpl->S().origin = origin;
  fImpl->RecomputeClip(fImpl->S());
  FJ_RECORD_STATE(B_PIC_SET_ORIGIN, w.PutPoint(origin));
}
BPoint BView::Origin() const { return fImpl->S().origin; }

void BView::MovePenTo(BPoint point) {
  if (!fj_gfx::finite(point)) return;
  fImpl->S().pen = point;
  fj_gfx::PictureRecorder* rec = fImpl->Rec();
  // The pen has already moved at this point; this merely saves a redundant operation when the
  // recorder already has the pen there.
  if (rec == nullptr || rec->PenRecorded(point)) return;
  rec->SetRecordedPen(point);
  FJ_RECORD_STATE(B_PIC_SET_PEN_LOCATION, w.PutPoint(point));
}

void BView::MovePenBy(float dx, float dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  fImpl->S().pen += BPoint(dx, dy);
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {
    // After a relative move the position noted by MovePenTo no longer holds. Forgetting it keeps a
    // later MovePenTo from being skipped as already recorded.
    rec->ForgetPen();
    size_t at = rec->BeginDrawOp(B_PIC_MOVE_PEN_BY);
    rec->Writer().PutPoint(BPoint(dx, dy));
    rec->EndDrawOp(at);
  }
}
BPoint BView::PenLocation() const { return fImpl->S().pen; }

void BView::SetFont(const BFont* font, uint32 mask) {
  if (font == nullptr) return;
  BFont& f = fImpl->S().font;
  // The mask chooses which attributes are taken from the given font; the others keep their values
  // in the current state.
  if (mask & B_FONT_FAMILY_AND_STYLE) f.SetFamilyAndStyle(font->Family(), font->Style());
  if (mask & B_FONT_SIZE) f.SetSize(font->Size());
  if (mask & B_FONT_SHEAR) f.SetShear(font->Shear());
  if (mask & B_FONT_ROTATION) f.SetRotation(font->Rotation());
  if (mask & B_FONT_SPACING) f.SetSpacing(font->Spacing());
  if (mask & B_FONT_ENCODING) f.SetEncoding(font->Encoding());
  if (mask & B_FONT_FACE) f.SetFace(font->Face());
  if (mask & B_FONT_FLAGS) f.SetFlags(font->Flags());
  // This has to come after SetFace, which could otherwise override the style chosen above.
  if (mask & B_FONT_FAMILY_AND_STYLE) f.SetFamilyAndStyle(nullptr, font->Style());  // style wins over face
  fj_gfx::PictureRecorder* rec = fImpl->Rec();
  if (rec == nullptr) return;
  fj_gfx::OpWriter& w = rec->Writer();
  // Strings are written with a closing zero byte, so "Bold" takes five bytes.
  auto name = [&](int16 op, const char* text) {
    size_t at = rec->BeginFontOp(op);
    w.PutBytes(text, std::strlen(text));
    w.Put<uint8>(0);
    rec->EndFontOp(at);
  };
  auto i32 = [&](int16 op, int32 v) {
    size_t at = rec->BeginFontOp(op);
    w.Put<int32>(v);
    rec->EndFontOp(at);
  };
  auto f32 = [&](int16 op, float v) {
    size_t at = rec->BeginFontOp(op);
    w.Put<float>(v);
    rec->EndFontOp(at);
  };
  if (mask & B_FONT_FAMILY_AND_STYLE) {
    // Values are read back from the state's font, not the caller's, so the record shows what was
    // actually set.
    name(B_PIC_SET_FONT_FAMILY, f.Family());
    name(B_PIC_SET_FONT_STYLE, f.Style());
  }
  if (mask & B_FONT_SIZE) f32(B_PIC_SET_FONT_SIZE, f.Size());
  if (mask & B_FONT_SHEAR) f32(B_PIC_SET_FONT_SHEAR, f.Shear());
  if (mask & B_FONT_ROTATION) f32(B_PIC_SET_FONT_ROTATE, f.Rotation());
  if (mask & B_FONT_SPACING) i32(B_PIC_SET_FONT_SPACING, f.Spacing());
  if (mask & B_FONT_ENCODING) i32(B_PIC_SET_FONT_ENCODING, f.Encoding());
  // Face is left out when family and style are recorded, matching the live rule above that style
  // wins.
  if ((mask & B_FONT_FACE) && !(mask & B_FONT_FAMILY_AND_STYLE)) i32(B_PIC_SET_FONT_FACE, f.Face());
  if (mask & B_FONT_FLAGS) i32(B_PIC_SET_FONT_FLAGS, int32(f.Flags()));
}

void BView::GetFont(BFont* font) const {
  if (font) *font = fImpl->S().font;
}

void BView::SetFontSize(float size) {
  BFont f = fImpl->S().font;
  f.SetSize(size);
  // Going through SetFont with a size-only mask gets the change recorded and leaves the other
  // attributes alone.
  SetFont(&f, B_FONT_SIZE);
}

float BView::StringWidth(const char* string) const { return fImpl->S().font.StringWidth(string); }
float BView::StringWidth(const char* string, int32 length) const { return fImpl->S().font.StringWidth(string, length); }
void BView::GetFontHeight(font_height* height) const { fImpl->S().font.GetHeight(height); }

void BView::SetStipplePattern(const pattern& p) {
  fImpl->S().stipple = p;
  FJ_RECORD_STATE(B_PIC_SET_STIPPLE_PATTERN, w.PutBytes(p.data, 8));
}
pattern BView::StipplePattern() const { return fImpl->S().stipple; }

void BView::PushState() {
  ViewImpl& d = *fImpl;
  // The copy carries over colours, pen, modes and font; the lines below change just the coordinate
  // and clipping parts.
  State next = d.S();
  // The effective transform moves into the base and the state's own returns to neutral. An
  // effective scale of 2 becomes baseScale 2 with scale 1, so later SetScale and SetOrigin calls
  // work relative to the pushed state.
  next.baseScale = d.S().Sx();
  next.baseX = d.S().Ox();
  next.baseY = d.S().Oy();
  next.origin = BPoint();
  next.scale = 1;
  // The current clip becomes the outer limit of the new state. The copied clip already equals it
  // and the local region is gone, so no recompute is needed.
  next.parentClip = d.S().clip;
  next.localClip.reset();
  d.states.push_back(std::move(next));
  FJ_RECORD_STATE(B_PIC_PUSH_STATE, (void)w);
}

void BView::PopState() {
  // An unmatched pop is ignored and not recorded, which keeps the bottom state in place.
  if (fImpl->states.size() <= 1) return;
  fImpl->states.pop_back();
  FJ_RECORD_STATE(B_PIC_POP_STATE, (void)w);
}

void BView::ConstrainClippingRegion(BRegion* region) {
  State& st = fImpl->S();
  // Null lifts the state's own limit, whereas an empty region is stored as a limit. A new region
  // replaces the previous one instead of being intersected with it.
  if (region == nullptr) st.localClip.reset();
  else st.localClip = *region;
  fImpl->RecomputeClip(st);
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {
    if (region == nullptr) {
      size_t at = rec->BeginStateOp(B_PIC_CLEAR_CLIPPING_RECTS);
      rec->EndStateOp(at);
    } else {
      size_t at = rec->BeginStateOp(B_PIC_SET_CLIPPING_RECTS);
      // The count goes ahead of the rectangles, so a reader knows how many follow.
      rec->Writer().Put<uint32>(uint32(region->CountRects()));
      for (int32 i = 0; i < region->CountRects(); i++) rec->Writer().PutRect(region->RectAt(i));
      rec->EndStateOp(at);
    }
  }
}

void BView::GetClippingRegion(BRegion* region) const {
  if (region == nullptr) return;
  region->MakeEmpty();
  // Clip rectangles are half-open and BRect is inclusive, hence the - 1: edges 10 and 110 become
  // 10 and 109.
  for (const IRect& r : fImpl->S().clip) region->Include(BRect(float(r.l), float(r.t), float(r.r - 1), float(r.b - 1)));
}

void BView::Sync() {
  // Flushing completes cairo's pending drawing, so that the bitmap's memory can then be read
  // directly.
  if (fImpl->surface) cairo_surface_flush(fImpl->surface);
}
