// SPDX-License-Identifier: GPL-2.0-or-later
// BView::DrawPixels: the pixel resampler. Pixels of any colour space (and
// our spool writer's run-length coded rows) are scaled into the view's
// device pixels, bilinear when enlarging and averaged when reducing, and
// copied straight into the bitmap at 1:1.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/bitmap.h"
#include "platform/color_map.h"
#include "platform/picture.h"
#include "platform/picture_io.h"
#include "platform/pixel_runs.h"
#include "platform/view.h"
#include "platform/view_impl.h"

namespace fj_gfx {
namespace {

// Reads one pixel of a buffer as straight RGBA; 'transparent' marks the
// colour space's magic transparent value.
struct PixelIn {
  uint8 r, g, b, a;
  bool magic;
};

PixelIn readPixel(color_space cs, const uint8* row, int32 x, const color_map* map) {
  PixelIn p{0, 0, 0, 255, false};
  bool big = (uint32(cs) & 0x1000) != 0;
  color_space base = color_space(uint32(cs) & ~0x1000u);
  switch (base) {
    case B_RGB32:
    case B_RGBA32: {
      const uint8* s = row + size_t(x) * 4;
      uint8 b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3];
      if (big) {
        uint8 t = b0;
        b0 = b3;
        b3 = t;
        t = b1;
        b1 = b2;
        b2 = t;
      }
      p = PixelIn{b2, b1, b0, base == B_RGBA32 ? b3 : uint8(255), false};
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
      auto five = [](uint32 c) { return uint8((c << 3) | (c >> 2)); };
      if (base == B_RGB16) {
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
      const rgb_color& c = map->color_list[i];
      p = PixelIn{c.red, c.green, c.blue, 255, i == B_TRANSPARENT_MAGIC_CMAP8};
      break;
    }
    case B_GRAY8: p = PixelIn{row[x], row[x], row[x], 255, false}; break;
    case B_GRAY1: {
      uint8 v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;  // a set bit is black
      p = PixelIn{v, v, v, 255, false};
      break;
    }
    default: break;
  }
  return p;
}

constexpr int64 kMaxConvertedPixels = int64(1) << 27;

}  // namespace
}  // namespace fj_gfx

using fj_gfx::IRect;
using fj_gfx::State;
using fj_gfx::ViewImpl;

namespace {

typedef float Lanes __attribute__((vector_size(16)));

// n gray or 24-bit (blue, green, red) pixels as opaque 32-bit pixels.
void opaqueFromGray(uint32* out, const uint8* in, size_t n) {
  for (size_t x = 0; x < n; x++) out[x] = 0xFF000000u | uint32(in[x]) * 0x010101u;
}

// n one-bit pixels from pixel `first` of a row (most significant bit first,
// a set bit black) as opaque 32-bit pixels.
void opaqueFromGray1(uint32* out, const uint8* row, size_t first, size_t n) {
  for (size_t x = 0; x < n; x++) {
    const size_t at = first + x;
    out[x] = ((row[at / 8] >> (7 - at % 8)) & 1) != 0 ? 0xFF000000u : 0xFFFFFFFFu;
  }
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
  __m128i bytes = _mm_cvtsi32_si128(int(v | 0xFF000000u));
  __m128i zero = _mm_setzero_si128();
  return Lanes(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
#else
  return Lanes{float(p[0]), float(p[1]), float(p[2]), 255.0f};
#endif
}

}  // namespace

namespace {

// Gives the pixel rows [lo, hi) of the image, row lo first and rows
// bytesPerRow apart; null when they cannot be had (damaged or no memory).
using TRowSupply = std::function<const uint8*(int32 lo, int32 hi)>;

// Draws the source rect of a width x height image into the view; the
// image's rows are asked of `supply` once, for the rows the drawing reads.
status_t drawRows(ViewImpl& d, BRect src, BRect dst, int32 width, int32 height, int32 bytesPerRow, color_space space,
                  const TRowSupply& supply);

}  // namespace

status_t BView::DrawPixels(BRect src, BRect dst, int32 width, int32 height, int32 bytesPerRow, color_space space,
                           const void* pixels, size_t length) {
  if ((uint32(space) & kPixelRunsSpace) != 0) {
    // Run-length coded rows (our own spool writer's form): recorded as
    // they are, decoded to their plain form to be drawn.
    color_space base = B_NO_COLOR_SPACE;
    int32 pixelBytes = 0;
    bool rowRepeats = false;
    const bool known = PixelRunsForm(uint32(space), &base, &pixelBytes, &rowRepeats);
    if (pixels == nullptr || !known || width <= 0 || height <= 0 || width > BBitmap::kMaxDimension ||
        height > BBitmap::kMaxDimension)
      return B_BAD_DATA;
    // B_GRAY1 rows are coded byte by byte.
    const int32 codedWidth = PixelRunsCodedWidth(base, width);
    if (int64(bytesPerRow) < int64(codedWidth) * pixelBytes) return B_BAD_DATA;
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
    if (int64(height) * bytesPerRow > kMaxDecodedPixelRuns) return B_NO_MEMORY;
    const uint8* coded = static_cast<const uint8*>(pixels);
    if (!DecodePixelRuns(coded, length, codedWidth, height, bytesPerRow, pixelBytes, nullptr, rowRepeats))
      return B_BAD_DATA;
    // Only the rows the drawing reads are decoded (none when the pixels
    // fall outside the clip, as in the bands beside a strip's own), and at
    // 1:1 only a few rows at a time.
    std::vector<uint8> rows;
    TPixelRunRows decoder(coded, length, codedWidth, height, bytesPerRow, pixelBytes, rowRepeats);
    auto supply = [&](int32 lo, int32 hi) -> const uint8* {
      rows.resize(size_t(hi - lo) * size_t(bytesPerRow));
      return decoder.Decode(lo, hi, rows.data()) ? rows.data() : nullptr;
    };
    return drawRows(*fImpl, src, dst, width, height, bytesPerRow, base, supply);
  }
  int32 bits = bits_per_pixel(space);
  if (pixels == nullptr || bits == 0 || width <= 0 || height <= 0 || width > BBitmap::kMaxDimension ||
      height > BBitmap::kMaxDimension || bytesPerRow <= 0)
    return B_BAD_DATA;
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
    size_t n = std::min(length, size_t(int64(height) * bytesPerRow));
    w.PutBytes(pixels, n);
    for (size_t i = n; i < size_t(int64(height) * bytesPerRow); i++) w.Put<uint8>(0);  // pad a short last row
    rec->EndDrawOp(at);
    return B_OK;
  }
  const uint8* in = static_cast<const uint8*>(pixels);
  return drawRows(d, src, dst, width, height, bytesPerRow, space,
                  [&](int32 lo, int32) -> const uint8* { return in + size_t(lo) * size_t(bytesPerRow); });
}

namespace {

status_t drawRows(ViewImpl& d, BRect src, BRect dst, int32 width, int32 height, int32 bytesPerRow, color_space space,
                  const TRowSupply& supply) {
  // The source area is [left, right+1) of whole pixels inside the buffer.
  double sl = std::max(0.0, std::floor(double(src.left))), st0 = std::max(0.0, std::floor(double(src.top)));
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
  fj_gfx::IRect visible{X1, Y1, X0, Y0};
  for (const IRect& r : st.clip) {
    visible.l = std::min(visible.l, r.l);
    visible.t = std::min(visible.t, r.t);
    visible.r = std::max(visible.r, r.r);
    visible.b = std::max(visible.b, r.b);
  }
  visible = fj_gfx::intersect(visible, IRect{X0, Y0, X1, Y1});
  if (X1 <= X0 || Y1 <= Y0 || visible.Empty()) {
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
  auto taps = [](int32 from, int32 to, int32 origin, double scale, double first, double end, std::vector<Tap>* out,
                 std::vector<int32>* starts) {
    int32 lastIndex = int32(end) - 1, firstIndex = int32(first);
    for (int32 i = from; i < to; i++) {
      starts->push_back(int32(out->size()));
      if (scale <= 1.0) {
        double c = first + (double(i - origin) + 0.5) * scale - 0.5;
        double f0 = std::floor(c);
        float f = float(c - f0);
        // Near-whole positions (a page image at almost 1:1) read one pixel.
        if (f < 1.0f / 512) f = 0.0f;
        if (f > 1.0f - 1.0f / 512) {
          f0 += 1;
          f = 0.0f;
        }
        int32 a = std::clamp(int32(f0), firstIndex, lastIndex), b = std::clamp(int32(f0) + 1, firstIndex, lastIndex);
        if (f < 1.0f) out->push_back(Tap{a, 1.0f - f});
        if (f > 0.0f) out->push_back(Tap{b, f});
      } else {
        double lo = first + double(i - origin) * scale, hi = std::min(lo + scale, end);
        for (int32 k = int32(std::floor(lo)); k < int32(std::ceil(hi)); k++) {
          double w = std::min(hi, double(k) + 1) - std::max(lo, double(k));
          if (w > 0) out->push_back(Tap{std::clamp(k, firstIndex, lastIndex), float(w / scale)});
        }
      }
    }
    starts->push_back(int32(out->size()));
  };
  bool copyMode = st.mode == B_OP_COPY || st.mode == B_OP_SELECT;
  bool alphaMode = st.mode == B_OP_ALPHA;
  // Whole pixels at 1:1 (a page image played at the scale it was recorded
  // for): every device pixel reads one source pixel at weight 1, so the
  // filter reduces to a conversion; plain 32-bit pixels need no arithmetic.
  bool whole = int64(X1) - X0 == int64(sr - sl) && int64(Y1) - Y0 == int64(sb - st0);
  int32 sx = int32(sl) + (visible.l - X0), sy = int32(st0) + (visible.t - Y0);
  bool rgba = space == B_RGBA32;
  bool plain = (space == B_RGB32 || rgba) && !alphaMode;
  // Gray and 24-bit pixels (the spool writer's compact strips) convert
  // straight to opaque 32-bit pixels too.
  bool compact = space == B_GRAY8 || space == B_RGB24 || space == B_GRAY1;
  // The filter taps when scaling; the rows they (or the 1:1 copy) read.
  std::vector<Tap> colTaps, rowTaps;
  std::vector<int32> colStart, rowStart;
  int32 firstRow = sy, endRow = sy + vh;
  if (!whole) {
    taps(visible.l, visible.r, X0, (sr - sl) / double(X1 - X0), sl, sr, &colTaps, &colStart);
    taps(visible.t, visible.b, Y0, (sb - st0) / double(Y1 - Y0), st0, sb, &rowTaps, &rowStart);
    firstRow = height;
    endRow = 0;
    for (const Tap& t : rowTaps) {
      firstRow = std::min(firstRow, t.index);
      endRow = std::max(endRow, t.index + 1);
    }
    if (endRow <= firstRow) {  // no tap reads a row: any row will do
      firstRow = 0;
      endRow = 1;
    }
  }
  if (whole && (plain || compact) && copyMode && cairo_surface_get_type(d.surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    // Opaque pixels painted over the bitmap replace what is there: copied
    // into the clipped part of the bitmap's memory directly, a few rows
    // asked of the supply at a time.
    cairo_surface_flush(d.surface);
    uint8* surfaceBits = cairo_image_surface_get_data(d.surface);
    int stride = cairo_image_surface_get_stride(d.surface);
    const IRect surfaceRect{0, 0, cairo_image_surface_get_width(d.surface), cairo_image_surface_get_height(d.surface)};
    if (surfaceBits) {
      constexpr int32 kRowsAtOnce = 32;
      for (const IRect& c : st.clip) {
        IRect a = fj_gfx::intersect(fj_gfx::intersect(c, visible), surfaceRect);
        if (a.Empty()) continue;
        size_t n = size_t(a.r - a.l);
        const size_t first = size_t(sx) + size_t(a.l - visible.l);
        for (int32 y0 = a.t; y0 < a.b; y0 += kRowsAtOnce) {
          const int32 y1 = std::min(a.b, y0 + kRowsAtOnce);
          const uint8* rows = supply(sy + (y0 - visible.t), sy + (y1 - visible.t));
          if (rows == nullptr) {
            cairo_surface_mark_dirty(d.surface);
            fj_gfx::endDraw(d);
            return B_BAD_DATA;
          }
          for (int32 y = y0; y < y1; y++) {
            uint32* o = reinterpret_cast<uint32*>(surfaceBits + size_t(y) * size_t(stride)) + a.l;
            const uint8* row = rows + size_t(y - y0) * size_t(bytesPerRow);
            if (space == B_GRAY8) {
              opaqueFromGray(o, row + first, n);
            } else if (space == B_GRAY1) {
              opaqueFromGray1(o, row, first, n);
            } else if (space == B_RGB24) {
              opaqueFrom24(o, row + first * 3, n);
            } else {
              opaqueCopy(o, row + first * 4, n);
            }
          }
        }
      }
      cairo_surface_mark_dirty(d.surface);
      fj_gfx::endDraw(d);
      return B_OK;
    }
  }
  const uint8* in = supply(firstRow, endRow);
  if (in == nullptr) {
    fj_gfx::endDraw(d);
    return B_BAD_DATA;
  }
  auto rowAt = [&](int32 y) { return in + size_t(y - firstRow) * size_t(bytesPerRow); };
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
  auto premul = [&](int32 x, int32 y, float* acc, float w) {
    fj_gfx::PixelIn p = fj_gfx::readPixel(space, rowAt(y), x, map);
    float a;
    if (copyMode) a = 1.0f;                          // copy ignores transparency
    else if (!alphaMode) a = p.magic ? 0.0f : 1.0f;  // over and the rest: only the magic value is clear
    else a = p.magic ? 0.0f : p.a / 255.0f;
    acc[0] += w * a * p.r;
    acc[1] += w * a * p.g;
    acc[2] += w * a * p.b;
    acc[3] += w * a * 255.0f;
  };
  auto pack = [](const float* acc) {
    auto ch = [](float v) { return uint32(std::clamp(std::lround(v), 0L, 255L)); };
    uint32 alpha = ch(acc[3]);
    return (alpha << 24) | (std::min(ch(acc[0]), alpha) << 16) | (std::min(ch(acc[1]), alpha) << 8) |
           std::min(ch(acc[2]), alpha);
  };
  if (whole) {
    for (int32 y = 0; y < vh; y++) {
      uint32* o = reinterpret_cast<uint32*>(out + size_t(y) * outStride);
      const uint8* row = rowAt(sy + y);
      if (plain) {
        const uint8* s = row + size_t(sx) * 4;
        if (copyMode) {
          opaqueCopy(o, s, size_t(vw));
        } else {
          for (int32 x = 0; x < vw; x++) {
            uint32 v;
            std::memcpy(&v, s + size_t(x) * 4, 4);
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
          for (int32 j = 0; j < g; j++) most = std::max(most, colStart[x + j + 1] - colStart[x + j]);
          for (int32 ry = rowStart[y]; ry < rowStart[y + 1]; ry++) {
            const uint8* row = rowAt(rowTaps[ry].index);
            float wr = rowTaps[ry].weight;
            for (int32 k = 0; k < most; k++) {
              for (int32 j = 0; j < g; j++) {
                int32 cx = colStart[x + j] + k;
                if (cx >= colStart[x + j + 1]) continue;
                const uint8* px = row + size_t(colTaps[cx].index) * 4;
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
  cairo_set_operator(cr, st.mode == B_OP_INVERT ? CAIRO_OPERATOR_OVER : paint.op);
  cairo_set_source_surface(cr, image, visible.l, visible.t);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, visible.l, visible.t, vw, vh);
  if (st.mode == B_OP_BLEND) {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, 0.5);
  } else {
    cairo_fill(cr);
  }
  cairo_surface_destroy(image);
  fj_gfx::endDraw(d);
  return B_OK;
}

}  // namespace
