// SPDX-License-Identifier: GPL-2.0-or-later
// TColorMatch: screen colour (rgb_color) to ink amounts (kcmy_color) by
// trilinear interpolation in a 17 x 17 x 17 colour table ('cat0' resource),
// with a one-entry cache. Also owns the colour table format.
#pragma once

#include "platform/support_defs.h"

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
    out = interpolateExpanded(c);
    SetCache(c, out);
  }
  // Answers from the last colour matched; alpha is not compared.
  bool CheckCache(const rgb_color& c, kcmy_color& out) const {
    if (!fCacheFilled || c.red != fCacheKey.red || c.green != fCacheKey.green ||
        c.blue != fCacheKey.blue) {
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
  // weighted points, and the same result computed on the expanded table.
  static kcmy_color interpolate(const uint8* table, const rgb_color& c);
  kcmy_color interpolateExpanded(const rgb_color& c) const;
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
  constexpr ptrdiff_t kStepR = kColorTableGrid * kColorTableGrid;
  constexpr uint64 kEvenLanes = 0x0000FFFF0000FFFFull;
  const uint64 fr = c.red & 15, fg = c.green & 15, fb = c.blue & 15;
  const uint64* p = fExpanded + (c.red >> 4) * kStepR + (c.green >> 4) * kStepG + (c.blue >> 4);
  auto alongBlue = [&](const uint64* q) { return q[0] * (16 - fb) + q[1] * fb; };
  const uint64 red0 = alongBlue(p) * (16 - fg) + alongBlue(p + kStepG) * fg;
  const uint64 red1 = alongBlue(p + kStepR) * (16 - fg) + alongBlue(p + kStepR + kStepG) * fg;
  const uint64 km = (red0 & kEvenLanes) * (16 - fr) + (red1 & kEvenLanes) * fr;
  const uint64 cy = ((red0 >> 16) & kEvenLanes) * (16 - fr) + ((red1 >> 16) & kEvenLanes) * fr;
  return kcmy_color{uint8(uint32(km) >> 12), uint8(uint32(cy) >> 12), uint8((km >> 32) >> 12),
                    uint8((cy >> 32) >> 12)};
}
