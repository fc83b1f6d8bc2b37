// SPDX-License-Identifier: GPL-2.0-or-later
// TColorMatch: screen colour (rgb_color) to ink amounts (kcmy_color) by
// trilinear interpolation in a 17 x 17 x 17 colour table ('cat0' resource),
// with a one-entry cache. Also owns the colour table format.
#pragma once

#include <cstring>

#include "platform/support_defs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class TResourceMgr;

struct kcmy_color {
  uint8 black;
  uint8 cyan;
  uint8 magenta;
  uint8 yellow;
  bool operator==(const kcmy_color&) const = default;
};

enum CMPaperType : int32 { plainPaper = 0 };
enum CMQualityType : int32 { normalQuality = 1 };
enum CMMatchingType : int32 { photoMatching = 0 };

// Colour table format: grid index i (0..16) stands for channel value 16 i;
// point (ri, gi, bi) is entry (ri x 17 + gi) x 17 + bi, 4 bytes k, c, m, y.
constexpr uint32 kColorTableType = FourCC("cat0");
constexpr int32 kColorTableGrid = 17;
constexpr int32 kColorTablePoints = kColorTableGrid * kColorTableGrid * kColorTableGrid;
constexpr int32 kColorTableBytes = kColorTablePoints * 4;
constexpr int32 kColorTableCount = 8;

class TColorMatch {
 public:
  // Loads the table for the job's quality and printer model; the three
  // arguments do not influence the choice.
  TColorMatch(CMPaperType paper = plainPaper, CMQualityType quality = normalQuality,
              CMMatchingType matching = photoMatching);
  // Matches in a table the caller keeps alive (kColorTableBytes bytes).
  explicit TColorMatch(const uint8* table);
  ~TColorMatch();
  TColorMatch(const TColorMatch&) = delete;
  TColorMatch& operator=(const TColorMatch&) = delete;

  void match(const rgb_color& c, kcmy_color& out) {
    if (CheckCache(c, out)) return;
    out = interpolateFast(c);
    SetCache(c, out);
  }
  // Answers from the last colour matched; alpha is not compared.
  bool CheckCache(const rgb_color& c, kcmy_color& out) const {
    if (!fCacheFilled || c.red != fCacheKey.red || c.green != fCacheKey.green || c.blue != fCacheKey.blue) {
      return false;
    }
    out = fCacheValue;
    return true;
  }
  void SetCache(const rgb_color& c, const kcmy_color& out) {
    fCacheKey = c;
    fCacheValue = out;
    fCacheFilled = true;
  }

  // The interpolation itself, without the cache: the plain sum of eight
  // weighted points, and the same result computed on the expanded table and
  // (where the processor has them) in vector lanes on the table's own bytes.
  // interpolateFast is the quickest of these here; all give the same result.
  static kcmy_color interpolate(const uint8* table, const rgb_color& c);
  kcmy_color interpolateExpanded(const rgb_color& c) const;
#if defined(__SSE2__)
  kcmy_color interpolateLanes(const rgb_color& c) const {
    return interpolatePixel(uint32(c.blue) | uint32(c.green) << 8 | uint32(c.red) << 16);
  }
  // The same for a colour given as a 32-bit pixel's first three bytes, read
  // as a little-endian number: blue in bits 0-7, green 8-15, red 16-23; the
  // bits above must be 0.
  kcmy_color interpolatePixel(uint32 bgr) const;
  kcmy_color interpolateFast(const rgb_color& c) const { return interpolateLanes(c); }
#else
  kcmy_color interpolatePixel(uint32 bgr) const {
    return interpolateExpanded(rgb_color{uint8(bgr >> 16), uint8(bgr >> 8), uint8(bgr), 255});
  }
  kcmy_color interpolateFast(const rgb_color& c) const { return interpolateExpanded(c); }
#endif
  // Table id for the job in gJobSettings (the capability rules answer the
  // two-pen question).
  static int32 chooseTableId();

  TResourceMgr* fRsrcCMap;
  const uint8* fTheMatchArrayPtr;
  rgb_color fCacheKey;
  kcmy_color fCacheValue;
  bool fCacheFilled;
  // The table's points with each ink in a 16-bit lane (k, c, m, y from the
  // low end), so that four inks interpolate in one 64-bit multiply.
  uint64 fExpanded[kColorTablePoints];

 private:
  void expandTable();
};

// The page's colour matcher.
extern TColorMatch* gColorMatch;

// Interpolates along blue, then green, in 16-bit lanes (at most 255 x 16 x
// 16 = 65280, so no lane carries into the next), then along red in 32-bit
// lanes. Every step is exact, so the result equals the plain sum.
inline kcmy_color TColorMatch::interpolateExpanded(const rgb_color& c) const {
  constexpr ptrdiff_t kStepG = kColorTableGrid;
  constexpr ptrdiff_t kStepR = ptrdiff_t{kColorTableGrid} * kColorTableGrid;
  constexpr uint64 kEvenLanes = 0x0000FFFF0000FFFFull;
  const uint64 fr = c.red & 15, fg = c.green & 15, fb = c.blue & 15;
  const uint64* p = fExpanded + (c.red >> 4) * kStepR + (c.green >> 4) * kStepG + (c.blue >> 4);
  auto alongBlue = [&](const uint64* q) { return q[0] * (16 - fb) + q[1] * fb; };
  const uint64 red0 = alongBlue(p) * (16 - fg) + alongBlue(p + kStepG) * fg;
  const uint64 red1 = alongBlue(p + kStepR) * (16 - fg) + alongBlue(p + kStepR + kStepG) * fg;
  const uint64 km = (red0 & kEvenLanes) * (16 - fr) + (red1 & kEvenLanes) * fr;
  const uint64 cy = ((red0 >> 16) & kEvenLanes) * (16 - fr) + ((red1 >> 16) & kEvenLanes) * fr;
  return kcmy_color{uint8(uint32(km) >> 12), uint8(uint32(cy) >> 12), uint8((km >> 32) >> 12), uint8((cy >> 32) >> 12)};
}

#if defined(__SSE2__)
namespace color_match_detail {
// Weights of a pair of neighbouring grid points for fraction f: 16 - f in
// the low 16 bits, f in the high ones.
constexpr int32 pairWeights(int32 f) { return f << 16 | (16 - f); }
struct TRedBlueWeights {
  // [fr][fb]: the pair weights along blue times 16 - fr (lower red point)
  // and times fr (upper red point).
  int32 w[16][16][2];
};
constexpr TRedBlueWeights makeRedBlueWeights() {
  TRedBlueWeights t{};
  for (int32 fr = 0; fr < 16; ++fr) {
    for (int32 fb = 0; fb < 16; ++fb) {
      t.w[fr][fb][0] = ((16 - fr) * fb) << 16 | ((16 - fr) * (16 - fb));
      t.w[fr][fb][1] = (fr * fb) << 16 | (fr * (16 - fb));
    }
  }
  return t;
}
inline constexpr TRedBlueWeights kRedBlueWeights = makeRedBlueWeights();
}  // namespace color_match_detail

// Green first, in 16-bit lanes: each load holds a point and its blue
// neighbour (eight bytes), its green neighbour's eight bytes are interleaved
// with it, and one multiply-add per pair of lanes gives, for each ink, the
// green mix at both blue points (at most 255 x 16 = 4080). Then red and blue
// together: the four green mixes of an ink (two red, two blue points) are
// paired in 16-bit lanes and multiplied by the products of their red and
// blue weights (at most 256); two multiply-adds and an add give the whole
// sum in 32-bit lanes. Every step is exact, so the result is the plain sum.
inline kcmy_color TColorMatch::interpolatePixel(uint32 bgr) const {
  constexpr size_t kStepB = 4;
  constexpr size_t kStepG = kStepB * kColorTableGrid;
  constexpr size_t kStepR = kStepG * kColorTableGrid;
  const uint32 fb = bgr & 15, fg = (bgr >> 8) & 15, fr = (bgr >> 16) & 15;
  const uint8* p =
      fTheMatchArrayPtr + kStepR * ((bgr >> 20) & 15) + kStepG * ((bgr >> 12) & 15) + kStepB * ((bgr >> 4) & 15);
  auto load8 = [](const uint8* q) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)); };
  const __m128i zero = _mm_setzero_si128();
  const __m128i wg = _mm_set1_epi32(color_match_detail::pairWeights(int32(fg)));
  const __m128i red0 = _mm_unpacklo_epi8(load8(p), load8(p + kStepG));
  const __m128i red1 = _mm_unpacklo_epi8(load8(p + kStepR), load8(p + kStepR + kStepG));
  const __m128i r0b0 = _mm_madd_epi16(_mm_unpacklo_epi8(red0, zero), wg);
  const __m128i r0b1 = _mm_madd_epi16(_mm_unpackhi_epi8(red0, zero), wg);
  const __m128i r1b0 = _mm_madd_epi16(_mm_unpacklo_epi8(red1, zero), wg);
  const __m128i r1b1 = _mm_madd_epi16(_mm_unpackhi_epi8(red1, zero), wg);
  const __m128i wrb = load8(reinterpret_cast<const uint8*>(color_match_detail::kRedBlueWeights.w[fr][fb]));
  const __m128i w0 = _mm_shuffle_epi32(wrb, 0x00);
  const __m128i w1 = _mm_shuffle_epi32(wrb, 0x55);
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_or_si128(r0b0, _mm_slli_epi32(r0b1, 16)), w0),
                              _mm_madd_epi16(_mm_or_si128(r1b0, _mm_slli_epi32(r1b1, 16)), w1));
  sum = _mm_srli_epi32(sum, 12);
  sum = _mm_packs_epi32(sum, sum);
  sum = _mm_packus_epi16(sum, sum);
  const uint32 inks = uint32(_mm_cvtsi128_si32(sum));
  kcmy_color out;
  std::memcpy(&out, &inks, 4);
  return out;
}
#endif
