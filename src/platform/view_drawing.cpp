// SPDX-License-Identifier: GPL-2.0-or-later
// BView's drawing through cairo: lines, rectangles, round rectangles,
// ellipses and arcs, polygons and Bézier curves, text, and bitmaps (which
// DrawPixels draws); while a picture is recorded each call is written to it
// instead.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/color_map.h"
#include "platform/font_pango.h"
#include "platform/picture.h"
#include "platform/picture_io.h"
#include "platform/region.h"
#include "platform/view.h"
#include "platform/view_impl.h"

namespace fj_gfx {

namespace {

// Alpha is left out of the comparison, so the magic colour counts as transparent whatever its
// alpha byte holds. paintFor asks this in B_OP_OVER alone, where a match turns the set bits
// invisible.
bool isTransparentMagic(rgb_color c) {
  return c.red == B_TRANSPARENT_COLOR.red && c.green == B_TRANSPARENT_COLOR.green && c.blue == B_TRANSPARENT_COLOR.blue;
}

void rgba(double* out, rgb_color c, double alpha) {
  out[0] = c.red / 255.0;
  out[1] = c.green / 255.0;
  out[2] = c.blue / 255.0;
  out[3] = alpha;
}

}  // namespace

// Turns a drawing mode into a cairo operator and two colours: set for pattern bits that are 1,
// clear for bits that are 0. An alpha of 0 means those bits leave the destination as it is, which
// setSource uses to skip work. Outside B_OP_ALPHA the alpha stored in the colours is ignored.
Paint paintFor(const State& st) {
  Paint p;
  p.op = CAIRO_OPERATOR_OVER;
  rgb_color white = {255, 255, 255, 255};
  switch (st.mode) {
    case B_OP_OVER:
      rgba(p.set, st.high, isTransparentMagic(st.high) ? 0.0 : 1.0);
      rgba(p.clear, st.low, 0.0);
      break;
    // Set bits paint the low colour, so erasing restores the background colour, while clear bits
    // leave the pixels alone.
    case B_OP_ERASE:
      rgba(p.set, st.low, 1.0);
      rgba(p.clear, st.low, 0.0);
      break;
    case B_OP_INVERT:
      // The difference from white is the inverse: a channel of 200 becomes |200 - 255| = 55, and
      // drawing the same shape again gives 200 back.
      p.op = CAIRO_OPERATOR_DIFFERENCE;
      rgba(p.set, white, 1.0);
      rgba(p.clear, white, 0.0);
      break;
    case B_OP_ADD:
      p.op = CAIRO_OPERATOR_ADD;
      rgba(p.set, st.high, 1.0);
      rgba(p.clear, st.low, 1.0);
      break;
    case B_OP_SUBTRACT:  // closest cairo operator: |dst - src|
      p.op = CAIRO_OPERATOR_DIFFERENCE;
      rgba(p.set, st.high, 1.0);
      rgba(p.clear, st.low, 1.0);
      break;
    case B_OP_BLEND:
      // Half of the source over half of the destination averages them: 100 drawn over 200 gives
      // 150.
      rgba(p.set, st.high, 0.5);
      rgba(p.clear, st.low, 0.5);
      break;
    case B_OP_MIN:
      p.op = CAIRO_OPERATOR_DARKEN;
      rgba(p.set, st.high, 1.0);
      rgba(p.clear, st.low, 1.0);
      break;
    case B_OP_MAX:
      p.op = CAIRO_OPERATOR_LIGHTEN;
      rgba(p.set, st.high, 1.0);
      rgba(p.clear, st.low, 1.0);
      break;
    case B_OP_ALPHA:
      rgba(p.set, st.high, st.high.alpha / 255.0);
      rgba(p.clear, st.low, st.low.alpha / 255.0);
      break;
    case B_OP_COPY:
    case B_OP_SELECT:
    default:
      rgba(p.set, st.high, 1.0);
      rgba(p.clear, st.low, 1.0);
      break;
  }
  return p;
}

namespace {

// Packs a colour as a CAIRO_FORMAT_ARGB32 pixel, which cairo expects with the colour channels
// already multiplied by alpha. Full red at alpha 0.5 rounds 127.5 up to 128 in both channels and
// gives 0x80800000.
uint32 premultiplied(const double* c) {
  double a = c[3];
  auto ch = [a](double v) { return uint32(std::lround(v * a * 255.0)); };
  return (uint32(std::lround(a * 255.0)) << 24) | (ch(c[0]) << 16) | (ch(c[1]) << 8) | ch(c[2]);
}

// Sets the source for a fill with pattern pat; false when nothing would be painted.
bool setSource(cairo_t* cr, const State& st, const pattern& pat) {
  // The operator is set even when the result is false; that does no lasting harm because beginDraw
  // saved the cairo state and endDraw restores it.
  Paint p = paintFor(st);
  cairo_set_operator(cr, p.op);
  if (pat == B_SOLID_HIGH || pat == B_SOLID_LOW) {
    const double* c = pat == B_SOLID_HIGH ? p.set : p.clear;
    // With an invisible colour the caller can stop here. B_SOLID_LOW in B_OP_OVER ends this way,
    // as its clear colour has alpha 0.
    if (c[3] <= 0.0) return false;
    cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
    return true;
  }
  // A mixed pattern is skipped only when both colours are invisible; if one of them shows, the
  // tile is still needed.
  if (p.set[3] <= 0.0 && p.clear[3] <= 0.0) return false;
  // The pattern becomes an 8 x 8 image repeated over the fill. beginDraw has set the identity
  // matrix, so one pattern bit is one device pixel at every view scale.
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  uint8* data = cairo_image_surface_get_data(tile);
  int stride = cairo_image_surface_get_stride(tile);
  uint32 setPixel = premultiplied(p.set), clearPixel = premultiplied(p.clear);
  for (int y = 0; y < 8; y++) {
    // Rows are found through the stride cairo reports, not through an assumed width of 32 bytes.
    uint32* row = reinterpret_cast<uint32*>(data + ptrdiff_t(y) * stride);
    // Bit 7 is the leftmost pixel: a row of 0xAA gives set at x = 0, clear at x = 1, and so on.
    for (int x = 0; x < 8; x++) row[x] = ((pat.data[y] >> (7 - x)) & 1) ? setPixel : clearPixel;
  }
  // The pixels were written behind cairo's back, so it must be told before it uses the surface.
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* source = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(source, CAIRO_EXTEND_REPEAT);
  // Nearest sampling keeps the tile's pixels from being blended with their neighbours.
  cairo_pattern_set_filter(source, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, source);
  // The context holds its own reference to the pattern, and the pattern one to the tile, so both
  // local references are dropped here without ending their use as the source.
  cairo_pattern_destroy(source);
  cairo_surface_destroy(tile);
  return true;
}

cairo_line_cap_t capFor(cap_mode c) {
  switch (c) {
    case B_ROUND_CAP: return CAIRO_LINE_CAP_ROUND;
    case B_SQUARE_CAP: return CAIRO_LINE_CAP_SQUARE;
    default: return CAIRO_LINE_CAP_BUTT;
  }
}

// B_BUTT_JOIN and B_SQUARE_JOIN have no cairo counterpart and fall to the miter join, along with
// B_MITER_JOIN.
cairo_line_join_t joinFor(join_mode j) {
  switch (j) {
    case B_ROUND_JOIN: return CAIRO_LINE_JOIN_ROUND;
    case B_BEVEL_JOIN: return CAIRO_LINE_JOIN_BEVEL;
    default: return CAIRO_LINE_JOIN_MITER;
  }
}

// Adds a closed round rectangle, in device pixels, to the current path. The four corners are
// quarter arcs taken clockwise on screen from the top right; cairo joins the end of one arc to the
// start of the next with a straight line, which makes the sides.
void addRoundRectPath(cairo_t* cr, double x0, double y0, double x1, double y1, double rx, double ry) {
  // A radius can reach at most half the side, or opposite corners would overlap: a radius of 8 on
  // a side of 10 becomes 5.
  rx = std::min(std::fabs(rx), (x1 - x0) / 2);
  ry = std::min(std::fabs(ry), (y1 - y0) / 2);
  // Tiny radii give a plain rectangle, since scaling by nearly zero would make the matrix
  // singular. Written as a negated test, it also catches NaN.
  if (!(rx >= 1e-3 && ry >= 1e-3)) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    return;
  }
  // Without a new sub-path the first arc would be joined by a line to whatever point was current
  // before.
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0, double a1) {
    // Each corner is a unit circle stretched to rx by ry. The matrix is restored at once, while
    // the path stays, so a later stroke gets an even pen width instead of a stretched one.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
  };
  corner(x1 - rx, y0 + ry, -M_PI / 2, 0);
  corner(x1 - rx, y1 - ry, 0, M_PI / 2);
  corner(x0 + rx, y1 - ry, M_PI / 2, M_PI);
  corner(x0 + rx, y0 + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Elliptic arc in device space; angles in degrees counter-clockwise, y down.
void addArcPath(cairo_t* cr, double cx, double cy, double rx, double ry, double start, double span) {
  // A zero radius would make the scale below singular and put the cairo context into an error
  // state that stops all later drawing.
  if (rx <= 0 || ry <= 0) return;
  // cairo steps round an arc from its start angle: at a huge angle from a
  // damaged picture (1e25 degrees) the steps are lost in rounding and it
  // never ends. Past a full turn an arc draws the same as one turn.
  start = std::fmod(start, 360.0);
  span = std::clamp(span, -360.0, 360.0);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // Cairo's angles grow clockwise when y points down, so both are negated. A start of 0 and a span
  // of 90 become 0 and -pi/2, running from the right end to the top.
  double a0 = -start * M_PI / 180.0, a1 = -(start + span) * M_PI / 180.0;
  // The direction must follow the sign of the span: cairo_arc would otherwise add full turns to
  // the end angle and draw the rest of the ellipse instead.
  if (span >= 0) cairo_arc_negative(cr, 0, 0, 1, a0, a1);
  else cairo_arc(cr, 0, 0, 1, a0, a1);
  cairo_restore(cr);
}

}  // namespace
}  // namespace fj_gfx

using fj_gfx::IRect;
using fj_gfx::State;
using fj_gfx::ViewImpl;

// --- drawing ---

namespace fj_gfx {

// Opens a drawing step: saves the cairo state, switches to device coordinates and clips to the
// current state's clip. A null result means there is nothing to draw and nothing was saved, so the
// caller must return without endDraw; after any other result endDraw must follow.
cairo_t* beginDraw(ViewImpl& d) {
  if (d.cr == nullptr) return nullptr;
  d.CheckContext();
  const State& st = d.S();
  if (st.clip.empty()) return nullptr;
  cairo_t* cr = d.cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // The current path is not part of what cairo saves, so leftovers must be dropped before the clip
  // rectangles are added.
  cairo_new_path(cr);
  for (const IRect& r : st.clip) cairo_rectangle(cr, r.l, r.t, r.r - r.l, r.b - r.t);
  // The winding rule makes the clip the union of the rectangles; with the even-odd rule an overlap
  // would become a hole.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  // Line art is drawn in whole pixels without grey edges. DrawString replaces this setting for
  // text that may be smoothed.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

// Closes what beginDraw opened. The path is cleared by hand because cairo_restore leaves it in
// place, and the flush completes pending drawing so that the surface's pixels can be read
// directly.
void endDraw(ViewImpl& d) {
  cairo_new_path(d.cr);
  cairo_restore(d.cr);
  cairo_surface_flush(d.surface);
}

static void setStroke(cairo_t* cr, const State& st) {
  double width = double(st.penSize) * st.Sx();
  // Widths are in device pixels and at least 1, so a pen of size 0, or of size 1 at scale 0.5,
  // still leaves a mark. A pen of size 1 at scale 300/72 is about 4.17 pixels wide.
  cairo_set_line_width(cr, width < 1.0 ? 1.0 : std::min(width, kCoordLimit));
  cairo_set_line_cap(cr, capFor(st.cap));
  cairo_set_line_join(cr, joinFor(st.join));
  cairo_set_miter_limit(cr, st.miter);
}

// Paints the path built since beginDraw, in device coordinates. When setSource reports nothing to
// paint the path is simply left behind, and endDraw discards it.
void paintPath(ViewImpl& d, cairo_t* cr, const pattern& pat, Fill how) {
  const State& st = d.S();
  if (!setSource(cr, st, pat)) return;
  if (how == Fill::kStroke) {
    setStroke(cr, st);
    cairo_stroke(cr);
  } else if (how == Fill::kFill) {
    cairo_fill(cr);
  } else {
    // Shapes through pixel centres cover their outline pixels too.
    cairo_fill_preserve(cr);
    // The outline is one view unit wide whatever the pen size. A polygon from 0 to 9 has its path
    // at 0.5 to 9.5; half a unit on each side brings the covered area to 0 to 10.
    double width = st.Sx();
    cairo_set_line_width(cr, width < 1.0 ? 1.0 : std::min(width, kCoordLimit));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_stroke(cr);
  }
}

}  // namespace fj_gfx

// Writes one operation and returns from the calling method, so anything that must happen while
// recording as well has to stand before it. The body writes the operands in view coordinates,
// untransformed. A comma in the body outside parentheses would split the macro's arguments.
#define FJ_RECORD_DRAW(op, body)                     \
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) { \
    size_t at = rec->BeginDrawOp(op);                \
    fj_gfx::OpWriter& w = rec->Writer();             \
    body;                                            \
    rec->EndDrawOp(at);                              \
    return;                                          \
  }

// Drawing with a pattern other than the recorded stipple records the pattern first.
#define FJ_RECORD_PATTERN(p) \
  if (fImpl->Rec() && fImpl->S().stipple != (p)) SetStipplePattern(p);

void BView::StrokeLine(BPoint end, const pattern& p) { StrokeLine(PenLocation(), end, p); }

void BView::StrokeLine(BPoint start, BPoint end, const pattern& p) {
  if (!fj_gfx::finite(start) || !fj_gfx::finite(end)) return;
  FJ_RECORD_PATTERN(p);
  // The pen moves before the recording branch returns, so PenLocation gives the same answer
  // whether the line is drawn or recorded.
  fImpl->S().pen = end;
  // The recorder must not rely on a pen position it wrote earlier, since the line has just moved
  // the pen.
  if (fImpl->Rec()) fImpl->Rec()->ForgetPen();
  FJ_RECORD_DRAW(B_PIC_STROKE_LINE, w.PutPoint(start); w.PutPoint(end));
  ViewImpl& d = *fImpl;
  cairo_t* cr = fj_gfx::beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  double x0 = double(start.x) + 0.5, y0 = double(start.y) + 0.5, x1 = double(end.x) + 0.5, y1 = double(end.y) + 0.5;
  if (st.cap == B_BUTT_CAP) {
    // Both end pixels belong to the line: extend by half a pixel each way.
    double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    // A line from (0, 0) to (9, 0) runs from 0.5 to 9.5 and is lengthened to 0 to 10, which covers
    // ten pixels.
    if (len > 0) {
      dx = dx / len * 0.5;
      dy = dy / len * 0.5;
      x0 -= dx;
      y0 -= dy;
      x1 += dx;
      y1 += dy;
    } else {
      // A line of no length has no direction, so it is given a horizontal one: a point at x = 5
      // becomes a stroke from 5 to 6.
      x0 -= 0.5;
      x1 += 0.5;
    }
  }
  cairo_move_to(cr, st.DX(x0), st.DY(y0));
  cairo_line_to(cr, st.DX(x1), st.DY(y1));
  fj_gfx::paintPath(d, cr, p, fj_gfx::Fill::kStroke);
  fj_gfx::endDraw(d);
}

void BView::StrokeRect(BRect rect, const pattern& p) {
  if (!fj_gfx::finite(rect) || !rect.IsValid()) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_STROKE_RECT, w.PutRect(rect));
  ViewImpl& d = *fImpl;
  cairo_t* cr = fj_gfx::beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  // The half is added before the transform, so it grows with the scale and the stroke stays
  // centred on the scaled pixel.
  double x0 = st.DX(rect.left + 0.5), y0 = st.DY(rect.top + 0.5);
  double x1 = st.DX(rect.right + 0.5), y1 = st.DY(rect.bottom + 0.5);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  fj_gfx::paintPath(d, cr, p, fj_gfx::Fill::kStroke);
  fj_gfx::endDraw(d);
}

void BView::FillRect(BRect rect, const pattern& p) {
  if (!fj_gfx::finite(rect) || !rect.IsValid()) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_FILL_RECT, w.PutRect(rect));
  ViewImpl& d = *fImpl;
  cairo_t* cr = fj_gfx::beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  double x0 = st.DX(rect.left), y0 = st.DY(rect.top);
  // The inclusive right and bottom edges move out by one unit before scaling, so rects 0 to 9 and
  // 10 to 19 share the edge at 10 with no gap or overlap. Adding in double keeps the 1 from being
  // lost in large float coordinates.
  double x1 = st.DX(double(rect.right) + 1), y1 = st.DY(double(rect.bottom) + 1);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  fj_gfx::paintPath(d, cr, p, fj_gfx::Fill::kFill);
  fj_gfx::endDraw(d);
}

// Goes through FillRect for each rectangle, so a recording receives separate rectangle operations
// rather than one for the region.
void BView::FillRegion(BRegion* region, const pattern& p) {
  if (region == nullptr) return;
  for (int32 i = 0; i < region->CountRects(); i++) FillRect(region->RectAt(i), p);
}

void BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p) {
  if (!fj_gfx::finite(rect) || !rect.IsValid() || !std::isfinite(xRadius) || !std::isfinite(yRadius)) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_STROKE_ROUND_RECT, w.PutRect(rect); w.PutPoint(BPoint(xRadius, yRadius)));
  ViewImpl& d = *fImpl;
  cairo_t* cr = fj_gfx::beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  double s = st.Sx();
  fj_gfx::addRoundRectPath(cr, st.DX(rect.left + 0.5), st.DY(rect.top + 0.5), st.DX(rect.right + 0.5),
                           st.DY(rect.bottom + 0.5), xRadius * s, yRadius * s);
  fj_gfx::paintPath(d, cr, p, fj_gfx::Fill::kStroke);
  fj_gfx::endDraw(d);
}

void BView::FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p) {
  if (!fj_gfx::finite(rect) || !rect.IsValid() || !std::isfinite(xRadius) || !std::isfinite(yRadius)) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_FILL_ROUND_RECT, w.PutRect(rect); w.PutPoint(BPoint(xRadius, yRadius)));
  ViewImpl& d = *fImpl;
  cairo_t* cr = fj_gfx::beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  double s = st.Sx();
  // The filled edge lies half a unit outside the line StrokeRoundRect follows. Adding 0.5 to the
  // radii keeps both corners on the same centre, left + 0.5 + xRadius.
  fj_gfx::addRoundRectPath(cr, st.DX(rect.left), st.DY(rect.top), st.DX(double(rect.right) + 1),
                           st.DY(double(rect.bottom) + 1), (xRadius + 0.5) * s, (yRadius + 0.5) * s);
  fj_gfx::paintPath(d, cr, p, fj_gfx::Fill::kFill);
  fj_gfx::endDraw(d);
}

namespace fj_gfx {
// Draws the elliptic arc of the bounding area [l, r+1) x [t, b+1).
static void drawArc(ViewImpl& d, BRect rect, double start, double span, bool fill, bool full, const pattern& p) {
  cairo_t* cr = beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  // The rect is inclusive: 0 to 9 gives a radius of 5 and a centre at 5, in view units.
  double rx = (double(rect.right) - rect.left + 1) / 2, ry = (double(rect.bottom) - rect.top + 1) / 2;
  double cx = st.DX(rect.left + rx), cy = st.DY(rect.top + ry);
  double s = st.Sx();
  // cairo lays a curve out in segments as fine as its radius demands: a
  // radius from a damaged picture (1e29) would take gigabytes. Like the
  // centre, it stays within the coordinate range.
  rx = std::min(rx, fj_gfx::kCoordLimit / s);
  ry = std::min(ry, fj_gfx::kCoordLimit / s);
  if (fill) {
    // Starting at the centre turns the arc into a pie slice; for a full ellipse that would add a
    // needless spoke.
    if (!full) cairo_move_to(cr, cx, cy);
    addArcPath(cr, cx, cy, rx * s, ry * s, full ? 0 : start, full ? 360 : span);
    cairo_close_path(cr);
    paintPath(d, cr, p, Fill::kFill);
  } else {
    // The pen runs half a pixel inside the bounding area.
    addArcPath(cr, cx, cy, std::max(rx - 0.5, 0.01) * s, std::max(ry - 0.5, 0.01) * s, full ? 0 : start,
               full ? 360 : span);
    // Only a full ellipse is closed. An arc stays open, so its ends get the line caps and no chord
    // is drawn.
    if (full) cairo_close_path(cr);
    paintPath(d, cr, p, Fill::kStroke);
  }
  endDraw(d);
}
}  // namespace fj_gfx

void BView::StrokeEllipse(BRect rect, const pattern& p) {
  if (!fj_gfx::finite(rect) || !rect.IsValid()) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_STROKE_ELLIPSE, w.PutRect(rect));
  fj_gfx::drawArc(*fImpl, rect, 0, 360, false, true, p);
}

// The radii are measured from the centre pixel: centre 10 and radius 5 give the rect 5 to 15,
// eleven pixels wide. A radius that is not finite is caught by the check in the rect form.
void BView::StrokeEllipse(BPoint c, float xRadius, float yRadius, const pattern& p) {
  StrokeEllipse(BRect(c.x - xRadius, c.y - yRadius, c.x + xRadius, c.y + yRadius), p);
}

void BView::FillEllipse(BRect rect, const pattern& p) {
  if (!fj_gfx::finite(rect) || !rect.IsValid()) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_FILL_ELLIPSE, w.PutRect(rect));
  fj_gfx::drawArc(*fImpl, rect, 0, 360, true, true, p);
}

void BView::FillEllipse(BPoint c, float xRadius, float yRadius, const pattern& p) {
  FillEllipse(BRect(c.x - xRadius, c.y - yRadius, c.x + xRadius, c.y + yRadius), p);
}

// The centre form does the checking and recording for both forms. Negative radii are refused here,
// before they could be recorded or turn the bounding rect inside out.
void BView::StrokeArc(BPoint c, float xRadius, float yRadius, float startAngle, float arcAngle, const pattern& p) {
  if (!fj_gfx::finite(c) || !std::isfinite(xRadius) || !std::isfinite(yRadius) || !std::isfinite(startAngle) ||
      !std::isfinite(arcAngle) || xRadius < 0 || yRadius < 0)
    return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_STROKE_ARC, w.PutPoint(c); w.PutPoint(BPoint(xRadius, yRadius)); w.Put<float>(startAngle);
                 w.Put<float>(arcAngle));
  fj_gfx::drawArc(*fImpl, BRect(c.x - xRadius, c.y - yRadius, c.x + xRadius, c.y + yRadius), startAngle, arcAngle,
                  false, false, p);
}

void BView::StrokeArc(BRect r, float startAngle, float arcAngle, const pattern& p) {
  float rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
  StrokeArc(BPoint(r.left + rx, r.top + ry), rx, ry, startAngle, arcAngle, p);
}

void BView::FillArc(BPoint c, float xRadius, float yRadius, float startAngle, float arcAngle, const pattern& p) {
  if (!fj_gfx::finite(c) || !std::isfinite(xRadius) || !std::isfinite(yRadius) || !std::isfinite(startAngle) ||
      !std::isfinite(arcAngle) || xRadius < 0 || yRadius < 0)
    return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_FILL_ARC, w.PutPoint(c); w.PutPoint(BPoint(xRadius, yRadius)); w.Put<float>(startAngle);
                 w.Put<float>(arcAngle));
  fj_gfx::drawArc(*fImpl, BRect(c.x - xRadius, c.y - yRadius, c.x + xRadius, c.y + yRadius), startAngle, arcAngle, true,
                  false, p);
}

void BView::FillArc(BRect r, float startAngle, float arcAngle, const pattern& p) {
  float rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
  FillArc(BPoint(r.left + rx, r.top + ry), rx, ry, startAngle, arcAngle, p);
}

namespace fj_gfx {
// Returns true for a count of zero or less, so callers with a variable count test it separately.
// One bad point makes them drop the whole shape.
bool allFinite(const BPoint* points, int32 count) {
  for (int32 i = 0; i < count; i++)
    if (!finite(points[i])) return false;
  return true;
}

// Half a pixel along the direction from a to b (zero when they coincide):
// open strokes with butt caps are lengthened by it, so that their end
// pixels belong to them as on the platform.
static BPoint halfStep(BPoint a, BPoint b) {
  double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::hypot(dx, dy);
  if (len == 0) return BPoint();
  return BPoint(float(dx / len * 0.5), float(dy / len * 0.5));
}

static void drawPolyline(ViewImpl& d, const BPoint* points, int32 count, bool closed, Fill how, const pattern& p) {
  cairo_t* cr = beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  // Round and square caps already reach past the end points, and a closed outline has no ends, so
  // only open butt strokes are lengthened.
  bool extend = how == Fill::kStroke && !closed && st.cap == B_BUTT_CAP && count >= 2;
  // The arguments run from the neighbour to the end point, so the step points outward. The end of
  // a line from (0, 0) to (3, 4) moves by (0.3, 0.4).
  BPoint head = extend ? halfStep(points[1], points[0]) : BPoint();
  BPoint tail = extend ? halfStep(points[count - 2], points[count - 1]) : BPoint();
  for (int32 i = 0; i < count; i++) {
    BPoint pt = points[i];
    if (i == 0) pt += head;
    if (i == count - 1) pt += tail;
    double x = st.DX(double(pt.x) + 0.5), y = st.DY(double(pt.y) + 0.5);
    if (i == 0) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
  }
  if (closed) cairo_close_path(cr);
  paintPath(d, cr, p, how);
  endDraw(d);
}

static void drawBezier(ViewImpl& d, const BPoint* pt, Fill how, const pattern& p) {
  cairo_t* cr = beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  auto X = [&](BPoint q) { return st.DX(double(q.x) + 0.5); };
  auto Y = [&](BPoint q) { return st.DY(double(q.y) + 0.5); };
  bool extend = how == Fill::kStroke && st.cap == B_BUTT_CAP;
  BPoint start = pt[0], end = pt[3];
  if (extend) {
    // The curve leaves its start towards the first point that differs from it. When control 1 lies
    // on the start, control 2 gives the direction, then the end point; if all coincide, halfStep
    // returns zero.
    BPoint into = pt[1] != pt[0] ? pt[1] : (pt[2] != pt[0] ? pt[2] : pt[3]);
    BPoint outOf = pt[2] != pt[3] ? pt[2] : (pt[1] != pt[3] ? pt[1] : pt[0]);
    start += halfStep(into, pt[0]);
    end += halfStep(outOf, pt[3]);
  }
  cairo_move_to(cr, X(start), Y(start));
  // The extension is a separate straight piece before the curve, and another follows it, so the
  // curve keeps its recorded shape.
  if (extend) cairo_line_to(cr, X(pt[0]), Y(pt[0]));
  cairo_curve_to(cr, X(pt[1]), Y(pt[1]), X(pt[2]), Y(pt[2]), X(pt[3]), Y(pt[3]));
  if (extend) cairo_line_to(cr, X(end), Y(end));
  if (how != Fill::kStroke) cairo_close_path(cr);
  paintPath(d, cr, p, how);
  endDraw(d);
}
}  // namespace fj_gfx

void BView::StrokePolygon(const BPoint* points, int32 count, bool closed, const pattern& p) {
  if (points == nullptr || count <= 0 || !fj_gfx::allFinite(points, count)) return;
  FJ_RECORD_PATTERN(p);
  // The operands are the count, that many points and a closed byte; FillPolygon writes no such
  // byte, as a fill is always closed.
  FJ_RECORD_DRAW(B_PIC_STROKE_POLYGON, w.Put<int32>(count); for (int32 i = 0; i < count; i++) w.PutPoint(points[i]);
                 w.Put<uint8>(closed ? 1 : 0));
  fj_gfx::drawPolyline(*fImpl, points, count, closed, fj_gfx::Fill::kStroke, p);
}

void BView::FillPolygon(const BPoint* points, int32 count, const pattern& p) {
  if (points == nullptr || count <= 0 || !fj_gfx::allFinite(points, count)) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_FILL_POLYGON, w.Put<int32>(count); for (int32 i = 0; i < count; i++) w.PutPoint(points[i]));
  fj_gfx::drawPolyline(*fImpl, points, count, true, fj_gfx::Fill::kFillAndOutline, p);
}

void BView::StrokeBezier(const BPoint* points, const pattern& p) {
  if (points == nullptr || !fj_gfx::allFinite(points, 4)) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_STROKE_BEZIER, for (int i = 0; i < 4; i++) w.PutPoint(points[i]));
  fj_gfx::drawBezier(*fImpl, points, fj_gfx::Fill::kStroke, p);
}

void BView::FillBezier(const BPoint* points, const pattern& p) {
  if (points == nullptr || !fj_gfx::allFinite(points, 4)) return;
  FJ_RECORD_PATTERN(p);
  FJ_RECORD_DRAW(B_PIC_FILL_BEZIER, for (int i = 0; i < 4; i++) w.PutPoint(points[i]));
  fj_gfx::drawBezier(*fImpl, points, fj_gfx::Fill::kFillAndOutline, p);
}

void BView::DrawString(const char* string, escapement_delta* delta) {
  if (string) DrawString(string, int32(std::strlen(string)), delta);
}

// The pen moves even when the string is null or empty.
void BView::DrawString(const char* string, BPoint location, escapement_delta* delta) {
  MovePenTo(location);
  DrawString(string, delta);
}

void BView::DrawString(const char* string, int32 length, escapement_delta* delta) {
  if (string == nullptr || length <= 0) return;
  // The length is only an upper limit in bytes: "abc" with length 10 gives 3.
  size_t n = strnlen(string, size_t(length));
  float space = delta && std::isfinite(delta->space) ? delta->space : 0;
  float nonspace = delta && std::isfinite(delta->nonspace) ? delta->nonspace : 0;
  ViewImpl& d = *fImpl;
  // Unlike the other drawing calls, this one goes on after recording: the text must still be
  // measured so that the pen advances. The original bytes are recorded, before the conversion to
  // UTF-8.
  if (fj_gfx::PictureRecorder* rec = d.Rec()) {
    MovePenTo(d.S().pen);  // the recorder places every string explicitly
    size_t at = rec->BeginDrawOp(B_PIC_DRAW_STRING);
    fj_gfx::OpWriter& w = rec->Writer();
    w.Put<float>(space);
    w.Put<float>(nonspace);
    w.PutBytes(string, n);
    w.Put<uint8>(0);
    rec->EndDrawOp(at);
    // The string's advance moves the pen at playback too, so the position written above no longer
    // holds.
    rec->ForgetPen();
  }
  State& st = d.S();
  const BFont& font = st.font;
  std::string utf8 = fj_gfx::ToUtf8(font, string, n);
  // Per-character escapements make every character its own run.
  std::vector<std::string> runs;
  if (space != 0 || nonspace != 0) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and stay with its first byte, so a
    // two-byte letter is one run.
    for (size_t i = 0; i < utf8.size();) {
      size_t len = 1;
      while (i + len < utf8.size() && (uint8(utf8[i + len]) & 0xC0) == 0x80) len++;
      runs.push_back(utf8.substr(i, len));
      i += len;
    }
  } else {
    // Without extra spacing the text stays whole, which lets the font engine shape and kern across
    // all its characters.
    runs.push_back(utf8);
  }
  fj_gfx::TextLock lock;
  // Text under a degenerate transform, letters taller than any sheet (the
  // font engine refuses them) and letters too small to leave a mark are not
  // drawn; the pen still advances.
  constexpr double kMaxLetterDots = 8192, kMinLetterDots = 0.01;
  // Letter height in device pixels: size 12 at scale 300/72 gives 50.
  const double letterDots = double(font.Size()) * st.Sx();
  bool drawable = st.Sx() > 1e-6 && st.Sx() < 1e5 && letterDots <= kMaxLetterDots && letterDots >= kMinLetterDots;
  // While recording, or when the text can't be drawn, cr stays null and the loop below only
  // measures.
  cairo_t* cr = d.Rec() || !drawable ? nullptr : fj_gfx::beginDraw(d);
  // Widths of very large letters are measured at a size the font engine
  // takes, then scaled (unhinted text grows in proportion).
  constexpr float kMaxMeasuredSize = 1000;
  BFont measured(font);
  double grow = 1;
  if (cr == nullptr && font.Size() > kMaxMeasuredSize) {
    // Size 4000 is measured at 1000 and the widths are multiplied by 4. When drawing, the real
    // font is used and grow stays 1.
    grow = double(font.Size()) / kMaxMeasuredSize;
    measured.SetSize(kMaxMeasuredSize);
  }
  // With an invisible colour nothing is shown, but cr is still open and must be closed below.
  bool painted = cr && fj_gfx::setSource(cr, st, B_SOLID_HIGH);
  if (cr) {
    cairo_antialias_t aa =
        (font.Flags() & B_DISABLE_ANTIALIASING) || fDrawsForPrint ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY;
    cairo_set_antialias(cr, aa);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, aa);
    // Metrics and outlines are left unhinted so that widths grow evenly with size and do not snap
    // to whole pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
  }
  double advance = 0;
  for (const std::string& run : runs) {
    PangoLayout* layout = fj_gfx::CreateLayout(cr != nullptr ? font : measured, run, cr);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // The logical width counts spaces, which the ink extents would leave out. Pango reports it in
    // units of 1/PANGO_SCALE.
    double width = double(logical.width) / PANGO_SCALE * grow;
    if (painted) {
      double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
      cairo_matrix_t m;
      // The matrix is built afresh for each run. The advance is in view units, so it is added to
      // the pen before the transform.
      cairo_matrix_init_translate(&m, st.DX(double(st.pen.x) + advance), st.DY(st.pen.y));
      cairo_matrix_scale(&m, st.Sx(), st.Sx());
      // Negated because y points down: a positive rotation turns the text counter-clockwise.
      if (font.Rotation() != 0) cairo_matrix_rotate(&m, -font.Rotation() * M_PI / 180.0);
      if (font.Shear() != 90) {
        cairo_matrix_t shear;
        // A shear of 90 is upright. At 80, a point 10 above the baseline (y = -10) moves right by
        // 10 * tan(10 degrees), about 1.76.
        cairo_matrix_init(&shear, 1, 0, -std::tan((90.0 - font.Shear()) * M_PI / 180.0), 1, 0, 0);
        // cairo_matrix_multiply applies its first operand first, so letters are slanted before
        // they are rotated, scaled and placed.
        cairo_matrix_multiply(&m, &shear, &m);
      }
      cairo_set_matrix(cr, &m);
      // The layout was made under another matrix and must be told of the new one before it is
      // shown.
      pango_cairo_update_layout(cr, layout);
      // Pango places a layout by its top edge; moving up by the baseline puts the baseline on the
      // pen.
      cairo_move_to(cr, 0, -baseline);
      pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    advance += width;
    // Every run gets its extra, the last one too: "a b" with space 2 and nonspace 1 grows by 1 + 2
    // + 1 = 4.
    if (space != 0 || nonspace != 0) advance += run == " " ? space : nonspace;
  }
  if (cr) fj_gfx::endDraw(d);
  st.pen.x += float(advance);
}

// The other bitmap forms end up here, and this one hands the pixels to DrawPixels without passing
// on its status.
void BView::DrawBitmap(const BBitmap* bitmap, BRect srcRect, BRect dstRect) {
  if (bitmap == nullptr || !bitmap->IsValid()) return;
  DrawPixels(srcRect, dstRect, bitmap->Width(), bitmap->Height(), bitmap->BytesPerRow(), bitmap->ColorSpace(),
             bitmap->Bits(), size_t(bitmap->BitsLength()));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect dstRect) {
  if (bitmap) DrawBitmap(bitmap, bitmap->Bounds(), dstRect);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
  if (bitmap == nullptr) return;
  BRect b = bitmap->Bounds();
  // Adding the bounds' width keeps the size: 100 pixels have bounds 0 to 99, so drawing at 10
  // covers 10 to 109.
  DrawBitmap(bitmap, b, BRect(where.x, where.y, where.x + b.Width(), where.y + b.Height()));
}

// Draws at the view's origin, not at the pen location.
void BView::DrawBitmap(const BBitmap* bitmap) { DrawBitmap(bitmap, BPoint(0, 0)); }
