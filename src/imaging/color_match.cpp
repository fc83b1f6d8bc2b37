// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/color_match.h"

#include "imaging/model_rules.h"
#include "imaging/print_guru.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/resource_mgr.h"

TColorMatch* gColorMatch = nullptr;

// Reads the global job settings and print guru, so both must exist before the resource-loading
// constructor runs.
int32 TColorMatch::chooseTableId() {
  FJ_ASSERT(gJobSettings);
  FJ_ASSERT(gPrintGuru);
  const std::optional<int32> id =
      colorTableId(gJobSettings->getPrinterModel(), gJobSettings->getQuality(), gPrintGuru->TwoPenColor600());
  FJ_ASSERT(id.has_value());
  return *id;
}

TColorMatch::TColorMatch(CMPaperType, CMQualityType, CMMatchingType)
    : fRsrcCMap(nullptr), fTheMatchArrayPtr(nullptr), fCacheKey{}, fCacheValue{}, fCacheFilled(false) {
  fRsrcCMap = new TResourceMgr(kColorTableType, chooseTableId());
  // Requires 17 grid points per channel with four bytes each, 19652 bytes in total, before the
  // table is read.
  FJ_ASSERT(fRsrcCMap->getResourceSize() >= size_t{17} * 17 * 17 * 4);
  fTheMatchArrayPtr = static_cast<const uint8*>(fRsrcCMap->getResourcePtr());
  FJ_ASSERT(fTheMatchArrayPtr);
  expandTable();
}

// The caller keeps ownership of the table and must keep it alive while this object uses it;
// fRsrcCMap stays null, so the destructor frees nothing.
TColorMatch::TColorMatch(const uint8* table)
    : fRsrcCMap(nullptr), fTheMatchArrayPtr(table), fCacheKey{}, fCacheValue{}, fCacheFilled(false) {
  FJ_ASSERT(fTheMatchArrayPtr);
  expandTable();
}

// Spreads each entry's four bytes over 16-bit lanes, byte 0 lowest: 1, 2, 3, 4 becomes
// 0x0004000300020001.
void TColorMatch::expandTable() {
  for (int32 e = 0; e < kColorTablePoints; ++e) {
    const uint8* p = fTheMatchArrayPtr + 4 * ptrdiff_t(e);
    fExpanded[e] = uint64(p[0]) | uint64(p[1]) << 16 | uint64(p[2]) << 32 | uint64(p[3]) << 48;
  }
}

TColorMatch::~TColorMatch() {
  delete fRsrcCMap;
  fRsrcCMap = nullptr;
}

// Trilinear interpolation: the high four bits of each channel pick a grid cell and the low four
// weight its two ends. Red 40 gives cell 2 with weights 8 and 8; red 255 gives cell 15 with
// weights 1 and 15, so the upper neighbour is point 16, the last of 17.
kcmy_color TColorMatch::interpolate(const uint8* table, const rgb_color& c) {
  constexpr ptrdiff_t kStepB = 4;
  constexpr ptrdiff_t kStepG = kColorTableGrid * kStepB;
  constexpr ptrdiff_t kStepR = kColorTableGrid * kStepG;
  const int32 fr = c.red & 15, fg = c.green & 15, fb = c.blue & 15;
  const uint8* p = table + (c.red >> 4) * kStepR + (c.green >> 4) * kStepG + (c.blue >> 4) * kStepB;
  const int32 wr[2] = {16 - fr, fr};
  const int32 wg[2] = {16 - fg, fg};
  const int32 wb[2] = {16 - fb, fb};
  uint32 sum[4] = {0, 0, 0, 0};
  for (int32 a = 0; a < 2; ++a) {
    for (int32 b = 0; b < 2; ++b) {
      const uint8* q = p + a * kStepR + b * kStepG;
      const int32 wrg = wr[a] * wg[b];
      const uint32 w0 = uint32(wrg * wb[0]);
      const uint32 w1 = uint32(wrg * wb[1]);
      for (int32 ch = 0; ch < 4; ++ch) sum[ch] += q[ch] * w0 + q[kStepB + ch] * w1;
    }
  }
  // The eight corner weights add up to 16 * 16 * 16 = 4096, so shifting by 12 restores the byte
  // range, rounding down.
  return kcmy_color{uint8(sum[0] >> 12), uint8(sum[1] >> 12), uint8(sum[2] >> 12), uint8(sum[3] >> 12)};
}
