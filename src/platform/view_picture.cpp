// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures and views: BeginPicture / EndPicture record a view's drawing
// into a BPicture; DrawPicture plays a picture's ops back into a view (or
// records it as a sub-picture while recording).
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "platform/picture_io.h"
#include "platform/region.h"
#include "platform/view.h"
#include "platform/view_impl.h"

using fj_gfx::IRect;
using fj_gfx::State;
using fj_gfx::ViewImpl;

// --- recording ---

void BView::BeginPicture(BPicture* picture) {
  // A null picture leaves the recorder stack as it was; a real one is emptied first, so recording
  // starts from a blank picture.
  if (picture == nullptr) return;
  *picture = BPicture();
  // Recordings nest: Rec() hands out the last entry, so the new recorder takes over until
  // EndPicture pops it. It has to be on the stack before the state is written, or the state would
  // miss the new picture.
  fImpl->recorders.push_back(std::make_unique<fj_gfx::PictureRecorder>(picture));
  RecordCurrentState();
}

// Writes the whole drawing state, so that playback into any view draws as
// recorded: at the start of a picture, and when a nested recording ends
// (the view's state may have changed behind the outer picture's back).
void BView::RecordCurrentState() {
  // A copy, not a reference: the setters below act on the same view, and the values still to be
  // written must not shift while they run.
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

// Ends the innermost recording and hands back the pointer given to BeginPicture, or null when
// nothing is being recorded. The pointer is fetched before the pop because the pop destroys the
// recorder that holds it. With the pop done, an outer recorder is on top again, so the state
// written next lands in the outer picture.
BPicture* BView::EndPicture() {
  if (fImpl->recorders.empty()) return nullptr;
  BPicture* picture = fImpl->recorders.back()->Picture();
  fImpl->recorders.pop_back();
  if (!fImpl->recorders.empty()) RecordCurrentState();
  return picture;
}

bool BView::IsRecording() const { return !fImpl->recorders.empty(); }

// --- playback ---

namespace fj_gfx {

// Decodes one picture's op stream and replays it as ordinary calls on the view. State ops change
// the view's current state and later drawing ops pick it up from there, so records must run in
// stream order. A sub-picture gets a Player of its own through playAt, and with it a separate push
// count.
class Player {
 public:
  Player(BView* view, ViewImpl& impl) : fView(view), fImpl(impl) {}

  // The depth counts pictures inside pictures; blockDepth, which starts at 0 here, counts state
  // blocks inside this one picture. Both have the same limit, which bounds the recursion when the
  // data is hostile to it or merely deep.
  status_t Play(const BPicture* picture, int32 depth) {
    if (depth > BPicture::kMaxNesting) return B_BAD_DATA;
    const std::vector<uint8>& ops = picture->OpData();
    return PlayOps(picture, ops.data(), ops.size(), depth, 0);
  }

  int32 Pushes() const { return fPushes; }

 private:
  // Walks a run of records, each a 2-byte op, a 4-byte payload size and the payload. The two
  // state-change ops hold further records as their payload, so they recurse one block deeper while
  // the picture depth stays the same. The picture is passed along because sub-picture indexes
  // refer to its list.
  status_t PlayOps(const BPicture* picture, const uint8* data, size_t size, int32 depth, int32 blockDepth) {
    if (blockDepth > BPicture::kMaxNesting) return B_BAD_DATA;
    OpReader records(data, size);
    // Six bytes is the record header, so a tail shorter than that ends the walk without an error.
    while (records.Remaining() >= 6) {
      int16 op = records.Get<int16>();
      int32 payload = records.Get<int32>();
      // The sign is tested before the cast, since a negative size would turn into a huge unsigned
      // one.
      if (payload < 0 || size_t(payload) > records.Remaining()) return B_BAD_DATA;
      const uint8* body = records.Here();
      // The reader moves past the payload before the op is played, so a handler that reads less
      // than its payload, or an unknown op, cannot throw off the next record. With a payload of 8,
      // the next header starts 14 bytes after this one.
      records.Skip(size_t(payload));
      status_t status;
      if (op == B_PIC_ENTER_STATE_CHANGE || op == B_PIC_ENTER_FONT_STATE)
        status = PlayOps(picture, body, size_t(payload), depth, blockDepth + 1);
      else status = PlayOp(picture, op, body, size_t(payload), depth);
      // The first failure stops the playback; whatever was drawn before it stays drawn.
      if (status != B_OK) return status;
    }
    return B_OK;
  }

  // Tells the two name layouts apart by whether the leading integer matches the payload size.
  // "Sans" with a length is 8 bytes and 8 - 4 = 4 matches; "Sans" with a NUL is 5 bytes, and its
  // first four letters read as an integer are far from 1. The classic form ends at the payload's
  // end if there is no NUL, and is cut to 63 bytes.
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
    if (n >= 64) n = 63;
    *out = std::string(s, n);
    return true;
  }

  // Plays one non-block record. Cases that read fixed fields check the payload size before
  // reading; extra bytes at the end are ignored. Coordinates that are not finite are refused here,
  // before they reach the view.
  status_t PlayOp(const BPicture* picture, int16 op, const uint8* body, size_t size, int32 depth) {
    OpReader r(body, size);
    BView& v = *fView;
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
        // Separate declarators run left to right, so the reads follow the stream's order. Reads
        // placed directly in a call's argument list would have no such guarantee.
        BPoint a = r.GetPoint(), b = r.GetPoint();
        if (!finite(a) || !finite(b)) return B_BAD_DATA;
        // Drawing ops carry no pattern of their own; they use the stipple that the view's current
        // state holds.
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
        // Bounds the count by the bytes present before anything is allocated. A 20-byte payload
        // has room for (20 - 4) / 8 = 2 points, so a count of 3 is refused. Dividing the size
        // avoids a multiplication that could overflow.
        if (n < 0 || size_t(n) > (size - 4) / 8) return B_BAD_DATA;
        std::vector<BPoint> pts(static_cast<size_t>(n));
        for (BPoint& p : pts) p = r.GetPoint();
        if (!allFinite(pts.data(), n)) return B_BAD_DATA;
        if (n == 0) return B_OK;
        if (op == B_PIC_STROKE_POLYGON) {
          // The closing flag is an optional byte after the points; without it the polygon is
          // closed.
          bool closed = r.Remaining() >= 1 ? r.Get<uint8>() != 0 : true;
          v.StrokePolygon(pts.data(), n, closed, v.StipplePattern());
        } else {
          v.FillPolygon(pts.data(), n, v.StipplePattern());
        }
        return B_OK;
      }
      case B_PIC_STROKE_SHAPE:
      case B_PIC_FILL_SHAPE: return PlayShape(r, size, op == B_PIC_FILL_SHAPE);
      case B_PIC_DRAW_STRING: return PlayString(r, size);
      case B_PIC_DRAW_PIXELS: {
        // Two rects take 32 bytes and five integers 20. What follows is pixel data, handed to
        // DrawPixels together with its real length.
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
        // The index is looked up in the picture being played, not in the outermost one, so each
        // nested picture resolves its own sub-pictures.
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
        // Two layouts, told apart by the size modulo 16. A count followed by float rects gives 4 +
        // 16n, so 36 bytes hold two rects. A bounding box followed by integer rects gives 16 +
        // 16n, so 48 bytes also hold two.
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
        // A region without rects is passed on as well. As a constraint it differs from null:
        // RecomputeClip intersects with an empty list and leaves no clip area, while having no
        // constraint leaves the parent's clip.
        v.ConstrainClippingRegion(&region);
        return B_OK;
      }
      case B_PIC_CLEAR_CLIPPING_RECTS: v.ConstrainClippingRegion(nullptr); return B_OK;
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
        // Counted across nested state blocks, as they run in the same Player, so a push in one
        // block can be matched by a pop in another.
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
        // A mode outside the known range is ignored and the current one kept, so one odd value
        // does not end the playback.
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
        BFont f;
        // Font ops change one attribute each: fetch the current font, alter the copy, and set it
        // back with a mask naming just that attribute.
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
        // The casts below keep the low bits that fit the attribute. B_PIC_SET_FONT_BPP has no
        // branch, so its value is read and has no effect.
        if (!need(4)) return B_BAD_DATA;
        int32 value = r.Get<int32>();
        BFont f;
        v.GetFont(&f);
        // clang-format off
        if (op == B_PIC_SET_FONT_SPACING) { f.SetSpacing(uint8(value)); v.SetFont(&f, B_FONT_SPACING); }
        else if (op == B_PIC_SET_FONT_ENCODING) { f.SetEncoding(uint8(value)); v.SetFont(&f, B_FONT_ENCODING); }
        else if (op == B_PIC_SET_FONT_FLAGS) { f.SetFlags(uint32(value)); v.SetFont(&f, B_FONT_FLAGS); }
        else if (op == B_PIC_SET_FONT_FACE) { f.SetFace(uint16(value)); v.SetFont(&f, B_FONT_FACE); }
        // clang-format on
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
        // clang-format off
        if (op == B_PIC_SET_FONT_SIZE) { f.SetSize(value); v.SetFont(&f, B_FONT_SIZE); }
        else if (op == B_PIC_SET_FONT_SHEAR) { f.SetShear(value); v.SetFont(&f, B_FONT_SHEAR); }
        else { f.SetRotation(value); v.SetFont(&f, B_FONT_ROTATION); }
        // clang-format on
        return B_OK;
      }
      default: return B_OK;  // unknown or unsupported (clip to picture/shape, transforms): skipped by size
    }
  }

  // Handles two layouts. The later one is length, bytes, then two floats, so its size is 12 plus
  // the length: "Hi" takes 14 bytes with a length of 2. Anything else is read as two floats
  // followed by text up to a NUL or the payload's end.
  status_t PlayString(OpReader& r, size_t size) {
    float space = 0, nonspace = 0;
    std::string text;
    int32 len = 0;
    // Peeks at the length without moving the reader, so the classic branch can still read its
    // first float from the same bytes.
    if (size >= 12) std::memcpy(&len, r.Here(), 4);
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
    // The payload stores the space value first, while the struct is filled with nonspace first. A
    // value that is not finite becomes 0, so the text is still drawn.
    escapement_delta delta{std::isfinite(nonspace) ? nonspace : 0, std::isfinite(space) ? space : 0};
    fView->DrawString(text.c_str(), int32(text.size()), &delta);
    return B_OK;
  }

  // Rebuilds a shape as a cairo path and paints it. The payload is two counts, the op words, then
  // the points; the words consume the points in order through one shared index.
  status_t PlayShape(OpReader& r, size_t size, bool fill) {
    if (size < 8) return B_BAD_DATA;
    int32 opCount = r.Get<int32>(), ptCount = r.Get<int32>();
    // Order matters: the op count is checked first, so that the subtraction in the point check
    // cannot wrap. With 56 bytes and 2 ops, (56 - 8 - 8) / 8 = 5 points fit at most.
    if (opCount < 0 || ptCount < 0 || size_t(opCount) > (size - 8) / 4 ||
        size_t(ptCount) > (size - 8 - size_t(opCount) * 4) / 8)
      return B_BAD_DATA;
    std::vector<uint32> ops(static_cast<size_t>(opCount));
    for (uint32& o : ops) o = r.Get<uint32>();
    std::vector<BPoint> pts(static_cast<size_t>(ptCount));
    for (BPoint& p : pts) p = r.GetPoint();
    if (!allFinite(pts.data(), ptCount)) return B_BAD_DATA;
    // From here on a bad op word breaks out of the loop instead of returning, so that endDraw runs
    // for each context beginDraw gave out.
    cairo_t* cr = beginDraw(fImpl);
    if (!cr) return B_OK;
    const State& st = fImpl.S();
    size_t next = 0;
    // The half is added in user units, before scaling, to aim at the middle of the user pixel.
    // With no offset, x = 10 lands on 10.5 at scale 1 and on 21 at scale 2, where that pixel spans
    // 20 to 22. The callers check the index.
    auto X = [&](size_t i) { return st.DX(double(pts[i].x) + 0.5); };
    auto Y = [&](size_t i) { return st.DY(double(pts[i].y) + 0.5); };
    status_t status = B_OK;
    for (uint32 o : ops) {
      // The low 24 bits are a point count and the high bits are flags. One word may set several,
      // handled in the order below: 0xD0000003 moves to one point, draws lines to three more and
      // closes the path, using four points.
      uint32 count = o & 0x00FFFFFF;
      if (o & 0x80000000u) {
        if (next + 1 > pts.size()) {
          status = B_BAD_DATA;
          break;
        }
        cairo_move_to(cr, X(next), Y(next));
        next++;
      }
      if (o & 0x10000000u) {
        // The index never exceeds the number of points, so this subtraction cannot wrap.
        if (count > pts.size() - next) {
          status = B_BAD_DATA;
          break;
        }
        for (uint32 i = 0; i < count; i++, next++) {
          if (!cairo_has_current_point(cr)) cairo_move_to(cr, X(next), Y(next));
          else cairo_line_to(cr, X(next), Y(next));
        }
      }
      if (o & 0x20000000u) {
        // The count is in points, three to a curve, so 6 means two curves. A count not divisible
        // by 3 would let the last curve read past the points that were checked.
        if (count > pts.size() - next || count % 3 != 0) {
          status = B_BAD_DATA;
          break;
        }
        for (uint32 i = 0; i < count; i += 3, next += 3) {
          // Without a current point, the curve starts at its own first control point.
          if (!cairo_has_current_point(cr)) cairo_move_to(cr, X(next), Y(next));
          cairo_curve_to(cr, X(next), Y(next), X(next + 1), Y(next + 1), X(next + 2), Y(next + 2));
        }
      }
      if (o & 0x0F000000u) {  // arcs of later releases: three points each, drawn as lines
        // The word's count plays no part here; the arc flags take exactly three points.
        if (3 > pts.size() - next) {
          status = B_BAD_DATA;
          break;
        }
        for (int i = 0; i < 3; i++, next++) {
          if (!cairo_has_current_point(cr)) cairo_move_to(cr, X(next), Y(next));
          else cairo_line_to(cr, X(next), Y(next));
        }
      }
      if (o & 0x40000000u) cairo_close_path(cr);
    }
    // The shape is painted once all its words have been read, so a bad word means that none of it
    // appears.
    if (status == B_OK) paintPath(fImpl, cr, fView->StipplePattern(), fill ? Fill::kFillAndOutline : Fill::kStroke);
    endDraw(fImpl);
    return status;
  }

  // Defined after playAt, which it calls; playAt in turn creates a Player and so needs the
  // complete class first.
  status_t DrawNested(const BPicture* sub, BPoint where, int32 depth);

  BView* fView;
  ViewImpl& fImpl;
  // Pushes made by this picture and not yet popped; the two states playAt adds are not counted, so
  // the picture cannot pop them.
  int32 fPushes = 0;
};

// Plays a picture inside two fresh states: one placing it at where, one for
// the picture's own origin and scale; every state the picture leaves pushed is
// popped again. (A recording view never plays: DrawPicture records instead.)
static status_t playAt(BView* view, ViewImpl& impl, const BPicture* picture, BPoint where, int32 depth) {
  if (depth > BPicture::kMaxNesting) return B_BAD_DATA;
  // The level is taken before the pushes, and the unwinding goes by it whether or not the playback
  // succeeded. From level 1, two pushes here and two left over by the picture make 5, and all four
  // are popped.
  size_t level = impl.states.size();
  view->PushState();
  view->SetOrigin(where);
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

// While recording, this stores a reference by index plus the position; otherwise it plays the
// picture at once and returns the playback's status.
status_t BView::DrawPicture(const BPicture* picture, BPoint where) {
  // Refusing a bad position here also protects recordings: playback treats such a point as bad
  // data and would stop there.
  if (picture == nullptr || !fj_gfx::finite(where)) return B_BAD_VALUE;
  if (fj_gfx::PictureRecorder* rec = fImpl->Rec()) {
    // The sub-picture is added first because the op needs its index. The payload is 8 bytes of
    // point and 4 of index, the 12 bytes PlayOp asks for.
    int32 index = rec->Picture()->AddSubPicture(*picture);
    size_t at = rec->BeginDrawOp(B_PIC_DRAW_PICTURE);
    rec->Writer().PutPoint(where);
    rec->Writer().Put<int32>(index);
    rec->EndDrawOp(at);
    return B_OK;
  }
  return fj_gfx::playAt(this, *fImpl, picture, where, 0);
}
