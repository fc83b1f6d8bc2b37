// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/halftoner.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/color_match.h"
#include "imaging/model_rules.h"
#include "imaging/print_guru.h"
#include "platform/color_map.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

// Turns rows of 32-bit or palette pixels into dot planes in two stages: the colour matcher makes
// rows of ink amounts, one byte per sample, and the ditherers turn those rows into dots in the
// halftoner's own raster or in one passed in. Both stages can run in one call, or a caller can
// hold the inks of a 32-bit row between them and dither later. Error diffusers carry state from
// row to row, so rows have to reach them in ascending order. A row of white pixels is reported as
// blank, and the one-call path leaves it undithered.
THalftoner* gHalftoner = nullptr;

namespace {

// Pixels lie in memory as blue, green, red and a fourth byte that becomes alpha, so the colour
// indices run backwards.
inline rgb_color pixel32(const uint8* p) { return rgb_color{p[2], p[1], p[0], p[3]}; }

inline rgb_color pixel8(const uint8* p) { return system_colors()->color_list[*p]; }

// A 32-bit pixel's colour without its fourth byte; kNoColor matches none.
constexpr uint32 kNoColor = 0x01000000u;
// Read as a little-endian word, blue lands in bits 0-7, green in 8-15 and red in 16-23.
// colorInks32 builds its cacheKey in the same layout, so the two have to change together. With the
// top byte masked off, no key can equal kNoColor, which has bit 24 set.
inline uint32 colorKey(const uint8* p) {
  uint32 v;
  std::memcpy(&v, p, 4);
  return v & 0x00FFFFFFu;
}

// Number of white 32-bit pixels (the fourth byte aside) from p on, at most n.
inline int32 whiteRun(const uint8* p, int32 n) {
  int32 i = 0;
  for (; i + 2 <= n; i += 2) {
    uint64 v;
    std::memcpy(&v, p + size_t(i) * 4, 8);
    // A failing pair may still begin with a white pixel, which the single-pixel loop below
    // settles. With three white pixels before an inked one, this loop stops at i = 2 and the next
    // one at 3.
    if ((v & 0x00FFFFFF00FFFFFFull) != 0x00FFFFFF00FFFFFFull) break;
  }
  for (; i < n; ++i) {
    uint32 v;
    std::memcpy(&v, p + size_t(i) * 4, 4);
    if ((v & 0x00FFFFFFu) != 0x00FFFFFFu) break;
  }
  return i;
}

// Stores one pixel's inks; kBlackPerPixel is 2 when black runs at twice the
// colour's horizontal resolution.
template <int kBlackPerPixel>
inline void storeInks(int32 i, const kcmy_color& ink, uint8* k, uint8* c, uint8* m, uint8* y) {
  if constexpr (kBlackPerPixel == 2) {
    k[2 * ptrdiff_t(i)] = ink.black;
    k[2 * ptrdiff_t(i) + 1] = ink.black;
  } else {
    k[i] = ink.black;
  }
  c[i] = ink.cyan;
  m[i] = ink.magenta;
  y[i] = ink.yellow;
}

// Keeps the four bytes in memory order; the interleaving in spreadInks relies on black coming
// first, then cyan, magenta and yellow.
inline uint32 packInk(const kcmy_color& ink) {
  uint32 v;
  std::memcpy(&v, &ink, 4);
  return v;
}

inline kcmy_color unpackInk(uint32 v) {
  kcmy_color ink;
  std::memcpy(&ink, &v, 4);
  return ink;
}

// Spreads n packed inks (k, c, m, y bytes each) from `packed` into the ink
// rows from pixel `at` on.
template <int kBlackPerPixel>
void spreadInks(const uint32* packed, int32 n, int32 at, uint8* k, uint8* c, uint8* m, uint8* y) {
  int32 i = 0;
#if defined(__SSE2__)
  // Sixteen pixels at a time: three rounds of byte interleaving turn four
  // registers of packed inks into sixteen bytes of each ink.
  for (; i + 16 <= n; i += 16) {
    auto load = [&](int32 j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i + j)); };
    // v0 holds pixels 0-3, v1 pixels 4-7 and so on. The first round pairs pixels four apart (k0 k4
    // c0 c4 ...), the second brings in those two apart (k0 k2 k4 k6 c0 ...), and the third puts
    // them in order: kc0 is k0..k7 followed by c0..c7, and my0 is the same for magenta and yellow.
    // kc1 and my1 hold pixels 8-15.
    const __m128i v0 = load(0), v1 = load(4), v2 = load(8), v3 = load(12);
    const __m128i a0 = _mm_unpacklo_epi8(v0, v1), a1 = _mm_unpackhi_epi8(v0, v1);
    const __m128i a2 = _mm_unpacklo_epi8(v2, v3), a3 = _mm_unpackhi_epi8(v2, v3);
    const __m128i b0 = _mm_unpacklo_epi8(a0, a1), b1 = _mm_unpackhi_epi8(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi8(a2, a3), b3 = _mm_unpackhi_epi8(a2, a3);
    const __m128i kc0 = _mm_unpacklo_epi8(b0, b1), my0 = _mm_unpackhi_epi8(b0, b1);
    const __m128i kc1 = _mm_unpacklo_epi8(b2, b3), my1 = _mm_unpackhi_epi8(b2, b3);
    const __m128i kk = _mm_unpacklo_epi64(kc0, kc1);
    const int32 p = at + i;
    auto store = [](uint8* to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); };
    if constexpr (kBlackPerPixel == 2) {
      // Interleaving a register with itself doubles each byte (k0 k0 k1 k1 ...), so sixteen pixels
      // fill 32 black bytes.
      store(k + 2 * ptrdiff_t(p), _mm_unpacklo_epi8(kk, kk));
      store(k + 2 * ptrdiff_t(p) + 16, _mm_unpackhi_epi8(kk, kk));
    } else {
      store(k + p, kk);
    }
    store(c + p, _mm_unpackhi_epi64(kc0, kc1));
    store(m + p, _mm_unpacklo_epi64(my0, my1));
    store(y + p, _mm_unpackhi_epi64(my0, my1));
  }
#endif
  // Takes the last n % 16 pixels, or all n when SSE2 is not available.
  for (; i < n; ++i) storeInks<kBlackPerPixel>(at + i, unpackInk(packed[i]), k, c, m, y);
}

// Ink amounts of one row of 32-bit pixels. Returns false as soon as any
// pixel is not pure white. Colours are interpolated straight from the
// matcher's table, and a pixel of the same colour as the one before it
// reuses its ink: the result of matching depends on the colour alone. The
// matcher's one-entry cache is left as matching pixel by pixel would leave
// it (the last colour matched, with the alpha of the pixel that put it
// there). The inks of a stretch of pixels are first gathered packed, then
// spread into the four rows.
template <int kBlackPerPixel>
bool colorInks32(const uint8* src, int32 n, TColorMatch* cm, uint8* k, uint8* c, uint8* m, uint8* y) {
  // The stretch bounds the stack buffer whatever the row length: 600 pixels go through as 256, 256
  // and 88. The key and cache variables live outside the stretch loop, so reuse carries on across
  // its boundaries.
  constexpr int32 kStretch = 256;
  uint32 packed[kStretch];
  bool blank = true;
  uint32 lastKey = kNoColor;
  uint32 lastInk = 0;
  const rgb_color& cached = cm->fCacheKey;
  // Starts from the matcher's present entry, so that meeting the same colour first leaves that
  // entry alone, alpha included.
  uint32 cacheKey =
      cm->fCacheFilled ? uint32(cached.blue) | uint32(cached.green) << 8 | uint32(cached.red) << 16 : kNoColor;
  const uint8* cachePixel = nullptr;
  uint32 cacheInk = 0;
  for (int32 from = 0; from < n; from += kStretch) {
    const int32 count = std::min(kStretch, n - from);
    const uint8* p = src + size_t(from) * 4;
    for (int32 i = 0; i < count; ++i, p += 4) {
      const uint32 key = colorKey(p);
      if (key == 0x00FFFFFFu) {
        // A run of white pixels needs no ink.
        const int32 run = whiteRun(p, count - i);
        std::memset(packed + i, 0, size_t(run) * 4);
        // The loop header adds the last step itself. The run is at least 1, because the current
        // pixel is white, and it stops at the end of the stretch.
        i += run - 1;
        p += size_t(run - 1) * 4;
        continue;
      }
      // White runs leave lastKey alone, so a colour that resumes after a white gap still reuses
      // its ink. Clearing blank only here is enough: a repeated key means an inked pixel came
      // before it.
      if (key != lastKey) {
        lastKey = key;
        blank = false;
        // Pure black takes full black ink without asking the matcher, and so leaves the cache
        // variables as they are.
        if (key == 0) {
          lastInk = packInk(kcmy_color{255, 0, 0, 0});
        } else {
          lastInk = packInk(cm->interpolatePixel(key));
          // Only a change of entry is recorded. For the colours A, B, A the third pixel ends up as
          // the entry, with its own alpha.
          if (key != cacheKey) {
            cacheKey = key;
            cachePixel = p;
            cacheInk = lastInk;
          }
        }
      }
      packed[i] = lastInk;
    }
    spreadInks<kBlackPerPixel>(packed, count, from, k, c, m, y);
  }
  // Null means that no colour other than the cached one was matched, so there is nothing to write
  // back.
  if (cachePixel != nullptr) cm->SetCache(pixel32(cachePixel), unpackInk(cacheInk));
  return blank;
}

// The same for palette pixels (one byte each, through the system colours).
template <int kBlackPerPixel>
bool colorInks8(const uint8* src, int32 n, TColorMatch* cm, uint8* k, uint8* c, uint8* m, uint8* y) {
  bool blank = true;
  for (int32 i = 0; i < n; ++i, ++src) {
    const rgb_color rgb = pixel8(src);
    // The sum reaches 765 (3 * 255) only for white and 0 only for black, so one value tells both
    // special cases.
    const int32 s = rgb.red + rgb.green + rgb.blue;
    kcmy_color ink;
    if (s == 765) {
      ink = kcmy_color{0, 0, 0, 0};
    } else if (s == 0) {
      ink = kcmy_color{255, 0, 0, 0};
      blank = false;
    } else {
      cm->match(rgb, ink);
      blank = false;
    }
    storeInks<kBlackPerPixel>(i, ink, k, c, m, y);
  }
  return blank;
}

// Reduces each colour to a gray before matching and keeps just the black ink of the result. White
// runs and reuse of the previous ink apply to 32-bit pixels; palette pixels are worked out one by
// one.
template <int kBytesPerPixel>
bool grayInks(const uint8* src, int32 n, TColorMatch* cm, uint8* k) {
  bool blank = true;
  uint32 lastKey = kNoColor;  // as in colorInks
  uint8 lastInk = 0;
  for (int32 i = 0; i < n; ++i, src += kBytesPerPixel) {
    if constexpr (kBytesPerPixel == 4) {
      const int32 run = src[0] == 255 && src[1] == 255 && src[2] == 255 ? whiteRun(src, n - i) : 0;
      if (run > 0) {
        std::memset(k + i, 0, size_t(run));
        i += run;
        src += size_t(run) * 4;
        // When the run reaches the end, src points past the last pixel, so the loop has to stop
        // before reading it.
        if (i == n) break;
      }
    }
    const uint32 key = kBytesPerPixel == 4 ? colorKey(src) : 0;
    if (kBytesPerPixel == 4 && key == lastKey) {
      k[i] = lastInk;
      continue;
    }
    const rgb_color rgb = kBytesPerPixel == 4 ? pixel32(src) : pixel8(src);
    const int32 s = rgb.red + rgb.green + rgb.blue;
    if (s == 765) {
      k[i] = 0;
    } else if (s == 0) {
      k[i] = 255;
      blank = false;
    } else {
      // The weights add up to 100, so the gray stays within 0..255; pure red gives 7650 / 100 =
      // 76. The division truncates: (1, 0, 0) becomes gray 0 but still goes through the matcher,
      // because the black case above tests the original colour.
      const uint8 gray = uint8((30 * rgb.red + 59 * rgb.green + 11 * rgb.blue) / 100);
      kcmy_color ink;
      cm->match(rgb_color{gray, gray, gray, rgb.alpha}, ink);
      k[i] = ink.black;
      blank = false;
    }
    lastKey = key;
    lastInk = k[i];
  }
  return blank;
}

// Every byte of `from` twice into `to` (2n bytes).
void doubleBytes(const uint8* from, int32 n, uint8* to) {
  int32 i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * ptrdiff_t(i)), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * ptrdiff_t(i) + 16), _mm_unpackhi_epi8(v, v));
  }
#endif
  for (; i < n; ++i) to[2 * ptrdiff_t(i)] = to[2 * ptrdiff_t(i) + 1] = from[i];
}

// The line comes from the caller, so each allocation carries the place of the row it is for and
// not of this helper.
uint8* allocInkRow(long bytes, int line) {
  return static_cast<uint8*>(gMemMgr->AllocBlock(bytes, __FILE__, line, "", 1, 24));
}

}  // namespace

// Chooses four ditherers to suit the raster type. Each one's first argument is the plane where its
// ink starts: inks with one plane each use 0, 1, 2, 3, and inks with two planes 0, 2, 4, 6. The
// print guru, job settings and memory manager have to exist beforehand.
TColorHalftoner::TColorHalftoner(ERasterType type, EDitherType dither, long width)
    : THalftoner(type, width),
      fBlackDitherer(nullptr),
      fCyanDitherer(nullptr),
      fMagentaDitherer(nullptr),
      fYellowDitherer(nullptr),
      fBlack(nullptr),
      fCyan(nullptr),
      fMagenta(nullptr),
      fYellow(nullptr),
      fBlackScaleH(1),
      fBlackScaleV(1),
      fWidth(width),
      fDiffuseTogether(false) {
  FJ_ASSERT(gPrintGuru);
  FJ_ASSERT(gJobSettings);
  FJ_ASSERT(gMemMgr);
  // These are whole-number ratios: black at 600 dpi over colour at 300 gives 2, equal resolutions
  // give 1.
  fBlackScaleH = gPrintGuru->GetBlackResH() / gPrintGuru->GetColorResH();
  fBlackScaleV = gPrintGuru->GetBlackResV() / gPrintGuru->GetColorResV();
  const long blackWidth = width * fBlackScaleH;
  if (type == eKCMYRaster && dither == eErrorDiffusion) {
    FJ_ASSERT(fBlackScaleV == 1);
    fBlackDitherer = new TErrorDiffuser2Level(0, blackWidth, fBlackScaleV);
    fCyanDitherer = new TErrorDiffuser2Level(1, width, 1);
    fMagentaDitherer = new TErrorDiffuser2Level(2, width, 1);
    fYellowDitherer = new TErrorDiffuser2Level(3, width, 1);
  } else if (type == eKCMYRaster && dither == eOrderedDither) {
    FJ_ASSERT(fBlackScaleV == 1);
    fBlackDitherer = new TOrderedDitherer2Level(0);
    fCyanDitherer = new TOrderedDitherer2Level(1);
    fMagentaDitherer = new TOrderedDitherer2Level(2);
    fYellowDitherer = new TOrderedDitherer2Level(3);
  } else if (type == eK2CMY2Raster && dither == eErrorDiffusion) {
    fBlackDitherer = new TErrorDiffuser4Level(0, blackWidth);
    if (usesFourLevelColorDitherers(gJobSettings->getPrinterModel())) {
      fCyanDitherer = new TErrorDiffuser4Level(2, width);
      fMagentaDitherer = new TErrorDiffuser4Level(4, width);
      fYellowDitherer = new TErrorDiffuser4Level(6, width);
    } else {
      fCyanDitherer = new TErrorDiffuser3Level(2, width);
      fMagentaDitherer = new TErrorDiffuser3Level(4, width);
      fYellowDitherer = new TErrorDiffuser3Level(6, width);
    }
  } else if (type == eKKCMY2Raster && dither == eErrorDiffusion) {
    // Black has two levels here but two planes to fill. With a vertical scale of 2, successive
    // black rows alternate between planes 0 and 1, so both black rows of one colour row fit in the
    // same raster.
    fBlackDitherer = new TErrorDiffuser2Level(0, blackWidth, fBlackScaleV);
    fCyanDitherer = new TErrorDiffuser4Level(2, width);
    fMagentaDitherer = new TErrorDiffuser4Level(4, width);
    fYellowDitherer = new TErrorDiffuser4Level(6, width);
  } else {
    FJ_ASSERT(0);
  }
  auto* k = dynamic_cast<TErrorDiffuser*>(fBlackDitherer);
  auto* c = dynamic_cast<TErrorDiffuser*>(fCyanDitherer);
  // Ordered ditherers fail the cast and give null, which keeps the flag false. Looking at cyan
  // alone is enough, since each branch above gives the three colours the same class.
  fDiffuseTogether = k != nullptr && c != nullptr && canDiffuseTogether(k->fNumLevels, fBlackScaleH, c->fNumLevels);
  fBlack = allocInkRow(blackWidth, __LINE__);
  FJ_ASSERT(fBlack);
  fCyan = allocInkRow(width, __LINE__);
  FJ_ASSERT(fCyan);
  fMagenta = allocInkRow(width, __LINE__);
  FJ_ASSERT(fMagenta);
  fYellow = allocInkRow(width, __LINE__);
  FJ_ASSERT(fYellow);
}

// The ink rows go back to gMemMgr, which therefore has to outlive this object.
TColorHalftoner::~TColorHalftoner() {
  delete fBlackDitherer;
  delete fCyanDitherer;
  delete fMagentaDitherer;
  delete fYellowDitherer;
  fBlackDitherer = fCyanDitherer = fMagentaDitherer = fYellowDitherer = nullptr;
  for (uint8** p : {&fBlack, &fCyan, &fMagenta, &fYellow}) {
    gMemMgr->FreeBlock(*p);
    *p = nullptr;
  }
}

// Called only when fDiffuseTogether is set, which is what makes the static casts valid. blackRow
// must have the same parity as rasterNumber, because parity sets the direction and the shared pass
// runs all four rows the same way. Every row is prepared before the pass and finished after it.
void TColorHalftoner::ditherTogether(unsigned long rasterNumber, unsigned long blackRow, long sLen, long blackLen) {
  auto* k = static_cast<TErrorDiffuser*>(fBlackDitherer);
  auto* c = static_cast<TErrorDiffuser*>(fCyanDitherer);
  auto* m = static_cast<TErrorDiffuser*>(fMagentaDitherer);
  auto* y = static_cast<TErrorDiffuser*>(fYellowDitherer);
  const TDiffusionRow black = k->prepareRow(blackRow, fBlack, blackLen, *this);
  const TDiffusionRow color[3] = {c->prepareRow(rasterNumber, fCyan, sLen, *this),
                                  m->prepareRow(rasterNumber, fMagenta, sLen, *this),
                                  y->prepareRow(rasterNumber, fYellow, sLen, *this)};
  diffuseTogether(black, color);
  k->finishRow(blackLen, *this);
  c->finishRow(sLen, *this);
  m->finishRow(sLen, *this);
  y->finishRow(sLen, *this);
}

void TColorHalftoner::ditherRow(unsigned long rasterNumber, long sLen, long blackLen, bool blackTwice) {
  // The length test fails when black was stored at one sample per pixel although fBlackScaleH is
  // 2, as Halftone8 does; the inks then go one at a time through the code below.
  if (fDiffuseTogether && blackLen == sLen * fBlackScaleH) {
    // Of two black rows, the one running in the colour row's direction (odd
    // rows left to right) goes with the colour rows; black rows stay in order.
    if (!blackTwice) {
      ditherTogether(rasterNumber, rasterNumber, sLen, blackLen);
    } else if ((rasterNumber & 1) != 0) {
      // Colour row 5, for example, has black rows 10 and 11: row 10 runs right to left on its own,
      // then row 11 joins the colours.
      fBlackDitherer->Halftone(2 * rasterNumber, fBlack, blackLen, *this);
      ditherTogether(rasterNumber, 2 * rasterNumber + 1, sLen, blackLen);
    } else {
      // Colour row 4 has black rows 8 and 9: row 8 joins the colours first, then row 9 follows
      // alone.
      ditherTogether(rasterNumber, 2 * rasterNumber, sLen, blackLen);
      fBlackDitherer->Halftone(2 * rasterNumber + 1, fBlack, blackLen, *this);
    }
    return;
  }
  if (blackTwice) {
    fBlackDitherer->Halftone(2 * rasterNumber, fBlack, blackLen, *this);
    fBlackDitherer->Halftone(2 * rasterNumber + 1, fBlack, blackLen, *this);
  } else {
    fBlackDitherer->Halftone(rasterNumber, fBlack, blackLen, *this);
  }
  fCyanDitherer->Halftone(rasterNumber, fCyan, sLen, *this);
  fMagentaDitherer->Halftone(rasterNumber, fMagenta, sLen, *this);
  fYellowDitherer->Halftone(rasterNumber, fYellow, sLen, *this);
}

TRaster& TColorHalftoner::Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) {
  FJ_ASSERT(src);
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(sLen <= fWidth);
  FJ_ASSERT(gColorMatch);
  const int32 n = int32(sLen);
  rowIsBlank = fBlackScaleH == 2 ? colorInks32<2>(src, n, gColorMatch, fBlack, fCyan, fMagenta, fYellow)
                                 : colorInks32<1>(src, n, gColorMatch, fBlack, fCyan, fMagenta, fYellow);
  // A blank row leaves the planes unwritten, so the caller has to go by rowIsBlank. Skipping it
  // does not disturb error diffusion: pixels without ink drop their error, so dithering the row
  // would leave zero errors, just as the reset after a gap in row numbers does.
  if (!rowIsBlank) ditherRow(rasterNumber, sLen, sLen * fBlackScaleH, fBlackScaleV == 2);
  return *this;
}

// Fills 4 * sLen bytes at inks: black, cyan, magenta and yellow, one after the other. For sLen 100
// they start at 0, 100, 200 and 300. Black stays at one sample per pixel whatever the scale, and
// blackInks widens it later. The member ink rows are not touched, and the matcher is the caller's
// choice.
bool TColorHalftoner::inkRow(const unsigned char* src, long sLen, TColorMatch* matcher, uint8* inks) const {
  FJ_ASSERT(src);
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(sLen <= fWidth);
  FJ_ASSERT(matcher);
  uint8* c = inks + sLen;
  return colorInks32<1>(src, int32(sLen), matcher, inks, c, c + sLen, c + 2 * sLen);
}

// Returns either the caller's own row or fBlack, whose contents last until the next row is written
// there. The doubled row fits because fBlack was allocated for fWidth * fBlackScaleH samples.
uint8* TColorHalftoner::blackInks(const uint8* inks, long sLen) {
  if (fBlackScaleH == 1) return const_cast<uint8*>(inks);
  doubleBytes(inks, int32(sLen), fBlack);
  return fBlack;
}

TRaster& TColorHalftoner::ditherInks(unsigned long rasterNumber, const uint8* inks, long sLen) {
  FJ_ASSERT(inks);
  FJ_ASSERT(sLen > 0 && sLen <= fWidth);
  // The ditherers read the row buffers: point them at the given row for
  // this one call (nothing writes to them).
  uint8* const own[4] = {fBlack, fCyan, fMagenta, fYellow};
  fBlack = blackInks(inks, sLen);
  fCyan = const_cast<uint8*>(inks) + sLen;
  fMagenta = fCyan + sLen;
  fYellow = fMagenta + sLen;
  ditherRow(rasterNumber, sLen, sLen * fBlackScaleH, fBlackScaleV == 2);
  // The members must get their own rows back: the destructor frees whatever they point to, and
  // Halftone32 and Halftone8 write through them.
  fBlack = own[0];
  fCyan = own[1];
  fMagenta = own[2];
  fYellow = own[3];
  return *this;
}

// The black half of ditherInks, for a raster of the caller's. It uses the same black ditherer, and
// so the same carried errors, as the other paths. The type must match because the ditherer's plane
// numbers were chosen for it.
void TColorHalftoner::ditherBlackInks(unsigned long rasterNumber, const uint8* inks, long sLen, TRaster& out) {
  FJ_ASSERT(inks);
  FJ_ASSERT(sLen > 0 && sLen <= fWidth);
  FJ_ASSERT(out.fType == fType);
  uint8* black = blackInks(inks, sLen);
  const long blackLen = sLen * fBlackScaleH;
  if (fBlackScaleV == 2) {
    fBlackDitherer->Halftone(2 * rasterNumber, black, blackLen, out);
    fBlackDitherer->Halftone(2 * rasterNumber + 1, black, blackLen, out);
  } else {
    fBlackDitherer->Halftone(rasterNumber, black, blackLen, out);
  }
}

// The colour half, to go with ditherBlackInks. It skips the black row at the front of inks and
// touches neither the black ditherer nor fBlack.
void TColorHalftoner::ditherColorInks(unsigned long rasterNumber, const uint8* inks, long sLen, TRaster& out) {
  FJ_ASSERT(inks);
  FJ_ASSERT(sLen > 0 && sLen <= fWidth);
  FJ_ASSERT(out.fType == fType);
  uint8* cyan = const_cast<uint8*>(inks) + sLen;
  uint8* magenta = cyan + sLen;
  uint8* yellow = magenta + sLen;
  // The flag also vouches for the casts to TErrorDiffuser. Without it the three separate calls
  // below are used.
  if (fDiffuseTogether) {
    auto* c = static_cast<TErrorDiffuser*>(fCyanDitherer);
    auto* m = static_cast<TErrorDiffuser*>(fMagentaDitherer);
    auto* y = static_cast<TErrorDiffuser*>(fYellowDitherer);
    const TDiffusionRow color[3] = {c->prepareRow(rasterNumber, cyan, sLen, out),
                                    m->prepareRow(rasterNumber, magenta, sLen, out),
                                    y->prepareRow(rasterNumber, yellow, sLen, out)};
    diffuseColorsTogether(color);
    c->finishRow(sLen, out);
    m->finishRow(sLen, out);
    y->finishRow(sLen, out);
    return;
  }
  fCyanDitherer->Halftone(rasterNumber, cyan, sLen, out);
  fMagentaDitherer->Halftone(rasterNumber, magenta, sLen, out);
  fYellowDitherer->Halftone(rasterNumber, yellow, sLen, out);
}

TRaster& TColorHalftoner::Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) {
  FJ_ASSERT(src);
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(sLen <= fWidth);
  FJ_ASSERT(gColorMatch);
  // Black is stored once per pixel here whatever the scales are, which is why ditherRow gets sLen
  // as the black length and a single black row.
  rowIsBlank = colorInks8<1>(src, int32(sLen), gColorMatch, fBlack, fCyan, fMagenta, fYellow);
  if (!rowIsBlank) ditherRow(rasterNumber, sLen, sLen, false);
  return *this;
}

// Supports the one-plane black raster only, with a single ditherer on plane 0 and one ink row.
TGrayHalftoner::TGrayHalftoner(ERasterType type, EDitherType dither, long width)
    : THalftoner(type, width), fDitherer(nullptr), fBlack(nullptr), fWidth(width) {
  FJ_ASSERT(gMemMgr);
  if (type == eKRaster && dither == eErrorDiffusion) {
    fDitherer = new TErrorDiffuser2Level(0, width, 1);
  } else if (type == eKRaster && dither == eOrderedDither) {
    fDitherer = new TOrderedDitherer2Level(0);
  } else {
    FJ_ASSERT(0);
  }
  fBlack = allocInkRow(width, __LINE__);
  FJ_ASSERT(fBlack);
}

TGrayHalftoner::~TGrayHalftoner() {
  delete fDitherer;
  fDitherer = nullptr;
  gMemMgr->FreeBlock(fBlack);
  fBlack = nullptr;
}

TRaster& TGrayHalftoner::Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) {
  FJ_ASSERT(src);
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(sLen <= fWidth);
  FJ_ASSERT(gColorMatch);
  rowIsBlank = grayInks<4>(src, int32(sLen), gColorMatch, fBlack);
  if (!rowIsBlank) fDitherer->Halftone(rasterNumber, fBlack, sLen, *this);
  return *this;
}

// Writes sLen bytes of black to inks and leaves fBlack alone. A true result means that the row has
// no ink, and Halftone32 would not dither it.
bool TGrayHalftoner::inkRow(const unsigned char* src, long sLen, TColorMatch* matcher, uint8* inks) const {
  FJ_ASSERT(src);
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(sLen <= fWidth);
  FJ_ASSERT(matcher);
  return grayInks<4>(src, int32(sLen), matcher, inks);
}

// Dithers whatever it is given, blank or not. The cast only fits the ditherer's parameter type.
TRaster& TGrayHalftoner::ditherInks(unsigned long rasterNumber, const uint8* inks, long sLen) {
  FJ_ASSERT(inks);
  FJ_ASSERT(sLen > 0 && sLen <= fWidth);
  fDitherer->Halftone(rasterNumber, const_cast<uint8*>(inks), sLen, *this);
  return *this;
}

TRaster& TGrayHalftoner::Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) {
  FJ_ASSERT(src);
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(sLen <= fWidth);
  FJ_ASSERT(gColorMatch);
  rowIsBlank = grayInks<1>(src, int32(sLen), gColorMatch, fBlack);
  if (!rowIsBlank) fDitherer->Halftone(rasterNumber, fBlack, sLen, *this);
  return *this;
}
