// SPDX-License-Identifier: GPL-2.0-or-later
// Internal: what the view's source files share: the drawing state, the
// view's private part (its states, cairo surface and recorders), device
// coordinates and the drawing helpers.
//
//   view.cpp          the view: frame, bitmap, drawing state, clipping
//   view_drawing.cpp  lines, shapes, text and bitmaps drawn through cairo
//   view_pixels.cpp   DrawPixels: the pixel resampler
//   view_picture.cpp  recording a picture and playing one back
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/font.h"
#include "platform/picture_recorder.h"
#include "platform/region.h"
#include "platform/support_defs.h"
#include "platform/view.h"

namespace fj_gfx {

constexpr double kCoordLimit = 1.0e6;  // device coordinates are clamped here, well inside cairo's range

inline double clampCoord(double v) {
  if (std::isnan(v)) return 0;
  return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

inline bool finite(BPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool finite(BRect r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// Device rect with exclusive right and bottom.
struct IRect {
  int32 l, t, r, b;
  bool Empty() const { return l >= r || t >= b; }
};

inline IRect intersect(const IRect& a, const IRect& b) {
  return IRect{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

inline std::vector<IRect> intersect(const std::vector<IRect>& a, const std::vector<IRect>& b) {
  std::vector<IRect> out;
  for (const IRect& x : a)
    for (const IRect& y : b) {
      IRect i = intersect(x, y);
      if (!i.Empty()) out.push_back(i);
    }
  return out;
}

inline int32 roundCoord(double v) { return int32(std::floor(clampCoord(v) + 0.5)); }

struct State {
  // Transform: device = base + baseScale * (origin + user * scale).
  double baseX = 0, baseY = 0, baseScale = 1;
  BPoint origin;
  float scale = 1;
  rgb_color high = {0, 0, 0, 255};
  rgb_color low = {255, 255, 255, 255};
  float penSize = 1;
  BPoint pen;
  drawing_mode mode = B_OP_COPY;
  cap_mode cap = B_BUTT_CAP;
  join_mode join = B_MITER_JOIN;
  float miter = B_DEFAULT_MITER_LIMIT;
  source_alpha srcAlpha = B_PIXEL_ALPHA;
  alpha_function alphaFunc = B_ALPHA_OVERLAY;
  BFont font;
  pattern stipple = B_SOLID_HIGH;
  std::vector<IRect> parentClip;     // the clip of the state below
  std::vector<IRect> clip;           // effective clip in device pixels
  std::optional<BRegion> localClip;  // this state's constraint, in its coordinates when set

  double Sx() const { return baseScale * scale; }
  double Ox() const { return baseX + baseScale * origin.x; }
  double Oy() const { return baseY + baseScale * origin.y; }
  double DX(double x) const { return clampCoord(Ox() + Sx() * x); }
  double DY(double y) const { return clampCoord(Oy() + Sx() * y); }
};

struct ViewImpl {
  std::vector<State> states;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int32 surfaceWidth = 0, surfaceHeight = 0;
  std::vector<std::unique_ptr<PictureRecorder>> recorders;
  int32 playDepth = 0;

  State& S() { return states.back(); }
  const State& S() const { return states.back(); }
  PictureRecorder* Rec() { return recorders.empty() ? nullptr : recorders.back().get(); }

  ~ViewImpl() { DropSurface(); }

  void DropSurface() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
  }

  // A context that hit an error stays unusable in cairo; start a fresh one.
  void CheckContext() {
    if (cr && cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(cr);
      cr = cairo_create(surface);
    }
  }

  void RecomputeClip(State& st) {
    if (!st.localClip) {
      st.clip = st.parentClip;
      return;
    }
    std::vector<IRect> local;
    for (int32 i = 0; i < st.localClip->CountRects(); i++) {
      BRect r = st.localClip->RectAt(i);
      IRect d{roundCoord(st.DX(r.left)), roundCoord(st.DY(r.top)), roundCoord(st.DX(double(r.right) + 1)),
              roundCoord(st.DY(double(r.bottom) + 1))};
      if (!d.Empty()) local.push_back(d);
    }
    st.clip = intersect(st.parentClip, local);
  }
};

// Colours of the set and clear bits of a pattern under a drawing mode;
// alpha 0 means "leave the pixel alone".
struct Paint {
  double set[4];
  double clear[4];
  cairo_operator_t op;
};

// The pattern colours and operator of the state's drawing mode.
Paint paintFor(const State& st);

// Prepares the context for one drawing op: clip set, identity matrix, no
// anti-aliasing for geometry. Returns null when nothing can be drawn.
cairo_t* beginDraw(ViewImpl& d);
void endDraw(ViewImpl& d);

enum class Fill { kStroke, kFill, kFillAndOutline };

// Strokes or fills the current path under the state's pen and pattern.
void paintPath(ViewImpl& d, cairo_t* cr, const pattern& pat, Fill how);

bool allFinite(const BPoint* points, int32 count);

}  // namespace fj_gfx
