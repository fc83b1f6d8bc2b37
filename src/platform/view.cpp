// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/bitmap.h"
#include "platform/color_map.h"
#include "platform/font_pango.h"
#include "platform/picture.h"
#include "platform/picture_io.h"
#include "platform/pixel_runs.h"
#include "platform/region.h"

// ---------------------------------------------------------------- BWindow

BWindow::BWindow(const char* name) : fName(name ? name : "") {}

// fDepth counts nested calls, so each Lock needs its own Unlock before another thread can get in.
// The result is true whenever the call returns, because it waits for the mutex instead of giving
// up.
bool BWindow::Lock() {
  fMutex.lock();
  fOwner = std::this_thread::get_id();
  fDepth++;
  return true;
}

void BWindow::Unlock() {
  if (fDepth <= 0 || fOwner != std::this_thread::get_id()) return;  // not ours to release
  // The owner is cleared before the mutex is released. Done afterwards, it could wipe out the id
  // that the next thread had just stored in Lock.
  if (--fDepth == 0) fOwner = std::thread::id();
  fMutex.unlock();
}

bool BWindow::IsLocked() const { return fDepth > 0 && fOwner == std::this_thread::get_id(); }

namespace fj_gfx {

namespace {

constexpr double kCoordLimit = 1.0e6;  // device coordinates are clamped here, well inside cairo's range

// NaN would fail both comparisons below and pass through unchanged, so it is turned into 0 first.
// Infinities end at the limits.
double clampCoord(double v) {
  if (std::isnan(v)) return 0;
  return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

bool finite(BPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(BRect r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// Device rect with exclusive right and bottom.
struct IRect {
  int32 l, t, r, b;
  // Inverted rects count as empty too, and that is what intersect gives for two rects that don't
  // meet.
  bool Empty() const { return l >= r || t >= b; }
};

IRect intersect(const IRect& a, const IRect& b) {
  return IRect{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

// Pairs each rect of one list with each of the other, so the result covers the area that lies in
// both lists. It may hold more rects than either input, and it is empty when nothing overlaps.
std::vector<IRect> intersect(const std::vector<IRect>& a, const std::vector<IRect>& b) {
  std::vector<IRect> out;
  for (const IRect& x : a)
    for (const IRect& y : b) {
      IRect i = intersect(x, y);
      if (!i.Empty()) out.push_back(i);
    }
  return out;
}

// Halves go up, for negative values too: 2.5 becomes 3 and -2.5 becomes -2. Clamping first keeps
// the value within int32.
int32 roundCoord(double v) { return int32(std::floor(clampCoord(v) + 0.5)); }

}  // namespace

// One level of a view's state stack. The base values hold the finished transform of the level
// below, while origin and scale are this level's own, so changing them doesn't affect the levels
// underneath. clip is derived data: after a change to the transform, parentClip or localClip it
// has to be rebuilt with ViewImpl::RecomputeClip.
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
  std::vector<IRect> parentClip;  // the clip of the state below
  std::vector<IRect> clip;        // effective clip in device pixels
  std::optional<BRegion> localClip;  // this state's constraint, in its coordinates when set

  // One scale serves both axes. Worked case: with baseX 10, baseScale 2, origin.x 5 and scale 3,
  // Ox is 10 + 2 * 5 = 20 and Sx is 6, so DX(4) is 20 + 24 = 44.
  double Sx() const { return baseScale * scale; }
  double Ox() const { return baseX + baseScale * origin.x; }
  double Oy() const { return baseY + baseScale * origin.y; }
  double DX(double x) const { return clampCoord(Ox() + Sx() * x); }
  double DY(double y) const { return clampCoord(Oy() + Sx() * y); }
};

// One picture being recorded.
class PictureRecorder {
 public:
  // The picture is held by plain pointer and its op buffer is written directly, so the caller's
  // picture has to stay alive and in place until EndPicture.
  explicit PictureRecorder(BPicture* picture) : fPicture(picture), fWriter(&picture->OpData()) {}

  BPicture* Picture() const { return fPicture; }
  OpWriter& Writer() { return fWriter; }

  // The pen location the picture last set, to skip repeating it.
  bool PenRecorded(BPoint p) const { return fPenKnown && fPen == p; }
  void SetRecordedPen(BPoint p) { fPen = p; fPenKnown = true; }
  // Called after ops that move the pen in a way the recorder doesn't follow, such as a line, a
  // string or MovePenBy. The next MovePenTo is then written even if it names the point recorded
  // last.
  void ForgetPen() { fPenKnown = false; }

  // State ops are grouped into one ENTER_STATE_CHANGE block until the next
  // drawing op; font ops into one ENTER_FONT_STATE inside it.
  size_t BeginStateOp(int16 op) {
    // A general state op doesn't belong in the font block, so that one is closed first. The
    // enclosing state block stays open and is shared by consecutive state ops.
    CloseFont();
    if (!fStateOpen) {
      fStateAt = fWriter.BeginOp(B_PIC_ENTER_STATE_CHANGE);
      fStateOpen = true;
    }
    return fWriter.BeginOp(op);
  }
  // The enclosing block is ended again after each op in it, always from the same start position.
  // That is why no later step has to close the block, neither the next drawing op nor EndPicture.
  void EndStateOp(size_t at) {
    fWriter.EndOp(at);
    fWriter.EndOp(fStateAt);
  }
  size_t BeginFontOp(int16 op) {
    if (!fFontOpen) {
      if (!fStateOpen) {
        fStateAt = fWriter.BeginOp(B_PIC_ENTER_STATE_CHANGE);
        fStateOpen = true;
      }
      fFontAt = fWriter.BeginOp(B_PIC_ENTER_FONT_STATE);
      fFontOpen = true;
    }
    return fWriter.BeginOp(op);
  }
  // Font ops sit two blocks deep, so three ends are needed, from the innermost outwards.
  void EndFontOp(size_t at) {
    fWriter.EndOp(at);
    fWriter.EndOp(fFontAt);
    fWriter.EndOp(fStateAt);
  }
  // Only the flags are reset here, since the blocks were already ended by the last EndStateOp or
  // EndFontOp. The next state op then opens a new block behind this drawing op, which keeps
  // settings and drawing in the order they were made.
  size_t BeginDrawOp(int16 op) {
    CloseFont();
    fStateOpen = false;
    return fWriter.BeginOp(op);
  }
  void EndDrawOp(size_t at) { fWriter.EndOp(at); }

 private:
  void CloseFont() { fFontOpen = false; }

  BPicture* fPicture;
  OpWriter fWriter;
  bool fStateOpen = false;
  bool fFontOpen = false;
  size_t fStateAt = 0;
  size_t fFontAt = 0;
  BPoint fPen;
  bool fPenKnown = false;
};

// Holds what a view needs for drawing: the state stack, the cairo objects for the attached bitmap
// and the running recordings. states is never empty once the view is constructed, as the
// constructor adds the first entry and PopState refuses to remove it, so S() can use back()
// without a test. recorders is a stack as well: with nested BeginPicture calls, ops go to the
// innermost picture.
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

  // Clearing the pointers lets this run repeatedly, as AttachToBitmap, DetachFromBitmap and the
  // destructor may each call it. A null cr is also what tells beginDraw that there is nothing to
  // draw on.
  void DropSurface() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
  }

  // A context that hit an error stays unusable in cairo; start a fresh one.
  void CheckContext() {
    if (cr && cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      // The replacement starts with cairo's default settings. That loses nothing, since beginDraw
      // calls this before it sets up the clip, the matrix and the rest for its op.
      cairo_destroy(cr);
      cr = cairo_create(surface);
    }
  }

  // Without a constraint of its own, a state takes over the parent's clip. Otherwise each rect of
  // the region goes through the current transform and is cut against the parent's clip, so a level
  // can narrow the visible area but not widen it. The + 1 turns inclusive edges into exclusive
  // ones: at scale 2 with base 0, columns 0..3 become 0 to 8. An empty region leaves an empty
  // clip, which hides everything.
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

namespace {

// Colours of the set and clear bits of a pattern under a drawing mode;
// alpha 0 means "leave the pixel alone".
struct Paint {
  // Red, green, blue and alpha from 0 to 1, with the colours not yet multiplied by alpha.
  // premultiplied() does that when a pattern tile needs real pixels.
  double set[4];
  double clear[4];
  cairo_operator_t op;
};

// Alpha isn't compared, so a colour with these three components counts as transparent whatever its
// opacity.
bool isTransparentMagic(rgb_color c) {
  return c.red == B_TRANSPARENT_COLOR.red && c.green == B_TRANSPARENT_COLOR.green &&
         c.blue == B_TRANSPARENT_COLOR.blue;
}

void rgba(double* out, rgb_color c, double alpha) {
  out[0] = c.red / 255.0;
  out[1] = c.green / 255.0;
  out[2] = c.blue / 255.0;
  out[3] = alpha;
}

// Turns the drawing mode into a cairo operator and the colours for set and clear pattern bits. A
// mode without a case of its own draws like copy.
Paint paintFor(const State& st) {
  Paint p;
  p.op = CAIRO_OPERATOR_OVER;
  rgb_color white = {255, 255, 255, 255};
  switch (st.mode) {
    case B_OP_OVER:
      // In this mode clear bits leave the background alone. Set bits do so too when the high
      // colour is the magic transparent one, and setSource then reports that there is nothing to
      // paint.
      rgba(p.set, st.high, isTransparentMagic(st.high) ? 0.0 : 1.0);
      rgba(p.clear, st.low, 0.0);
      break;
    case B_OP_ERASE:
      // Erasing means painting the set bits in the low colour; the clear bits stay untouched.
      rgba(p.set, st.low, 1.0);
      rgba(p.clear, st.low, 0.0);
      break;
    case B_OP_INVERT:
      // The difference to white is the inverse: a channel at 200 becomes 255 - 200 = 55, and a
      // second pass brings back 200.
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
      // Half opacity averages the colour with what is there: a channel of 200 drawn over 100 gives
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

// Packs a colour as 0xAARRGGBB with the channels multiplied by alpha, the layout of cairo's ARGB32
// format. Full red at alpha 1 gives 0xFFFF0000; at alpha 0.5 both values are 127.5, round to 128,
// and the pixel is 0x80800000.
uint32 premultiplied(const double* c) {
  double a = c[3];
  auto ch = [a](double v) { return uint32(std::lround(v * a * 255.0)); };
  return (uint32(std::lround(a * 255.0)) << 24) | (ch(c[0]) << 16) | (ch(c[1]) << 8) | ch(c[2]);
}

// Sets the source for a fill with pattern pat; false when nothing would be painted.
bool setSource(cairo_t* cr, const State& st, const pattern& pat) {
  Paint p = paintFor(st);
  cairo_set_operator(cr, p.op);
  // The solid patterns need a single colour, so they get by without building a tile.
  if (pat == B_SOLID_HIGH || pat == B_SOLID_LOW) {
    const double* c = pat == B_SOLID_HIGH ? p.set : p.clear;
    if (c[3] <= 0.0) return false;
    cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
    return true;
  }
  if (p.set[3] <= 0.0 && p.clear[3] <= 0.0) return false;
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  uint8* data = cairo_image_surface_get_data(tile);
  int stride = cairo_image_surface_get_stride(tile);
  uint32 setPixel = premultiplied(p.set), clearPixel = premultiplied(p.clear);
  // The highest bit of a pattern byte is the leftmost pixel: a row byte of 0x80 sets column 0
  // only. Rows are addressed through the stride that cairo reports.
  for (int y = 0; y < 8; y++) {
    uint32* row = reinterpret_cast<uint32*>(data + y * stride);
    for (int x = 0; x < 8; x++) row[x] = ((pat.data[y] >> (7 - x)) & 1) ? setPixel : clearPixel;
  }
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* source = cairo_pattern_create_for_surface(tile);
  // Repeating covers the whole plane from the 8 by 8 tile. The tile is anchored at the device
  // origin, because paintPath sets it under the identity matrix of beginDraw, so patterns of
  // neighbouring shapes line up. Nearest filtering keeps the bits sharp.
  cairo_pattern_set_extend(source, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(source, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, source);
  // The context holds its own reference to the source, and the source holds one to the tile, so
  // the local ones can be dropped here.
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

cairo_line_join_t joinFor(join_mode j) {
  switch (j) {
    case B_ROUND_JOIN: return CAIRO_LINE_JOIN_ROUND;
    case B_BEVEL_JOIN: return CAIRO_LINE_JOIN_BEVEL;
    default: return CAIRO_LINE_JOIN_MITER;
  }
}

// Reads one pixel of a buffer as straight RGBA; 'transparent' marks the
// colour space's magic transparent value.
struct PixelIn {
  uint8 r, g, b, a;
  bool magic;
};

PixelIn readPixel(color_space cs, const uint8* row, int32 x, const color_map* map) {
  // Opaque black is the result for a colour space that has no case below.
  PixelIn p{0, 0, 0, 255, false};
  // The 0x1000 bit selects the variant with reversed byte order. It is masked off for the switch,
  // so that one case reads both orders.
  bool big = (uint32(cs) & 0x1000) != 0;
  color_space base = color_space(uint32(cs) & ~0x1000u);
  switch (base) {
    case B_RGB32:
    case B_RGBA32: {
      const uint8* s = row + size_t(x) * 4;
      uint8 b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3];
      if (big) { uint8 t = b0; b0 = b3; b3 = t; t = b1; b1 = b2; b2 = t; }
      p = PixelIn{b2, b1, b0, base == B_RGBA32 ? b3 : uint8(255), false};
      // With an alpha byte, a pixel is transparent at alpha 0; without one, it is transparent when
      // it has the magic colour. The test comes after the byte swap, so it works for both byte
      // orders.
      p.magic = base == B_RGBA32 ? b3 == 0 : (b2 == 0x77 && b1 == 0x74 && b0 == 0x77);
      break;
    }
    case B_RGB24: {
      const uint8* s = row + size_t(x) * 3;
      uint8 b0 = s[0], b1 = s[1], b2 = s[2];
      if (big) std::swap(b0, b2);
      p = PixelIn{b2, b1, b0, 255, false};
      break;
    }
    case B_RGB16:
    case B_RGB15:
    case B_RGBA15: {
      const uint8* s = row + size_t(x) * 2;
      uint16 v = big ? uint16(s[0] << 8 | s[1]) : uint16(s[1] << 8 | s[0]);
      // Repeating the top bits at the bottom widens 5 bits to the full range of 8: 31 becomes 248
      // | 7 = 255 and 0 stays 0. Shifting alone would leave white at 248.
      auto five = [](uint32 c) { return uint8((c << 3) | (c >> 2)); };
      if (base == B_RGB16) {
        // Green has one more bit here, so just its top two bits are repeated: 63 becomes 252 | 3 =
        // 255.
        uint32 g6 = (v >> 5) & 63;
        p = PixelIn{five(v >> 11), uint8((g6 << 2) | (g6 >> 4)), five(v & 31), 255, false};
      } else {
        p = PixelIn{five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), 255, false};
        if (base == B_RGBA15) p.a = (v & 0x8000) ? 255 : 0;
        p.magic = base == B_RGBA15 ? (v & 0x8000) == 0 : v == 0x39CE;
      }
      break;
    }
    case B_CMAP8: {
      uint8 i = row[x];
      // map has to be non-null for this colour space. DrawPixels fetches the palette for it and
      // passes null for the others.
      const rgb_color& c = map->color_list[i];
      p = PixelIn{c.red, c.green, c.blue, 255, i == B_TRANSPARENT_MAGIC_CMAP8};
      break;
    }
    case B_GRAY8:
      p = PixelIn{row[x], row[x], row[x], 255, false};
      break;
    case B_GRAY1: {
      uint8 v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;  // a set bit is black
      p = PixelIn{v, v, v, 255, false};
      break;
    }
    default:
      break;
  }
  return p;
}

// 134217728. DrawPixels applies it as a limit in bytes to decoded rows and as a limit in pixels to
// the visible destination, in both cases before it allocates memory.
constexpr int64 kMaxConvertedPixels = int64(1) << 27;

void addRoundRectPath(cairo_t* cr, double x0, double y0, double x1, double y1, double rx, double ry) {
  // Each radius is cut to half the side, so that opposite corners meet at most: a box 10 wide with
  // rx 8 uses 5.
  rx = std::min(std::fabs(rx), (x1 - x0) / 2);
  ry = std::min(std::fabs(ry), (y1 - y0) / 2);
  // A radius of zero would make the scale in corner() impossible to invert, and cairo would put
  // the context into an error state. Corners that small are drawn square instead.
  if (!(rx >= 1e-3 && ry >= 1e-3)) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    return;
  }
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0, double a1) {
    // Under the scale, the unit circle becomes an elliptic corner. The matrix is restored before
    // anything is stroked, so the pen isn't stretched along with it. cairo joins each arc to the
    // end of the one before with a straight line, and these lines form the sides.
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
  // Scaling by zero would put the context into an error state, so a flat ellipse adds nothing to
  // the path.
  if (rx <= 0 || ry <= 0) return;
  // cairo steps round an arc from its start angle: at a huge angle from a
  // damaged picture (1e25 degrees) the steps are lost in rounding and it
  // never ends. Past a full turn an arc draws the same as one turn.
  start = std::fmod(start, 360.0);
  span = std::clamp(span, -360.0, 360.0);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // cairo's angles grow clockwise when y points down, so the counter-clockwise input is negated:
  // start 90 becomes -pi/2, the top of the ellipse. A positive span then leads to a smaller angle,
  // which takes cairo_arc_negative.
  double a0 = -start * M_PI / 180.0, a1 = -(start + span) * M_PI / 180.0;
  if (span >= 0)
    cairo_arc_negative(cr, 0, 0, 1, a0, a1);
  else
    cairo_arc(cr, 0, 0, 1, a0, a1);
  cairo_restore(cr);
}

}  // namespace
}  // namespace fj_gfx

using fj_gfx::IRect;
using fj_gfx::State;
using fj_gfx::ViewImpl;

// ---------------------------------------------------------------- BView

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : fName(name ? name : ""), fFrame(frame), fResizingMode(resizingMode), fFlags(flags),
      fImpl(std::make_unique<ViewImpl>()) {
  // This bottom state stays for the life of the view. Its clip is empty until AttachToBitmap fills
  // it in, so drawing before that has no effect.
  fImpl->states.emplace_back();
}

BView::~BView() {
  if (fBitmap) fBitmap->RemoveChild(this);
}

void BView::Draw(BRect) {}

void BView::Invalidate() {
  // Drawing happens within this call and covers the whole view; there is no queue of pending
  // updates. A view without a bitmap ignores the request.
  if (fBitmap) Draw(Bounds());
}

BRect BView::Bounds() const {
  // The frame moved to the origin, in the view's own coordinates: a frame of (10, 20, 109, 69)
  // gives (0, 0, 99, 49).
  return BRect(0, 0, fFrame.right - fFrame.left, fFrame.bottom - fFrame.top);
}

BWindow* BView::Window() const { return fBitmap ? fBitmap->Window() : nullptr; }

bool BView::LockLooper() {
  BWindow* w = Window();
  // False means that there is no window and nothing was locked, so UnlockLooper should only follow
  // a result of true.
  return w ? w->Lock() : false;
}

void BView::UnlockLooper() {
  if (BWindow* w = Window()) w->Unlock();
}

// Connects the view to the bitmap's memory and rebuilds the transforms and clips of the whole
// state stack, from the bottom up. The cairo surface works on the bitmap's own bits without a
// copy, so the view has to be detached before that memory goes away. For a bitmap that doesn't
// accept views or has another colour space, cr stays null and drawing calls do nothing.
void BView::AttachToBitmap(BBitmap* bitmap) {
  fBitmap = bitmap;
  ViewImpl& d = *fImpl;
  d.DropSurface();
  State& base = d.states.front();
  // A frame with a NaN or infinite edge is placed at 0, 0, so that the base of all later
  // coordinates stays finite.
  double fx = fj_gfx::finite(fFrame) ? fFrame.left : 0, fy = fj_gfx::finite(fFrame) ? fFrame.top : 0;
  base.baseX = fx;
  base.baseY = fy;
  if (bitmap->IsValid() && (bitmap->Flags() & B_BITMAP_ACCEPTS_VIEWS) &&
      (bitmap->ColorSpace() == B_RGB32 || bitmap->ColorSpace() == B_RGBA32)) {
    // cairo's RGB24 also uses 32 bits per pixel and ignores the top byte, which fits B_RGB32.
    cairo_format_t format = bitmap->ColorSpace() == B_RGB32 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    d.surface = cairo_image_surface_create_for_data(static_cast<uint8*>(bitmap->Bits()), format, bitmap->Width(),
                                                    bitmap->Height(), bitmap->BytesPerRow());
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
  // Cutting the frame to the bitmap leaves only the part that has pixels: a view over columns 90
  // to 119 of a bitmap 100 wide gets the clip 90 to 100, with the end exclusive.
  IRect bits{0, 0, d.surfaceWidth, d.surfaceHeight};
  IRect top = fj_gfx::intersect(frameRect, bits);
  base.parentClip.clear();
  // Nothing visible is expressed by an empty list, which beginDraw tests for, and not by an empty
  // rect in it.
  if (!top.Empty()) base.parentClip.push_back(top);
  d.RecomputeClip(base);
  // Re-derive the pushed states from the new base.
  for (size_t i = 1; i < d.states.size(); i++) {
    // Going upwards matters, because each level needs the finished transform and clip of the one
    // below. The derivation is that of PushState, but the level's own origin, scale and region are
    // kept.
    State& prev = d.states[i - 1];
    State& st = d.states[i];
    st.baseScale = prev.Sx();
    st.baseX = prev.Ox();
    st.baseY = prev.Oy();
    st.parentClip = prev.clip;
    d.RecomputeClip(st);
  }
}

// The state stack is left as it is, so colours, font and pushed levels are still there when the
// view is attached again. The missing context is what stops drawing in between.
void BView::DetachFromBitmap() {
  fImpl->DropSurface();
  fImpl->surfaceWidth = fImpl->surfaceHeight = 0;
  fBitmap = nullptr;
}

// --- state ---

#define FJ_RECORD_STATE(op, body)                     \
  if (fj_gfx::PictureRecorder* stateRecorder = fImpl->Rec()) {  \
    size_t at = stateRecorder->BeginStateOp(op);                \
    fj_gfx::OpWriter& w = stateRecorder->Writer();              \
    body;                                             \
    stateRecorder->EndStateOp(at);                              \
  }

// Like the setters that follow, this changes the view's state first and then adds the op if a
// picture is being recorded. The live state thus stays in step with the recording, and the getters
// and RecordCurrentState can rely on it.
void BView::SetHighColor(rgb_color color) {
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
  // A negative size becomes 0. Size 0 still draws, because setStroke raises the device width to at
  // least one pixel.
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
  FJ_RECORD_STATE(B_PIC_SET_BLENDING_MODE, w.Put<int16>(srcAlpha); w.Put<int16>(alphaFunc));
}

void BView::SetLineMode(cap_mode cap, join_mode join, float miterLimit) {
  State& st = fImpl->S();
  st.cap = cap;
  st.join = join;
  // A miter ratio below 1 has no meaning, so such values, and NaN or infinity, give the default.
  // The corrected value is also what gets recorded, so playback sees the same limit as the view.
  st.miter = std::isfinite(miterLimit) && miterLimit >= 1 ? miterLimit : B_DEFAULT_MITER_LIMIT;
  FJ_RECORD_STATE(B_PIC_SET_LINE_MODE, w.Put<int16>(cap); w.Put<int16>(join); w.Put<float>(st.miter));
}
cap_mode BView::LineCapMode() const { return fImpl->S().cap; }
join_mode BView::LineJoinMode() const { return fImpl->S().join; }
float BView::LineMiterLimit() const { return fImpl->S().miter; }

void BView::SetScale(float scale) {
  // Zero would collapse the coordinates into one point, and drawArc divides by the scale. Such
  // values, and negative ones, leave the old scale in force and aren't recorded.
  if (!std::isfinite(scale) || scale <= 0) return;
  fImpl->S().scale = scale;
  // The region of the constraint is kept in user coordinates, so its device rects change with the
  // scale and have to be computed again. SetOrigin does the same.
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
  // A move to the point that the picture already has is left out. DrawString calls this before
  // each recorded string, so explicit moves by the caller would otherwise be written twice.
  if (rec == nullptr || rec->PenRecorded(point)) return;
  rec->SetRecordedPen(point);
  FJ_RECORD_STATE(B_PIC_SET_PEN_LOCATION, w.PutPoint(point));
}

void BView::MovePenBy(float dx, float dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  // Moves are added to the pen in user units, so the scale has no part in them.
  fImpl->S().pen += BPoint(dx, dy);
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {
    // The recorder keeps absolute positions and doesn't add up relative moves. Forgetting the pen
    // makes the next MovePenTo write its point in full.
    rec->ForgetPen();
    size_t at = rec->BeginDrawOp(B_PIC_MOVE_PEN_BY);
    rec->Writer().PutPoint(BPoint(dx, dy));
    rec->EndDrawOp(at);
  }
}
BPoint BView::PenLocation() const { return fImpl->S().pen; }

void BView::SetFont(const BFont* font, uint32 mask) {
  if (font == nullptr) return;
  // Only the attributes named in mask are taken from font; the rest of the view's font stays as it
  // was.
  BFont& f = fImpl->S().font;
  if (mask & B_FONT_FAMILY_AND_STYLE) f.SetFamilyAndStyle(font->Family(), font->Style());
  if (mask & B_FONT_SIZE) f.SetSize(font->Size());
  if (mask & B_FONT_SHEAR) f.SetShear(font->Shear());
  if (mask & B_FONT_ROTATION) f.SetRotation(font->Rotation());
  if (mask & B_FONT_SPACING) f.SetSpacing(font->Spacing());
  if (mask & B_FONT_ENCODING) f.SetEncoding(font->Encoding());
  if (mask & B_FONT_FACE) f.SetFace(font->Face());
  if (mask & B_FONT_FLAGS) f.SetFlags(font->Flags());
  if (mask & B_FONT_FAMILY_AND_STYLE) f.SetFamilyAndStyle(nullptr, font->Style());  // style wins over face
  fj_gfx::PictureRecorder* rec = fImpl->Rec();
  if (rec == nullptr) return;
  // What is recorded comes from f, the view's own font after the change, and not from the
  // argument. Playback therefore gets the values the view really ended up with.
  fj_gfx::OpWriter& w = rec->Writer();
  // Writes a name followed by a NUL, the classic layout that Player::readName accepts.
  auto name = [&](int16 op, const char* text) {
    size_t at = rec->BeginFontOp(op);
    w.PutBytes(text, std::strlen(text));
    w.Put<uint8>(0);
    rec->EndFontOp(at);
  };
  auto i32 = [&](int16 op, int32 v) { size_t at = rec->BeginFontOp(op); w.Put<int32>(v); rec->EndFontOp(at); };
  auto f32 = [&](int16 op, float v) { size_t at = rec->BeginFontOp(op); w.Put<float>(v); rec->EndFontOp(at); };
  if (mask & B_FONT_FAMILY_AND_STYLE) {
    name(B_PIC_SET_FONT_FAMILY, f.Family());
    name(B_PIC_SET_FONT_STYLE, f.Style());
  }
  if (mask & B_FONT_SIZE) f32(B_PIC_SET_FONT_SIZE, f.Size());
  if (mask & B_FONT_SHEAR) f32(B_PIC_SET_FONT_SHEAR, f.Shear());
  if (mask & B_FONT_ROTATION) f32(B_PIC_SET_FONT_ROTATE, f.Rotation());
  if (mask & B_FONT_SPACING) i32(B_PIC_SET_FONT_SPACING, f.Spacing());
  if (mask & B_FONT_ENCODING) i32(B_PIC_SET_FONT_ENCODING, f.Encoding());
  // With a style recorded as well, a face op would come after it in playback and replace what the
  // style had set, so it is left out.
  if ((mask & B_FONT_FACE) && !(mask & B_FONT_FAMILY_AND_STYLE)) i32(B_PIC_SET_FONT_FACE, f.Face());
  if (mask & B_FONT_FLAGS) i32(B_PIC_SET_FONT_FLAGS, int32(f.Flags()));
}

void BView::GetFont(BFont* font) const {
  if (font) *font = fImpl->S().font;
}

void BView::SetFontSize(float size) {
  // Works on a copy and passes it through SetFont, so that a change of size is recorded like other
  // font changes.
  BFont f = fImpl->S().font;
  f.SetSize(size);
  SetFont(&f, B_FONT_SIZE);
}

float BView::StringWidth(const char* string) const { return fImpl->S().font.StringWidth(string); }
float BView::StringWidth(const char* string, int32 length) const {
  return fImpl->S().font.StringWidth(string, length);
}
void BView::GetFontHeight(font_height* height) const { fImpl->S().font.GetHeight(height); }

void BView::SetStipplePattern(const pattern& p) {
  fImpl->S().stipple = p;
  FJ_RECORD_STATE(B_PIC_SET_STIPPLE_PATTERN, w.PutBytes(p.data, 8));
}
pattern BView::StipplePattern() const { return fImpl->S().stipple; }

// Copies the current state and folds its origin and scale into the base, so coordinates mean the
// same right after the push. With base 0, origin 10 and scale 2, user x = 3 lands on 16; the new
// level has base 10, scale 2 and origin 0, and 3 still lands on 16. The current clip becomes the
// parent clip, which also equals the copied clip, so nothing has to be recomputed.
void BView::PushState() {
  ViewImpl& d = *fImpl;
  State next = d.S();
  next.baseScale = d.S().Sx();
  next.baseX = d.S().Ox();
  next.baseY = d.S().Oy();
  next.origin = BPoint();
  next.scale = 1;
  next.parentClip = d.S().clip;
  next.localClip.reset();
  d.states.push_back(std::move(next));
  FJ_RECORD_STATE(B_PIC_PUSH_STATE, (void)w);
}

void BView::PopState() {
  // The bottom state has to stay, since S() needs at least one entry. A surplus call isn't
  // recorded either.
  if (fImpl->states.size() <= 1) return;
  fImpl->states.pop_back();
  FJ_RECORD_STATE(B_PIC_POP_STATE, (void)w);
}

// Null removes this level's constraint, while an empty region hides everything; the two are
// different ops in a picture as well. A new region replaces the old one of the same level, and the
// constraints of lower levels stay in force through parentClip.
void BView::ConstrainClippingRegion(BRegion* region) {
  State& st = fImpl->S();
  if (region == nullptr)
    st.localClip.reset();
  else
    st.localClip = *region;
  fImpl->RecomputeClip(st);
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {
    if (region == nullptr) {
      size_t at = rec->BeginStateOp(B_PIC_CLEAR_CLIPPING_RECTS);
      rec->EndStateOp(at);
    } else {
      size_t at = rec->BeginStateOp(B_PIC_SET_CLIPPING_RECTS);
      rec->Writer().Put<uint32>(uint32(region->CountRects()));
      // Rects are recorded as the caller gave them, before the transform, so playback maps them
      // under its own scale and placement.
      for (int32 i = 0; i < region->CountRects(); i++) rec->Writer().PutRect(region->RectAt(i));
      rec->EndStateOp(at);
    }
  }
}

void BView::GetClippingRegion(BRegion* region) const {
  if (region == nullptr) return;
  region->MakeEmpty();
  // The - 1 turns the exclusive edges back into inclusive ones: device columns 0 to 10 come out as
  // 0..9.
  for (const IRect& r : fImpl->S().clip) region->Include(BRect(float(r.l), float(r.t), float(r.r - 1), float(r.b - 1)));
}

// --- drawing ---

namespace fj_gfx {

// Prepares the context for one drawing op: clip set, identity matrix, no
// anti-aliasing for geometry. Returns null when nothing can be drawn.
static cairo_t* beginDraw(ViewImpl& d) {
  // A non-null result has to be paired with endDraw, which undoes the cairo_save below. After null
  // nothing was saved, and endDraw must not be called.
  if (d.cr == nullptr) return nullptr;
  d.CheckContext();
  const State& st = d.S();
  if (st.clip.empty()) return nullptr;
  cairo_t* cr = d.cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  // All clip rects go into one path. The winding rule keeps areas where rects overlap inside the
  // clip, whereas the even-odd rule would cut them out.
  for (const IRect& r : st.clip) cairo_rectangle(cr, r.l, r.t, r.r - r.l, r.b - r.t);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

static void endDraw(ViewImpl& d) {
  // The current path isn't part of what cairo_save keeps, so restoring alone would leave it for
  // the next op. The flush makes sure that the bitmap's memory holds the finished pixels for code
  // that reads it directly.
  cairo_new_path(d.cr);
  cairo_restore(d.cr);
  cairo_surface_flush(d.surface);
}

static void setStroke(cairo_t* cr, const State& st) {
  // The pen grows with the scale but doesn't fall below one device pixel: size 1 at scale 0.25 is
  // drawn 1 wide, not 0.25, so thin lines don't vanish.
  double width = double(st.penSize) * st.Sx();
  cairo_set_line_width(cr, width < 1.0 ? 1.0 : std::min(width, kCoordLimit));
  cairo_set_line_cap(cr, capFor(st.cap));
  cairo_set_line_join(cr, joinFor(st.join));
  cairo_set_miter_limit(cr, st.miter);
}

// kFillAndOutline is used for polygons, beziers and shapes, whose points are placed at pixel
// centres. Rects and ellipses are filled out to their outer edges and take kFill.
enum class Fill { kStroke, kFill, kFillAndOutline };

// Strokes or fills the current path under the state's pen and pattern.
static void paintPath(ViewImpl& d, cairo_t* cr, const pattern& pat, Fill how) {
  const State& st = d.S();
  // With a fully transparent paint the path is left alone, and the endDraw of the caller discards
  // it.
  if (!setSource(cr, st, pat)) return;
  if (how == Fill::kStroke) {
    setStroke(cr, st);
    cairo_stroke(cr);
  } else if (how == Fill::kFill) {
    cairo_fill(cr);
  } else {
    // Shapes through pixel centres cover their outline pixels too.
    cairo_fill_preserve(cr);
    // This outline is one user unit wide whatever the pen size. Half of it lies outside the path,
    // which takes the fill from the pixel centres to the outer edges of those pixels.
    double width = st.Sx();
    cairo_set_line_width(cr, width < 1.0 ? 1.0 : std::min(width, kCoordLimit));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_stroke(cr);
  }
}

}  // namespace fj_gfx

// Returns from the calling method while a picture is being recorded, so nothing after it runs and
// the bitmap stays untouched. Checks of the arguments and changes to the state, such as the new
// pen position, therefore have to stand before it.
#define FJ_RECORD_DRAW(op, body)                      \
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {  \
    size_t at = rec->BeginDrawOp(op);                 \
    fj_gfx::OpWriter& w = rec->Writer();              \
    body;                                             \
    rec->EndDrawOp(at);                               \
    return;                                           \
  }

// Drawing with a pattern other than the recorded stipple records the pattern first.
#define FJ_RECORD_PATTERN(p)                                            \
  if (fImpl->Rec() && fImpl->S().stipple != (p)) SetStipplePattern(p);

void BView::StrokeLine(BPoint end, const pattern& p) { StrokeLine(PenLocation(), end, p); }

void BView::StrokeLine(BPoint start, BPoint end, const pattern& p) {
  if (!fj_gfx::finite(start) || !fj_gfx::finite(end)) return;
  // A drawing op carries no pattern: playback draws with the stipple in force at that point. The
  // pattern op therefore has to be written before the line.
  FJ_RECORD_PATTERN(p);
  // The pen ends at the end of the line both when recording and when drawing, so this can't wait
  // until after the recording macro, which returns.
  fImpl->S().pen = end;
  if (fImpl->Rec()) fImpl->Rec()->ForgetPen();
  FJ_RECORD_DRAW(B_PIC_STROKE_LINE, w.PutPoint(start); w.PutPoint(end));
  ViewImpl& d = *fImpl;
  cairo_t* cr = fj_gfx::beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  // User pixel n covers n to n + 1, so adding 0.5 aims at the centres of the end pixels.
  double x0 = double(start.x) + 0.5, y0 = double(start.y) + 0.5, x1 = double(end.x) + 0.5, y1 = double(end.y) + 0.5;
  if (st.cap == B_BUTT_CAP) {
    // Both end pixels belong to the line: extend by half a pixel each way.
    double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    // For a line from x = 2 to x = 5, the centres 2.5 and 5.5 move out to 2 and 6, which covers
    // the four pixels 2 to 5. A line of length zero has no direction; it becomes a horizontal dash
    // one pixel long, so that a single point shows.
    if (len > 0) {
      dx = dx / len * 0.5;
      dy = dy / len * 0.5;
      x0 -= dx; y0 -= dy; x1 += dx; y1 += dy;
    } else {
      x0 -= 0.5; x1 += 0.5;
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
  // The path runs through the centres of the border pixels, so a pen of size 1 covers just those
  // pixels. FillRect uses their outer edges instead.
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
  // Adding 1 includes the last column and row: a rect with left and right both 5 fills one pixel
  // at scale 1.
  double x1 = st.DX(double(rect.right) + 1), y1 = st.DY(double(rect.bottom) + 1);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  fj_gfx::paintPath(d, cr, p, fj_gfx::Fill::kFill);
  fj_gfx::endDraw(d);
}

void BView::FillRegion(BRegion* region, const pattern& p) {
  if (region == nullptr) return;
  // Rects are drawn one by one, and while recording each of them becomes a fill op of its own.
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
  // The path is built in device units, so the radii have to be scaled along with the corners.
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
  // The edge of the fill lies half a pixel outside the path that StrokeRoundRect uses. Radii that
  // are larger by the same 0.5 keep the corners of both concentric.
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
  // The inclusive edges count as whole pixels: left 0 and right 9 give a diameter of 10, a radius
  // of 5 and a centre at 5.
  double rx = (double(rect.right) - rect.left + 1) / 2, ry = (double(rect.bottom) - rect.top + 1) / 2;
  double cx = st.DX(rect.left + rx), cy = st.DY(rect.top + ry);
  double s = st.Sx();
  // cairo lays a curve out in segments as fine as its radius demands: a
  // radius from a damaged picture (1e29) would take gigabytes. Like the
  // centre, it stays within the coordinate range.
  rx = std::min(rx, fj_gfx::kCoordLimit / s);
  ry = std::min(ry, fj_gfx::kCoordLimit / s);
  if (fill) {
    // Starting at the centre makes the closed path a pie slice. A full ellipse closes on itself
    // and must not run through its centre.
    if (!full) cairo_move_to(cr, cx, cy);
    addArcPath(cr, cx, cy, rx * s, ry * s, full ? 0 : start, full ? 360 : span);
    cairo_close_path(cr);
    paintPath(d, cr, p, Fill::kFill);
  } else {
    // The pen runs half a pixel inside the bounding area.
    addArcPath(cr, cx, cy, std::max(rx - 0.5, 0.01) * s, std::max(ry - 0.5, 0.01) * s, full ? 0 : start,
               full ? 360 : span);
    // A full ellipse is closed so that its ends are joined instead of capped, while an arc stays
    // open. The lower bound of 0.01 above matters for a rect one pixel wide: its radius of 0.5
    // less 0.5 would be zero, and addArcPath would draw nothing.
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

void BView::StrokeEllipse(BPoint c, float xRadius, float yRadius, const pattern& p) {
  // The centre counts as a pixel of its own, so a radius of 5 spans 11 pixels. A negative radius
  // gives an inverted rect, which the rect form turns away.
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

void BView::StrokeArc(BPoint c, float xRadius, float yRadius, float startAngle, float arcAngle, const pattern& p) {
  // Tested before recording, because a NaN or infinite value in a picture makes playback stop with
  // B_BAD_DATA.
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
  // The halves are taken of the distance between the edges: 0..9 gives radius 4.5 around 4.5,
  // which the form with a centre turns back into the same rect.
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
  fj_gfx::drawArc(*fImpl, BRect(c.x - xRadius, c.y - yRadius, c.x + xRadius, c.y + yRadius), startAngle, arcAngle,
                  true, false, p);
}

void BView::FillArc(BRect r, float startAngle, float arcAngle, const pattern& p) {
  float rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
  FillArc(BPoint(r.left + rx, r.top + ry), rx, ry, startAngle, arcAngle, p);
}

namespace fj_gfx {
static bool allFinite(const BPoint* points, int32 count) {
  for (int32 i = 0; i < count; i++)
    if (!finite(points[i])) return false;
  return true;
}

// Half a pixel along the direction from a to b (zero when they coincide):
// open strokes with butt caps are lengthened by it, so that their end
// pixels belong to them as on the platform.
static BPoint halfStep(BPoint a, BPoint b) {
  double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::hypot(dx, dy);
  // Points that coincide have no direction, and dividing by the length would give NaN.
  if (len == 0) return BPoint();
  return BPoint(float(dx / len * 0.5), float(dy / len * 0.5));
}

static void drawPolyline(ViewImpl& d, const BPoint* points, int32 count, bool closed, Fill how, const pattern& p) {
  cairo_t* cr = beginDraw(d);
  if (!cr) return;
  const State& st = d.S();
  // Square and round caps already reach beyond the ends, and a closed outline has no ends, so only
  // open strokes with butt caps are lengthened.
  bool extend = how == Fill::kStroke && !closed && st.cap == B_BUTT_CAP && count >= 2;
  // Both steps point outwards, from the neighbouring point to the end. For points at x = 0 and x =
  // 4, head is -0.5 and tail is +0.5; with the 0.5 for the pixel centre, the line runs from 0 to 5
  // and covers five pixels.
  BPoint head = extend ? halfStep(points[1], points[0]) : BPoint();
  BPoint tail = extend ? halfStep(points[count - 2], points[count - 1]) : BPoint();
  for (int32 i = 0; i < count; i++) {
    BPoint pt = points[i];
    if (i == 0) pt += head;
    if (i == count - 1) pt += tail;
    double x = st.DX(double(pt.x) + 0.5), y = st.DY(double(pt.y) + 0.5);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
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
    // The direction at an end comes from the nearest control point that differs from it, as
    // control points often coincide with the ends. If all four are equal, halfStep returns zero
    // and the ends stay where they are.
    BPoint into = pt[1] != pt[0] ? pt[1] : (pt[2] != pt[0] ? pt[2] : pt[3]);
    BPoint outOf = pt[2] != pt[3] ? pt[2] : (pt[1] != pt[3] ? pt[1] : pt[0]);
    start += halfStep(into, pt[0]);
    end += halfStep(outOf, pt[3]);
  }
  cairo_move_to(cr, X(start), Y(start));
  // The extra length is a straight piece in front of the curve and another behind it. Moving the
  // end points themselves would change the shape of the curve.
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
  // The layout is the count, the points and one byte for closed; playback takes a missing byte as
  // closed.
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
  // points has to hold four entries: start, two control points and end.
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

void BView::DrawString(const char* string, BPoint location, escapement_delta* delta) {
  MovePenTo(location);
  DrawString(string, delta);
}

void BView::DrawString(const char* string, int32 length, escapement_delta* delta) {
  if (string == nullptr || length <= 0) return;
  // length is an upper bound, and the text ends earlier at a NUL. The terminator is added again
  // when the string is recorded.
  size_t n = strnlen(string, size_t(length));
  float space = delta && std::isfinite(delta->space) ? delta->space : 0;
  float nonspace = delta && std::isfinite(delta->nonspace) ? delta->nonspace : 0;
  ViewImpl& d = *fImpl;
  // Unlike the other drawing methods, this one doesn't return after recording: the text still has
  // to be measured below, so that the view's pen moves on by its width.
  if (fj_gfx::PictureRecorder* rec = d.Rec()) {
    MovePenTo(d.S().pen);  // the recorder places every string explicitly
    size_t at = rec->BeginDrawOp(B_PIC_DRAW_STRING);
    fj_gfx::OpWriter& w = rec->Writer();
    w.Put<float>(space);
    w.Put<float>(nonspace);
    w.PutBytes(string, n);
    w.Put<uint8>(0);
    rec->EndDrawOp(at);
    // Playback moves the pen by the width it measures itself, so the position after the string
    // isn't known here.
    rec->ForgetPen();
  }
  State& st = d.S();
  const BFont& font = st.font;
  std::string utf8 = fj_gfx::ToUtf8(font, string, n);
  // Per-character escapements make every character its own run.
  std::vector<std::string> runs;
  if (space != 0 || nonspace != 0) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and stay with the byte before them, so
    // a text of one ASCII letter and one two-byte letter gives runs of 1 and 2 bytes.
    for (size_t i = 0; i < utf8.size();) {
      size_t len = 1;
      while (i + len < utf8.size() && (uint8(utf8[i + len]) & 0xC0) == 0x80) len++;
      runs.push_back(utf8.substr(i, len));
      i += len;
    }
  } else {
    runs.push_back(utf8);
  }
  // Held until the method returns, so it covers each layout from its creation to its release.
  fj_gfx::TextLock lock;
  // Text under a degenerate transform, letters taller than any sheet (the
  // font engine refuses them) and letters too small to leave a mark are not
  // drawn; the pen still advances.
  constexpr double kMaxLetterDots = 8192, kMinLetterDots = 0.01;
  const double letterDots = double(font.Size()) * st.Sx();
  bool drawable = st.Sx() > 1e-6 && st.Sx() < 1e5 && letterDots <= kMaxLetterDots && letterDots >= kMinLetterDots;
  // Without a context the loop below only measures. That is the case while recording, for letters
  // that aren't drawable, and when nothing of the view is visible.
  cairo_t* cr = d.Rec() || !drawable ? nullptr : fj_gfx::beginDraw(d);
  // Widths of very large letters are measured at a size the font engine
  // takes, then scaled (unhinted text grows in proportion).
  constexpr float kMaxMeasuredSize = 1000;
  BFont measured(font);
  double grow = 1;
  // A font of size 4000 is measured at 1000 and the widths are multiplied by 4. When the text is
  // also painted, the layout has to use the real size, so this applies to measuring alone.
  if (cr == nullptr && font.Size() > kMaxMeasuredSize) {
    grow = double(font.Size()) / kMaxMeasuredSize;
    measured.SetSize(kMaxMeasuredSize);
  }
  // painted can be false although cr is valid, for example with a transparent colour. The widths
  // are still needed then, and endDraw further down goes by cr.
  bool painted = cr && fj_gfx::setSource(cr, st, B_SOLID_HIGH);
  if (cr) {
    cairo_antialias_t aa = (font.Flags() & B_DISABLE_ANTIALIASING) || fDrawsForPrint ? CAIRO_ANTIALIAS_NONE
                                                                                     : CAIRO_ANTIALIAS_GRAY;
    cairo_set_antialias(cr, aa);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, aa);
    // Hinting would fit letters and advances to the pixel grid of one scale. With it off, the
    // spacing is the same at each scale, and measured widths agree with drawn ones.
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
    // Pango counts in units of 1 / PANGO_SCALE, so this gives the width in user units, before the
    // view's scale.
    double width = double(logical.width) / PANGO_SCALE * grow;
    if (painted) {
      double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
      // Each transform is put in front of the earlier ones, so a letter is slanted first, then
      // rotated, scaled and at last moved to the pen. The rotation is negated because y points
      // down here, and positive angles turn counter-clockwise.
      cairo_matrix_t m;
      cairo_matrix_init_translate(&m, st.DX(double(st.pen.x) + advance), st.DY(st.pen.y));
      cairo_matrix_scale(&m, st.Sx(), st.Sx());
      if (font.Rotation() != 0) cairo_matrix_rotate(&m, -font.Rotation() * M_PI / 180.0);
      if (font.Shear() != 90) {
        cairo_matrix_t shear;
        // A shear of 90 means upright. At 45 the factor is -tan(45) = -1, so a point 10 above the
        // baseline, at y = -10, moves 10 to the right.
        cairo_matrix_init(&shear, 1, 0, -std::tan((90.0 - font.Shear()) * M_PI / 180.0), 1, 0, 0);
        cairo_matrix_multiply(&m, &shear, &m);
      }
      cairo_set_matrix(cr, &m);
      pango_cairo_update_layout(cr, layout);
      // The pen marks the baseline, but Pango draws a layout from its top edge, so the start is
      // moved up by the height of the baseline.
      cairo_move_to(cr, 0, -baseline);
      pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    advance += width;
    // With escapements each run is one character, so the comparison with " " decides which of the
    // two values applies. The last character gets its share too.
    if (space != 0 || nonspace != 0) advance += run == " " ? space : nonspace;
  }
  if (cr) fj_gfx::endDraw(d);
  // advance is in user units and is added whether or not anything was painted.
  st.pen.x += float(advance);
}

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
  // The destination has the size of the source, so at scale 1 each source pixel lands on one
  // device pixel, the case that DrawPixels handles fastest.
  DrawBitmap(bitmap, b, BRect(where.x, where.y, where.x + b.Width(), where.y + b.Height()));
}

void BView::DrawBitmap(const BBitmap* bitmap) { DrawBitmap(bitmap, BPoint(0, 0)); }

namespace {

// Four floats handled as one 128-bit vector, through a compiler extension that allows plain
// arithmetic on all lanes at once.
typedef float Lanes __attribute__((vector_size(16)));

// n gray or 24-bit (blue, green, red) pixels as opaque 32-bit pixels.
void opaqueFromGray(uint32* out, const uint8* in, size_t n) {
  // The factor 0x010101 copies the gray byte into the three colour channels: 0x80 becomes
  // 0xFF808080.
  for (size_t x = 0; x < n; x++) out[x] = 0xFF000000u | uint32(in[x]) * 0x010101u;
}

void opaqueFrom24(uint32* out, const uint8* in, size_t n) {
  for (size_t x = 0; x < n; x++, in += 3) out[x] = 0xFF000000u | uint32(in[2]) << 16 | uint32(in[1]) << 8 | in[0];
}

// Copies n little-endian 32-bit pixels, made opaque.
void opaqueCopy(uint32* out, const uint8* in, size_t n) {
  typedef uint32 Quad __attribute__((vector_size(16)));
  size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    Quad v;
    // Source rows may start at any address, so whole blocks are copied with memcpy instead of
    // being read through a wider pointer. The second loop takes the up to three pixels left over.
    std::memcpy(&v, in + x * 4, 16);
    v |= 0xFF000000u;
    std::memcpy(out + x, &v, 16);
  }
  for (; x < n; x++) {
    uint32 v;
    std::memcpy(&v, in + x * 4, 4);
    out[x] = v | 0xFF000000u;
  }
}

// A little-endian 32-bit pixel as floats: blue, green, red and 255.
inline Lanes channels(const uint8* p) {
#ifdef __SSE2__
  uint32 v;
  std::memcpy(&v, p, 4);
  // The four bytes are widened to 16 and then 32 bits and converted together. The alpha byte is
  // set first, which gives the same 255 in the last lane as the plain form below.
  __m128i bytes = _mm_cvtsi32_si128(int(v | 0xFF000000u));
  __m128i zero = _mm_setzero_si128();
  return Lanes(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
#else
  return Lanes{float(p[0]), float(p[1]), float(p[2]), 255.0f};
#endif
}

}  // namespace

// Works in stages. Run-coded input is recorded as it is, or decoded and passed in again as plain
// rows; plain input is checked, then recorded or drawn. Drawing takes the cheapest route that
// fits: a direct copy into the bitmap, a conversion at 1:1, or resampling with filter taps.
// B_BAD_DATA reports a buffer that doesn't match its sizes, B_NO_MEMORY an image too large to
// convert, and B_OK is also the answer when nothing is visible.
status_t BView::DrawPixels(BRect src, BRect dst, int32 width, int32 height, int32 bytesPerRow, color_space space,
                           const void* pixels, size_t length) {
  if ((uint32(space) & kPixelRunsSpace) != 0) {
    // Run-length coded rows (our own spool writer's form): recorded as
    // they are, decoded to their plain form to be drawn.
    const color_space base = color_space(uint32(space) & ~kPixelRunsSpace);
    // Rows can be run-coded for 8-bit gray and 24-bit colour; 0 turns other colour spaces away in
    // the test below.
    const int32 pixelBytes = base == B_GRAY8 ? 1 : base == B_RGB24 ? 3 : 0;
    if (pixels == nullptr || pixelBytes == 0 || width <= 0 || height <= 0 || width > BBitmap::kMaxDimension ||
        height > BBitmap::kMaxDimension || int64(bytesPerRow) < int64(width) * pixelBytes)
      return B_BAD_DATA;
    if (!fj_gfx::finite(src) || !fj_gfx::finite(dst)) return B_BAD_DATA;
    if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {
      size_t at = rec->BeginDrawOp(B_PIC_DRAW_PIXELS);
      fj_gfx::OpWriter& w = rec->Writer();
      w.PutRect(src);
      w.PutRect(dst);
      for (int32 v : {width, height, bytesPerRow, int32(space), 0}) w.Put<int32>(v);
      w.PutBytes(pixels, length);
      rec->EndDrawOp(at);
      return B_OK;
    }
    // Checked before the allocation, since the sizes may come straight from a picture. The product
    // is taken in 64 bits so that it can't wrap.
    if (int64(height) * bytesPerRow > fj_gfx::kMaxConvertedPixels) return B_NO_MEMORY;
    std::vector<uint8> rows(size_t(height) * size_t(bytesPerRow));
    if (!DecodePixelRuns(static_cast<const uint8*>(pixels), length, width, height, bytesPerRow, pixelBytes,
                         rows.data()))
      return B_BAD_DATA;
    // The flag is gone from base, so this second call takes the plain route and doesn't come back
    // here.
    return DrawPixels(src, dst, width, height, bytesPerRow, base, rows.data(), rows.size());
  }
  int32 bits = bits_per_pixel(space);
  if (pixels == nullptr || bits == 0 || width <= 0 || height <= 0 || width > BBitmap::kMaxDimension ||
      height > BBitmap::kMaxDimension || bytesPerRow <= 0)
    return B_BAD_DATA;
  // Rounds up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes. The last row may end
  // after its used bytes, so the buffer must hold height - 1 full rows plus rowBytes.
  int64 rowBytes = (int64(width) * bits + 7) / 8;
  if (bytesPerRow < rowBytes || int64(length) < int64(height - 1) * bytesPerRow + rowBytes) return B_BAD_DATA;
  if (!fj_gfx::finite(src) || !fj_gfx::finite(dst)) return B_BAD_DATA;
  ViewImpl& d = *fImpl;
  if (fj_gfx::PictureRecorder* rec = d.Rec()) {
    size_t at = rec->BeginDrawOp(B_PIC_DRAW_PIXELS);
    fj_gfx::OpWriter& w = rec->Writer();
    w.PutRect(src);
    w.PutRect(dst);
    w.Put<int32>(width);
    w.Put<int32>(height);
    w.Put<int32>(bytesPerRow);
    w.Put<int32>(int32(space));
    w.Put<int32>(0);
    // Anything beyond the last row is dropped, because playback takes the rest of the op as pixel
    // data.
    size_t n = std::min(length, size_t(int64(height) * bytesPerRow));
    w.PutBytes(pixels, n);
    for (size_t i = n; i < size_t(int64(height) * bytesPerRow); i++) w.Put<uint8>(0);  // pad a short last row
    rec->EndDrawOp(at);
    return B_OK;
  }
  // The source area is [left, right+1) of whole pixels inside the buffer.
  double sl = std::max(0.0, std::floor(double(src.left))), st0 = std::max(0.0, std::floor(double(src.top)));
  // The inclusive right edge becomes an exclusive one and is cut to the buffer: right = 9 in an
  // image 8 wide gives 8.
  double sr = std::min(double(width), std::floor(double(src.right)) + 1);
  double sb = std::min(double(height), std::floor(double(src.bottom)) + 1);
  if (sr <= sl || sb <= st0 || !dst.IsValid()) return B_OK;
  cairo_t* cr = fj_gfx::beginDraw(d);
  if (!cr) return B_OK;
  const State& st = d.S();
  // The destination snapped to whole device pixels; every device pixel is
  // sampled from its offset inside that rect only, so a picture drawn in
  // bands samples exactly as one drawn in one piece.
  int32 X0 = fj_gfx::roundCoord(st.DX(dst.left)), Y0 = fj_gfx::roundCoord(st.DY(dst.top));
  int32 X1 = fj_gfx::roundCoord(st.DX(double(dst.right) + 1)), Y1 = fj_gfx::roundCoord(st.DY(double(dst.bottom) + 1));
  // Starts out inverted so that the loop can grow it into a box around the clip rects. Cut to the
  // destination afterwards, it limits the work to pixels that can show.
  fj_gfx::IRect visible{X1, Y1, X0, Y0};
  for (const IRect& r : st.clip) {
    visible.l = std::min(visible.l, r.l);
    visible.t = std::min(visible.t, r.t);
    visible.r = std::max(visible.r, r.r);
    visible.b = std::max(visible.b, r.b);
  }
  visible = fj_gfx::intersect(visible, IRect{X0, Y0, X1, Y1});
  if (X1 <= X0 || Y1 <= Y0 || visible.Empty()) {
    // beginDraw has already saved the context, so the early returns from here on have to go
    // through endDraw.
    fj_gfx::endDraw(d);
    return B_OK;
  }
  int32 vw = visible.r - visible.l, vh = visible.b - visible.t;
  if (int64(vw) * vh > fj_gfx::kMaxConvertedPixels) {
    fj_gfx::endDraw(d);
    return B_NO_MEMORY;
  }
  // Filter taps per device column and row: bilinear when enlarging, the
  // average of the covered source pixels when reducing.
  struct Tap {
    int32 index;
    float weight;
  };
  // Fills out with the taps of all positions in a row, and starts with the index where each
  // position begins. scale is the number of source pixels per device pixel, and first to end is
  // the source range that may be read.
  auto taps = [](int32 from, int32 to, int32 origin, double scale, double first, double end,
                 std::vector<Tap>* out, std::vector<int32>* starts) {
    int32 lastIndex = int32(end) - 1, firstIndex = int32(first);
    for (int32 i = from; i < to; i++) {
      starts->push_back(int32(out->size()));
      if (scale <= 1.0) {
        // Maps the centre of a device pixel to the source. Enlarging 2 pixels to 4 gives scale
        // 0.5, so device pixel 1 has c = 1.5 * 0.5 - 0.5 = 0.25 and reads source pixel 0 at 0.75
        // and pixel 1 at 0.25.
        double c = first + (double(i - origin) + 0.5) * scale - 0.5;
        double f0 = std::floor(c);
        float f = float(c - f0);
        // Near-whole positions (a page image at almost 1:1) read one pixel.
        if (f < 1.0f / 512) f = 0.0f;
        if (f > 1.0f - 1.0f / 512) { f0 += 1; f = 0.0f; }
        // At the borders both taps are held to the outermost pixel. In the same example, device
        // pixel 0 has c = -0.25 and reads pixel 0 twice, at 0.25 and 0.75, so the weights still
        // add up to 1.
        int32 a = std::clamp(int32(f0), firstIndex, lastIndex), b = std::clamp(int32(f0) + 1, firstIndex, lastIndex);
        if (f < 1.0f) out->push_back(Tap{a, 1.0f - f});
        if (f > 0.0f) out->push_back(Tap{b, f});
      } else {
        // Each source pixel counts by the part of it that is covered. Reducing 5 pixels to 2 gives
        // scale 2.5: device pixel 0 covers 0 to 2.5, and the weights are 0.4, 0.4 and 0.2.
        double lo = first + double(i - origin) * scale, hi = std::min(lo + scale, end);
        for (int32 k = int32(std::floor(lo)); k < int32(std::ceil(hi)); k++) {
          double w = std::min(hi, double(k) + 1) - std::max(lo, double(k));
          if (w > 0) out->push_back(Tap{std::clamp(k, firstIndex, lastIndex), float(w / scale)});
        }
      }
    }
    // One entry more than there are positions, so that the taps of position i end where starts[i +
    // 1] begins, for the last position too.
    starts->push_back(int32(out->size()));
  };
  const uint8* in = static_cast<const uint8*>(pixels);
  bool copyMode = st.mode == B_OP_COPY || st.mode == B_OP_SELECT;
  bool alphaMode = st.mode == B_OP_ALPHA;
  // Whole pixels at 1:1 (a page image played at the scale it was recorded
  // for): every device pixel reads one source pixel at weight 1, so the
  // filter reduces to a conversion; plain 32-bit pixels need no arithmetic.
  bool whole = int64(X1) - X0 == int64(sr - sl) && int64(Y1) - Y0 == int64(sb - st0);
  // The source pixel for the top left visible one: when the clip hides the first 3 device columns,
  // reading starts 3 source pixels further in.
  int32 sx = int32(sl) + (visible.l - X0), sy = int32(st0) + (visible.t - Y0);
  bool rgba = space == B_RGBA32;
  // Alpha mode is left out because it needs the opacity of each pixel, which this route replaces
  // with fully opaque or fully clear.
  bool plain = (space == B_RGB32 || rgba) && !alphaMode;
  // Gray and 24-bit pixels (the spool writer's compact strips) convert
  // straight to opaque 32-bit pixels too.
  bool compact = space == B_GRAY8 || space == B_RGB24;
  if (whole && (plain || compact) && copyMode && cairo_surface_get_type(d.surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    // Opaque pixels painted over the bitmap replace what is there: copied
    // into the clipped part of the bitmap's memory directly.
    cairo_surface_flush(d.surface);
    // These pointers bypass cairo, which is why the surface is flushed before them and marked
    // dirty after the last write.
    uint8* surfaceBits = cairo_image_surface_get_data(d.surface);
    int stride = cairo_image_surface_get_stride(d.surface);
    const IRect surfaceRect{0, 0, cairo_image_surface_get_width(d.surface), cairo_image_surface_get_height(d.surface)};
    if (surfaceBits) {
      // Writing to memory goes around cairo's clip, so the clip rects are applied by hand. The cut
      // with surfaceRect keeps the writes inside the bitmap.
      for (const IRect& c : st.clip) {
        IRect a = fj_gfx::intersect(fj_gfx::intersect(c, visible), surfaceRect);
        if (a.Empty()) continue;
        size_t n = size_t(a.r - a.l);
        for (int32 y = a.t; y < a.b; y++) {
          uint32* o = reinterpret_cast<uint32*>(surfaceBits + size_t(y) * size_t(stride)) + a.l;
          const uint8* row = in + size_t(sy + (y - visible.t)) * size_t(bytesPerRow);
          const size_t first = size_t(sx + (a.l - visible.l));
          if (space == B_GRAY8) {
            opaqueFromGray(o, row + first, n);
          } else if (space == B_RGB24) {
            opaqueFrom24(o, row + first * 3, n);
          } else {
            opaqueCopy(o, row + first * 4, n);
          }
        }
      }
      cairo_surface_mark_dirty(d.surface);
      fj_gfx::endDraw(d);
      return B_OK;
    }
  }
  // The working image covers just the visible part at device resolution, so a large image drawn
  // into a small clip needs little memory.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, vw, vh);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    fj_gfx::endDraw(d);
    return B_NO_MEMORY;
  }
  uint8* out = cairo_image_surface_get_data(image);
  int outStride = cairo_image_surface_get_stride(image);
  // Only palette pixels need the system palette (built on first use).
  const color_map* map = (uint32(space) & ~0x1000u) == B_CMAP8 ? system_colors() : nullptr;
  // Adds one source pixel to acc as red, green, blue and alpha, weighted by w and multiplied by
  // its opacity. Averaging multiplied values keeps the hidden colour of a clear pixel from
  // bleeding into its neighbours.
  auto premul = [&](int32 x, int32 y, float* acc, float w) {
    fj_gfx::PixelIn p = fj_gfx::readPixel(space, in + size_t(y) * size_t(bytesPerRow), x, map);
    float a;
    if (copyMode) a = 1.0f;                             // copy ignores transparency
    else if (!alphaMode) a = p.magic ? 0.0f : 1.0f;     // over and the rest: only the magic value is clear
    else a = p.magic ? 0.0f : p.a / 255.0f;
    acc[0] += w * a * p.r;
    acc[1] += w * a * p.g;
    acc[2] += w * a * p.b;
    acc[3] += w * a * 255.0f;
  };
  // Rounds the sums to bytes. The minimum with alpha is needed because separate rounding could
  // lift a colour above alpha, which a premultiplied pixel must not have.
  auto pack = [](const float* acc) {
    auto ch = [](float v) { return uint32(std::clamp(std::lround(v), 0L, 255L)); };
    uint32 alpha = ch(acc[3]);
    return (alpha << 24) | (std::min(ch(acc[0]), alpha) << 16) | (std::min(ch(acc[1]), alpha) << 8) |
           std::min(ch(acc[2]), alpha);
  };
  if (whole) {
    for (int32 y = 0; y < vh; y++) {
      uint32* o = reinterpret_cast<uint32*>(out + size_t(y) * outStride);
      const uint8* row = in + size_t(sy + y) * size_t(bytesPerRow);
      if (plain) {
        const uint8* s = row + size_t(sx) * 4;
        if (copyMode) {
          opaqueCopy(o, s, size_t(vw));
        } else {
          for (int32 x = 0; x < vw; x++) {
            uint32 v;
            std::memcpy(&v, s + size_t(x) * 4, 4);
            // Outside copy mode, a pixel with the magic value becomes fully clear, and the others
            // become opaque.
            bool magic = rgba ? (v >> 24) == 0 : (v & 0xFFFFFFu) == B_TRANSPARENT_MAGIC_RGBA32;
            o[x] = magic ? 0 : v | 0xFF000000u;
          }
        }
      } else {
        for (int32 x = 0; x < vw; x++) {
          float acc[4] = {0, 0, 0, 0};
          premul(sx + x, sy + y, acc, 1.0f);
          o[x] = pack(acc);
        }
      }
    }
  } else {
    std::vector<Tap> colTaps, rowTaps;
    std::vector<int32> colStart, rowStart;
    // The factors are source size divided by destination size, for the whole destination and not
    // only its visible part. Columns and rows get separate lists, and their weights are multiplied
    // where they meet.
    taps(visible.l, visible.r, X0, (sr - sl) / double(X1 - X0), sl, sr, &colTaps, &colStart);
    taps(visible.t, visible.b, Y0, (sb - st0) / double(Y1 - Y0), st0, sb, &rowTaps, &rowStart);
    constexpr int32 kGroup = 4;
    for (int32 y = 0; y < vh; y++) {
      uint32* o = reinterpret_cast<uint32*>(out + size_t(y) * outStride);
      if (plain) {
        // Each pixel sums its taps in the same order as the general form
        // below, with the opacity of 1 left out (a clear pixel would add
        // zeros) and the four channels side by side in one vector. Four
        // neighbouring pixels are summed side by side, each in its own
        // order, so that their additions overlap.
        for (int32 x = 0; x < vw; x += kGroup) {
          int32 g = std::min(kGroup, vw - x);
          Lanes sum[kGroup] = {};
          int32 most = 0;
          // Neighbouring pixels can have different numbers of taps. The loop runs to the highest
          // number in the group, and a pixel that has run out is skipped by the test on cx.
          for (int32 j = 0; j < g; j++) most = std::max(most, colStart[x + j + 1] - colStart[x + j]);
          for (int32 ry = rowStart[y]; ry < rowStart[y + 1]; ry++) {
            const uint8* row = in + size_t(rowTaps[ry].index) * size_t(bytesPerRow);
            float wr = rowTaps[ry].weight;
            for (int32 k = 0; k < most; k++) {
              for (int32 j = 0; j < g; j++) {
                int32 cx = colStart[x + j] + k;
                if (cx >= colStart[x + j + 1]) continue;
                const uint8* px = row + size_t(colTaps[cx].index) * 4;
                // A clear pixel adds neither colour nor alpha, so a result pixel at the border of
                // a transparent area becomes partly transparent.
                if (!copyMode && (rgba ? px[3] == 0 : (px[2] == 0x77 && px[1] == 0x74 && px[0] == 0x77))) continue;
                float w = colTaps[cx].weight * wr;
                sum[j] += w * channels(px);
              }
            }
          }
          for (int32 j = 0; j < g; j++) {
            // Lanes in the pixel's byte order: blue, green, red.
            float acc[4] = {sum[j][2], sum[j][1], sum[j][0], sum[j][3]};
            o[x + j] = pack(acc);
          }
        }
        continue;
      }
      // The general form for the remaining colour spaces and for alpha mode: each pixel sums over
      // the grid of its row and column taps.
      for (int32 x = 0; x < vw; x++) {
        float acc[4] = {0, 0, 0, 0};
        for (int32 ry = rowStart[y]; ry < rowStart[y + 1]; ry++)
          for (int32 cx = colStart[x]; cx < colStart[x + 1]; cx++)
            premul(colTaps[cx].index, rowTaps[ry].index, acc, colTaps[cx].weight * rowTaps[ry].weight);
        o[x] = pack(acc);
      }
    }
  }
  cairo_surface_mark_dirty(image);
  fj_gfx::Paint paint = fj_gfx::paintFor(st);
  // For an image, inverting isn't done with the difference operator that shapes use; its pixels
  // are simply painted over the background.
  cairo_set_operator(cr, st.mode == B_OP_INVERT ? CAIRO_OPERATOR_OVER : paint.op);
  cairo_set_source_surface(cr, image, visible.l, visible.t);
  // The image already has device resolution and is placed at whole pixels, so smoothing it again
  // could only blur it.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, visible.l, visible.t, vw, vh);
  if (st.mode == B_OP_BLEND) {
    // Painting with an alpha has no shape of its own, so the rect is made the clip first. The
    // restore in endDraw removes it.
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, 0.5);
  } else {
    cairo_fill(cr);
  }
  cairo_surface_destroy(image);
  fj_gfx::endDraw(d);
  return B_OK;
}

void BView::Sync() {
  if (fImpl->surface) cairo_surface_flush(fImpl->surface);
}

// --- recording ---

void BView::BeginPicture(BPicture* picture) {
  if (picture == nullptr) return;
  *picture = BPicture();
  // The recorder has to be on the stack before RecordCurrentState runs, as the setters called
  // there write to the innermost recorder. The picture was emptied before, since the recorder
  // keeps a pointer to its op buffer.
  fImpl->recorders.push_back(std::make_unique<fj_gfx::PictureRecorder>(picture));
  RecordCurrentState();
}

// Writes the whole drawing state, so that playback into any view draws as
// recorded: at the start of a picture, and when a nested recording ends
// (the view's state may have changed behind the outer picture's back).
void BView::RecordCurrentState() {
  // A copy, because the setters below write to the live state while its values are being read.
  // Calling them changes nothing in the view; their purpose here is the ops they record.
  State st = fImpl->S();
  if (st.origin != BPoint(0, 0)) SetOrigin(st.origin);
  if (st.scale != 1) SetScale(st.scale);
  MovePenTo(st.pen);
  SetPenSize(st.penSize);
  SetLineMode(st.cap, st.join, st.miter);
  SetDrawingMode(st.mode);
  SetHighColor(st.high);
  SetLowColor(st.low);
  if (st.stipple != B_SOLID_HIGH) SetStipplePattern(st.stipple);
  BFont font = st.font;
  SetFont(&font, B_FONT_FAMILY_AND_STYLE | B_FONT_SIZE | B_FONT_SHEAR | B_FONT_FLAGS);
}

BPicture* BView::EndPicture() {
  // Gives back the pointer that was passed to BeginPicture, or null when nothing is being
  // recorded. The recorder is removed before RecordCurrentState is called, so that the state goes
  // into the outer picture.
  if (fImpl->recorders.empty()) return nullptr;
  BPicture* picture = fImpl->recorders.back()->Picture();
  fImpl->recorders.pop_back();
  if (!fImpl->recorders.empty()) RecordCurrentState();
  return picture;
}

bool BView::IsRecording() const { return !fImpl->recorders.empty(); }

// --- playback ---

namespace fj_gfx {

// Turns recorded ops back into calls on a BView, so that playback goes through the same checks and
// drawing code as live drawing. Shapes are the exception, and PlayShape builds their path itself.
class Player {
 public:
  Player(BView* view, ViewImpl& impl) : fView(view), fImpl(impl) {}

  status_t Play(const BPicture* picture, int32 depth) {
    // Two limits bound the recursion: depth counts pictures within pictures, and blockDepth counts
    // state blocks within one picture.
    if (depth > BPicture::kMaxNesting) return B_BAD_DATA;
    const std::vector<uint8>& ops = picture->OpData();
    return PlayOps(picture, ops.data(), ops.size(), depth, 0);
  }

  int32 Pushes() const { return fPushes; }

 private:
  status_t PlayOps(const BPicture* picture, const uint8* data, size_t size, int32 depth, int32 blockDepth) {
    if (blockDepth > BPicture::kMaxNesting) return B_BAD_DATA;
    OpReader records(data, size);
    // An op starts with 6 bytes, an int16 code and an int32 payload size. Fewer bytes than that at
    // the end are ignored without an error.
    while (records.Remaining() >= 6) {
      int16 op = records.Get<int16>();
      int32 payload = records.Get<int32>();
      if (payload < 0 || size_t(payload) > records.Remaining()) return B_BAD_DATA;
      const uint8* body = records.Here();
      // The reader moves past the whole payload before the op is played. An op that reads less
      // than its payload, or isn't known at all, therefore can't shift the ones that follow.
      records.Skip(size_t(payload));
      status_t status;
      if (op == B_PIC_ENTER_STATE_CHANGE || op == B_PIC_ENTER_FONT_STATE)
        status = PlayOps(picture, body, size_t(payload), depth, blockDepth + 1);
      else
        status = PlayOp(picture, op, body, size_t(payload), depth);
      if (status != B_OK) return status;
    }
    return B_OK;
  }

  static bool readName(OpReader& r, size_t size, std::string* out) {
    // Later layout: i32 length, bytes; classic: bytes up to a NUL.
    if (size >= 5) {
      int32 len;
      std::memcpy(&len, r.Here(), 4);
      if (len >= 1 && size_t(len) == size - 4 && len < 64) {
        *out = std::string(reinterpret_cast<const char*>(r.Here() + 4), size_t(len));
        return true;
      }
    }
    const char* s = reinterpret_cast<const char*>(r.Here());
    size_t n = strnlen(s, size);
    // Names are cut to 63 bytes, the same limit that the later layout is held to above.
    if (n >= 64) n = 63;
    *out = std::string(s, n);
    return true;
  }

  status_t PlayOp(const BPicture* picture, int16 op, const uint8* body, size_t size, int32 depth) {
    OpReader r(body, size);
    BView& v = *fView;
    // Tests for the minimum an op needs, before it is read. A longer payload is accepted, and its
    // extra bytes are ignored.
    auto need = [&](size_t n) { return size >= n; };
    switch (op) {
      case B_PIC_MOVE_PEN_BY: {
        if (!need(8)) return B_BAD_DATA;
        BPoint p = r.GetPoint();
        if (!finite(p)) return B_BAD_DATA;
        v.MovePenBy(p.x, p.y);
        return B_OK;
      }
      case B_PIC_STROKE_LINE: {
        if (!need(16)) return B_BAD_DATA;
        BPoint a = r.GetPoint(), b = r.GetPoint();
        if (!finite(a) || !finite(b)) return B_BAD_DATA;
        v.StrokeLine(a, b, v.StipplePattern());
        return B_OK;
      }
      case B_PIC_STROKE_RECT:
      case B_PIC_FILL_RECT:
      case B_PIC_STROKE_ELLIPSE:
      case B_PIC_FILL_ELLIPSE: {
        if (!need(16)) return B_BAD_DATA;
        BRect rect = r.GetRect();
        if (!finite(rect)) return B_BAD_DATA;
        pattern p = v.StipplePattern();
        if (op == B_PIC_STROKE_RECT) v.StrokeRect(rect, p);
        else if (op == B_PIC_FILL_RECT) v.FillRect(rect, p);
        else if (op == B_PIC_STROKE_ELLIPSE) v.StrokeEllipse(rect, p);
        else v.FillEllipse(rect, p);
        return B_OK;
      }
      case B_PIC_STROKE_ROUND_RECT:
      case B_PIC_FILL_ROUND_RECT: {
        if (!need(24)) return B_BAD_DATA;
        BRect rect = r.GetRect();
        BPoint radii = r.GetPoint();
        if (!finite(rect) || !finite(radii)) return B_BAD_DATA;
        if (op == B_PIC_STROKE_ROUND_RECT) v.StrokeRoundRect(rect, radii.x, radii.y, v.StipplePattern());
        else v.FillRoundRect(rect, radii.x, radii.y, v.StipplePattern());
        return B_OK;
      }
      case B_PIC_STROKE_BEZIER:
      case B_PIC_FILL_BEZIER: {
        if (!need(32)) return B_BAD_DATA;
        BPoint pts[4];
        for (BPoint& p : pts) p = r.GetPoint();
        if (!allFinite(pts, 4)) return B_BAD_DATA;
        if (op == B_PIC_STROKE_BEZIER) v.StrokeBezier(pts, v.StipplePattern());
        else v.FillBezier(pts, v.StipplePattern());
        return B_OK;
      }
      case B_PIC_STROKE_POLYGON:
      case B_PIC_FILL_POLYGON: {
        if (!need(4)) return B_BAD_DATA;
        int32 n = r.Get<int32>();
        // The count is checked against the bytes that are there before memory is allocated for it:
        // a payload of 20 bytes has room for (20 - 4) / 8 = 2 points.
        if (n < 0 || size_t(n) > (size - 4) / 8) return B_BAD_DATA;
        std::vector<BPoint> pts(static_cast<size_t>(n));
        for (BPoint& p : pts) p = r.GetPoint();
        if (!allFinite(pts.data(), n)) return B_BAD_DATA;
        if (n == 0) return B_OK;
        if (op == B_PIC_STROKE_POLYGON) {
          bool closed = r.Remaining() >= 1 ? r.Get<uint8>() != 0 : true;
          v.StrokePolygon(pts.data(), n, closed, v.StipplePattern());
        } else {
          v.FillPolygon(pts.data(), n, v.StipplePattern());
        }
        return B_OK;
      }
      case B_PIC_STROKE_SHAPE:
      case B_PIC_FILL_SHAPE:
        return PlayShape(r, size, op == B_PIC_FILL_SHAPE);
      case B_PIC_DRAW_STRING:
        return PlayString(r, size);
      case B_PIC_DRAW_PIXELS: {
        // 52 bytes are the fixed part: two rects of 16 bytes and five int32 values. The pixels
        // follow, and DrawPixels checks their length.
        if (!need(52)) return B_BAD_DATA;
        BRect src = r.GetRect(), dst = r.GetRect();
        int32 w = r.Get<int32>(), h = r.Get<int32>(), bpr = r.Get<int32>(), cs = r.Get<int32>();
        r.Get<int32>();  // flags
        status_t s = v.DrawPixels(src, dst, w, h, bpr, color_space(uint32(cs)), r.Here(), r.Remaining());
        return s == B_NO_MEMORY ? B_OK : s;  // an image too large to show is skipped, not an error
      }
      case B_PIC_DRAW_PICTURE: {
        if (!need(12)) return B_BAD_DATA;
        BPoint where = r.GetPoint();
        int32 index = r.Get<int32>();
        if (!finite(where)) return B_BAD_DATA;
        const BPicture* sub = picture->SubPictureAt(index);
        if (sub == nullptr) return B_OK;  // a live handle from another process: nothing to draw
        if (depth + 1 > BPicture::kMaxNesting) return B_BAD_DATA;
        return DrawNested(sub, where, depth + 1);
      }
      case B_PIC_STROKE_ARC:
      case B_PIC_FILL_ARC: {
        if (!need(24)) return B_BAD_DATA;
        BPoint c = r.GetPoint(), radii = r.GetPoint();
        float start = r.Get<float>(), span = r.Get<float>();
        if (!finite(c) || !finite(radii) || !std::isfinite(start) || !std::isfinite(span)) return B_BAD_DATA;
        if (op == B_PIC_STROKE_ARC) v.StrokeArc(c, radii.x, radii.y, start, span, v.StipplePattern());
        else v.FillArc(c, radii.x, radii.y, start, span, v.StipplePattern());
        return B_OK;
      }
      case B_PIC_SET_CLIPPING_RECTS: {
        BRegion region;
        // Two layouts, recognised by size. A count followed by float rects leaves a remainder of
        // 4, and a bounding box followed by integer rects leaves 0: two rects take 4 + 32 = 36
        // bytes in the first and 16 + 32 = 48 in the second.
        if (size % 16 == 4) {
          uint32 n = r.Get<uint32>();
          if (n != (size - 4) / 16) return B_BAD_DATA;
          for (uint32 i = 0; i < n; i++) {
            BRect rect = r.GetRect();
            if (!finite(rect)) return B_BAD_DATA;
            region.Include(rect);
          }
        } else if (size % 16 == 0 && size >= 16) {
          r.Skip(16);  // bounding box
          for (size_t i = 0; i < (size - 16) / 16; i++) {
            int32 l = r.Get<int32>(), t = r.Get<int32>(), rr = r.Get<int32>(), b = r.Get<int32>();
            region.Include(BRect(float(l), float(t), float(rr), float(b)));
          }
        } else {
          return B_BAD_DATA;
        }
        v.ConstrainClippingRegion(&region);
        return B_OK;
      }
      case B_PIC_CLEAR_CLIPPING_RECTS:
        v.ConstrainClippingRegion(nullptr);
        return B_OK;
      case B_PIC_CLIP_TO_RECT: {
        if (!need(17)) return B_BAD_DATA;
        bool inverse = r.Get<uint8>() != 0;
        BRect rect = r.GetRect();
        if (!finite(rect)) return B_BAD_DATA;
        if (!inverse) {
          BRegion region(rect);
          v.ConstrainClippingRegion(&region);
        }
        return B_OK;
      }
      case B_PIC_PUSH_STATE:
        v.PushState();
        fPushes++;
        return B_OK;
      case B_PIC_POP_STATE:
        if (fPushes > 0) {  // never below the state the playback started in
          v.PopState();
          fPushes--;
        }
        return B_OK;
      case B_PIC_SET_ORIGIN: {
        if (!need(8)) return B_BAD_DATA;
        BPoint p = r.GetPoint();
        if (!finite(p)) return B_BAD_DATA;
        v.SetOrigin(p);
        return B_OK;
      }
      case B_PIC_SET_PEN_LOCATION: {
        if (!need(8)) return B_BAD_DATA;
        BPoint p = r.GetPoint();
        if (!finite(p)) return B_BAD_DATA;
        v.MovePenTo(p);
        return B_OK;
      }
      case B_PIC_SET_DRAWING_MODE: {
        if (!need(2)) return B_BAD_DATA;
        int16 mode = r.Get<int16>();
        // A mode outside this range leaves the current one in force and doesn't stop the picture.
        if (mode >= B_OP_COPY && mode <= B_OP_ALPHA) v.SetDrawingMode(drawing_mode(mode));
        return B_OK;
      }
      case B_PIC_SET_LINE_MODE: {
        if (!need(8)) return B_BAD_DATA;
        int16 cap = r.Get<int16>(), join = r.Get<int16>();
        float miter = r.Get<float>();
        v.SetLineMode(cap_mode(cap), join_mode(join), miter);
        return B_OK;
      }
      case B_PIC_SET_PEN_SIZE: {
        if (!need(4)) return B_BAD_DATA;
        float s = r.Get<float>();
        if (!std::isfinite(s)) return B_BAD_DATA;
        v.SetPenSize(s);
        return B_OK;
      }
      case B_PIC_SET_SCALE: {
        if (!need(4)) return B_BAD_DATA;
        float s = r.Get<float>();
        if (!std::isfinite(s)) return B_BAD_DATA;
        v.SetScale(s);
        return B_OK;
      }
      case B_PIC_SET_FORE_COLOR:
      case B_PIC_SET_BACK_COLOR: {
        if (!need(4)) return B_BAD_DATA;
        rgb_color c = r.GetColor();
        if (op == B_PIC_SET_FORE_COLOR) v.SetHighColor(c);
        else v.SetLowColor(c);
        return B_OK;
      }
      case B_PIC_SET_STIPPLE_PATTERN: {
        if (!need(8)) return B_BAD_DATA;
        pattern p;
        std::memcpy(p.data, body, 8);
        v.SetStipplePattern(p);
        return B_OK;
      }
      case B_PIC_SET_BLENDING_MODE: {
        if (!need(4)) return B_BAD_DATA;
        int16 a = r.Get<int16>(), f = r.Get<int16>();
        v.SetBlendingMode(source_alpha(a), alpha_function(f));
        return B_OK;
      }
      case B_PIC_SET_FONT_FAMILY:
      case B_PIC_SET_FONT_STYLE: {
        std::string name;
        readName(r, size, &name);
        // Starts from the view's current font, so that a new family keeps the style argument null
        // and a new style the family, and the mask limits the change to these two.
        BFont f;
        v.GetFont(&f);
        if (op == B_PIC_SET_FONT_FAMILY) {
          if (!name.empty()) f.SetFamilyAndStyle(name.c_str(), nullptr);
        } else {
          f.SetFamilyAndStyle(nullptr, name.c_str());
        }
        v.SetFont(&f, B_FONT_FAMILY_AND_STYLE);
        return B_OK;
      }
      case B_PIC_SET_FONT_SPACING:
      case B_PIC_SET_FONT_ENCODING:
      case B_PIC_SET_FONT_FLAGS:
      case B_PIC_SET_FONT_FACE:
      case B_PIC_SET_FONT_BPP: {
        if (!need(4)) return B_BAD_DATA;
        int32 value = r.Get<int32>();
        BFont f;
        v.GetFont(&f);
        if (op == B_PIC_SET_FONT_SPACING) { f.SetSpacing(uint8(value)); v.SetFont(&f, B_FONT_SPACING); }
        else if (op == B_PIC_SET_FONT_ENCODING) { f.SetEncoding(uint8(value)); v.SetFont(&f, B_FONT_ENCODING); }
        else if (op == B_PIC_SET_FONT_FLAGS) { f.SetFlags(uint32(value)); v.SetFont(&f, B_FONT_FLAGS); }
        else if (op == B_PIC_SET_FONT_FACE) { f.SetFace(uint16(value)); v.SetFont(&f, B_FONT_FACE); }
        return B_OK;
      }
      case B_PIC_SET_FONT_SIZE:
      case B_PIC_SET_FONT_SHEAR:
      case B_PIC_SET_FONT_ROTATE: {
        if (!need(4)) return B_BAD_DATA;
        float value = r.Get<float>();
        if (!std::isfinite(value)) return B_BAD_DATA;
        BFont f;
        v.GetFont(&f);
        if (op == B_PIC_SET_FONT_SIZE) { f.SetSize(value); v.SetFont(&f, B_FONT_SIZE); }
        else if (op == B_PIC_SET_FONT_SHEAR) { f.SetShear(value); v.SetFont(&f, B_FONT_SHEAR); }
        else { f.SetRotation(value); v.SetFont(&f, B_FONT_ROTATION); }
        return B_OK;
      }
      default:
        return B_OK;  // unknown or unsupported (clip to picture/shape, transforms): skipped by size
    }
  }

  status_t PlayString(OpReader& r, size_t size) {
    float space = 0, nonspace = 0;
    std::string text;
    int32 len = 0;
    if (size >= 12) std::memcpy(&len, r.Here(), 4);
    // In the length-first layout the text stands between its length and the two escapements, so
    // the size is 12 plus the length: 17 for five letters. Otherwise the escapements come first,
    // and the text runs to a NUL or to the end of the payload.
    if (size >= 13 && len >= 1 && size_t(len) == size - 12) {
      r.Get<int32>();
      text.assign(reinterpret_cast<const char*>(r.Here()), size_t(len));
      r.Skip(size_t(len));
      space = r.Get<float>();
      nonspace = r.Get<float>();
    } else {
      if (size < 8) return B_BAD_DATA;
      space = r.Get<float>();
      nonspace = r.Get<float>();
      const char* s = reinterpret_cast<const char*>(r.Here());
      text.assign(s, strnlen(s, r.Remaining()));
    }
    // The initialiser names nonspace first, the reverse of the order in the payload. Values that
    // aren't finite become 0.
    escapement_delta delta{std::isfinite(nonspace) ? nonspace : 0, std::isfinite(space) ? space : 0};
    fView->DrawString(text.c_str(), int32(text.size()), &delta);
    return B_OK;
  }

  status_t PlayShape(OpReader& r, size_t size, bool fill) {
    if (size < 8) return B_BAD_DATA;
    int32 opCount = r.Get<int32>(), ptCount = r.Get<int32>();
    // After the two counts come 4 bytes per op and 8 per point. Both counts are compared with a
    // quotient of the remaining size, so a huge count can't overflow a product.
    if (opCount < 0 || ptCount < 0 || size_t(opCount) > (size - 8) / 4 ||
        size_t(ptCount) > (size - 8 - size_t(opCount) * 4) / 8)
      return B_BAD_DATA;
    std::vector<uint32> ops(static_cast<size_t>(opCount));
    for (uint32& o : ops) o = r.Get<uint32>();
    std::vector<BPoint> pts(static_cast<size_t>(ptCount));
    for (BPoint& p : pts) p = r.GetPoint();
    if (!allFinite(pts.data(), ptCount)) return B_BAD_DATA;
    // The path is built directly in cairo here, so this method has to pair beginDraw with endDraw
    // itself. Errors in the loop therefore break out of it instead of returning.
    cairo_t* cr = beginDraw(fImpl);
    if (!cr) return B_OK;
    const State& st = fImpl.S();
    size_t next = 0;
    auto X = [&](size_t i) { return st.DX(double(pts[i].x) + 0.5); };
    auto Y = [&](size_t i) { return st.DY(double(pts[i].y) + 0.5); };
    status_t status = B_OK;
    for (uint32 o : ops) {
      // The low 24 bits hold a number of points and the high bits say what to do with them. One op
      // may combine several steps, taken in the order below: 0x90000002 moves to one point, draws
      // lines to two more and so uses three points.
      uint32 count = o & 0x00FFFFFF;
      if (o & 0x80000000u) {
        if (next + 1 > pts.size()) { status = B_BAD_DATA; break; }
        cairo_move_to(cr, X(next), Y(next));
        next++;
      }
      if (o & 0x10000000u) {
        if (count > pts.size() - next) { status = B_BAD_DATA; break; }
        for (uint32 i = 0; i < count; i++, next++) {
          // Without a current point there is nothing to draw from, so the first point becomes the
          // start of the path.
          if (!cairo_has_current_point(cr)) cairo_move_to(cr, X(next), Y(next));
          else cairo_line_to(cr, X(next), Y(next));
        }
      }
      if (o & 0x20000000u) {
        // A curve takes three points, two control points and its end, so the count has to be a
        // multiple of 3.
        if (count > pts.size() - next || count % 3 != 0) { status = B_BAD_DATA; break; }
        for (uint32 i = 0; i < count; i += 3, next += 3) {
          if (!cairo_has_current_point(cr)) cairo_move_to(cr, X(next), Y(next));
          cairo_curve_to(cr, X(next), Y(next), X(next + 1), Y(next + 1), X(next + 2), Y(next + 2));
        }
      }
      if (o & 0x0F000000u) {  // arcs of later releases: three points each, drawn as lines
        if (3 > pts.size() - next) { status = B_BAD_DATA; break; }
        for (int i = 0; i < 3; i++, next++) {
          if (!cairo_has_current_point(cr)) cairo_move_to(cr, X(next), Y(next));
          else cairo_line_to(cr, X(next), Y(next));
        }
      }
      if (o & 0x40000000u) cairo_close_path(cr);
    }
    // Painting waits until all ops have been read, so a damaged shape leaves no partial drawing
    // behind.
    if (status == B_OK) paintPath(fImpl, cr, fView->StipplePattern(), fill ? Fill::kFillAndOutline : Fill::kStroke);
    endDraw(fImpl);
    return status;
  }

  status_t DrawNested(const BPicture* sub, BPoint where, int32 depth);

  BView* fView;
  ViewImpl& fImpl;
  int32 fPushes = 0;
};

// Plays a picture inside two fresh states: one placing it at where, one for
// the picture's own origin and scale; every state the picture leaves pushed is
// popped again. (A recording view never plays: DrawPicture records instead.)
static status_t playAt(BView* view, ViewImpl& impl, const BPicture* picture, BPoint where, int32 depth) {
  if (depth > BPicture::kMaxNesting) return B_BAD_DATA;
  // The height of the stack is noted before the pushes. The loop at the end returns to it even
  // when playback stops halfway with an error.
  size_t level = impl.states.size();
  view->PushState();
  view->SetOrigin(where);
  // This second push folds the placement into the base transform. A SetOrigin in the picture then
  // replaces only the origin of the inner level and doesn't lose where.
  view->PushState();
  Player player(view, impl);
  status_t status = player.Play(picture, depth);
  while (impl.states.size() > level) view->PopState();
  return status;
}

status_t Player::DrawNested(const BPicture* sub, BPoint where, int32 depth) {
  return playAt(fView, fImpl, sub, where, depth);
}

}  // namespace fj_gfx

status_t BView::DrawPicture(const BPicture* picture, BPoint where) {
  if (picture == nullptr || !fj_gfx::finite(where)) return B_BAD_VALUE;
  // While recording, the picture isn't played: it is added to the sub-pictures of the outer one,
  // and the op holds just the position and the index. PlayOp finds it again through SubPictureAt.
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {
    int32 index = rec->Picture()->AddSubPicture(*picture);
    size_t at = rec->BeginDrawOp(B_PIC_DRAW_PICTURE);
    rec->Writer().PutPoint(where);
    rec->Writer().Put<int32>(index);
    rec->EndDrawOp(at);
    return B_OK;
  }
  return fj_gfx::playAt(this, *fImpl, picture, where, 0);
}
