#include "imaging/ditherer.h"

#include <array>
#include <cstring>
#include <utility>

#include "runtime/mem_mgr.h"

namespace {

// Row n = (n / 16) x (7, 5, 3, 1) + the remainder pattern for n mod 16.
constexpr uint8 kRemainderShares[16][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {2, 1, 1, 0}, {2, 2, 1, 0},
    {3, 2, 1, 0}, {3, 2, 1, 1}, {3, 3, 1, 1}, {4, 3, 1, 1}, {4, 3, 2, 1}, {5, 3, 2, 1},
    {5, 4, 2, 1}, {6, 4, 2, 1}, {6, 4, 3, 1}, {6, 5, 3, 1},
};

struct TDistribution {
  uint8 rows[256][4];
};

constexpr TDistribution makeDistribution() {
  TDistribution d{};
  constexpr uint8 kNominal[4] = {7, 5, 3, 1};
  for (int n = 0; n < 256; ++n) {
    for (int c = 0; c < 4; ++c) d.rows[n][c] = uint8((n / 16) * kNominal[c] + kRemainderShares[n % 16][c]);
  }
  return d;
}
constexpr TDistribution kDistribution = makeDistribution();

// Everything the kernel needs about a value v = ink + carried error, for one
// set of levels: the level index and the four signed shares of its error
// v - level. Indexed by v - kMinValue; with the levels of these ditherers v
// stays well inside the range (the errors stay within half a level step).
constexpr int kMinValue = -512;
constexpr int kMaxValue = 767;
constexpr int kValueCount = kMaxValue - kMinValue + 1;

struct TValueSplit {
  int16 share[kValueCount][4];
  uint8 level[kValueCount];
};

template <int kNumLevels>
constexpr int quantise(int v) {
  if constexpr (kNumLevels == 2) {
    return v > 128 ? 1 : 0;
  } else if constexpr (kNumLevels == 3) {
    return v > 170 ? 2 : (v > 85 ? 1 : 0);
  } else {
    return v > 192 ? 3 : (v > 128 ? 2 : (v > 64 ? 1 : 0));
  }
}

template <int kNumLevels>
constexpr int levelValue(int level) {
  if constexpr (kNumLevels == 2) {
    return level * 255;
  } else if constexpr (kNumLevels == 3) {
    return level == 0 ? 0 : (level == 1 ? 128 : 255);
  } else {
    return level * 85;
  }
}

template <int kNumLevels>
constexpr TValueSplit makeValueSplit() {
  TValueSplit t{};
  for (int v = kMinValue; v <= kMaxValue; ++v) {
    const int level = quantise<kNumLevels>(v);
    const int e = int16(v - levelValue<kNumLevels>(level));
    const int n = e < 0 ? -e : e;
    t.level[v - kMinValue] = uint8(level);
    for (int c = 0; c < 4; ++c) {
      const int share = n < 256 ? kDistribution.rows[n][c] : 0;
      t.share[v - kMinValue][c] = int16(e < 0 ? -share : share);
    }
  }
  return t;
}

template <int kNumLevels>
constexpr TValueSplit kValueSplit = makeValueSplit<kNumLevels>();

// One serpentine row. The error carried along the row stays in a register,
// and the next row's three open entries are a sliding window that is
// stored once complete, so no sample waits on a store of the one before.
// The level index's bit 0 goes to `low`, bit 1 to `high` (unused with two
// levels); both are packed most significant bit first.
template <int kNumLevels, bool kLeftToRight>
void diffuseRow(const uint8* src, int32 sLen, const int16* cur, int16* next, uint8* low, uint8* high) {
  constexpr int d = kLeftToRight ? 1 : -1;
  const TValueSplit& split = kValueSplit<kNumLevels>;
  uint32 lowAcc = 0;
  uint32 highAcc = 0;
  int32 i = kLeftToRight ? 0 : sLen - 1;
  const int32 end = kLeftToRight ? sLen : -1;
  int carry = cur[i + 1];
  int behind = 0;  // next[i + 1 - d]: complete once pixel i is done
  int below = 0;   // next[i + 1]
  for (; i != end; i += d) {
    const int s = src[i];
    const int carryAhead = cur[i + 1 + d];
    int ahead = 0;
    if (s != 0) {
      // No 16-bit wrap can occur: v stays inside the table's range (checked),
      // so the carried error is the exact 16-bit value.
      const int v = s + carry;
      FJ_ASSERT(v >= kMinValue && v <= kMaxValue);
      const int16* share = split.share[v - kMinValue];
      const int level = split.level[v - kMinValue];
      const uint32 bit = 0x80u >> (i & 7);
      if (level & 1) lowAcc |= bit;
      if constexpr (kNumLevels > 2) {
        if (level & 2) highAcc |= bit;
      }
      carry = carryAhead + share[0];
      below += share[1];
      behind += share[2];
      ahead = share[3];
    } else {
      carry = carryAhead;
    }
    next[i + 1 - d] = int16(behind);
    behind = below;
    below = ahead;
    if ((i & 7) == (kLeftToRight ? 7 : 0)) {
      low[i >> 3] = uint8(lowAcc);
      lowAcc = 0;
      if constexpr (kNumLevels > 2) {
        high[i >> 3] = uint8(highAcc);
        highAcc = 0;
      }
    }
  }
  // The last two entries the row reached.
  next[end + 1 - d] = int16(behind);
  next[end + 1] = int16(below);
  if (kLeftToRight && (sLen & 7) != 0) {
    low[(sLen - 1) >> 3] = uint8(lowAcc);
    if constexpr (kNumLevels > 2) high[(sLen - 1) >> 3] = uint8(highAcc);
  }
}

template <int kNumLevels>
void diffuse(bool leftToRight, const uint8* src, int32 sLen, const int16* cur, int16* next,
             uint8* low, uint8* high) {
  if (leftToRight) {
    diffuseRow<kNumLevels, true>(src, sLen, cur, next, low, high);
  } else {
    diffuseRow<kNumLevels, false>(src, sLen, cur, next, low, high);
  }
}

int32 rowBytes(long sLen) { return int32((sLen + 7) / 8); }

}  // namespace

const uint8 (&errorDistribution)[256][4] = kDistribution.rows;

const uint8 kOrderedDitherMatrix[6][6] = {
    {103, 60, 117, 224, 153, 210}, {46, 4, 18, 132, 245, 160},   {89, 32, 75, 188, 181, 231},
    {217, 146, 203, 110, 68, 124}, {139, 252, 167, 53, 11, 25},  {196, 174, 238, 96, 39, 82},
};

void TOrderedDitherer2Level::Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                                      TRaster& outputRaster) {
  FJ_ASSERT(src);
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(fPlaneOffset < outputRaster.GetNumPlanes());
  TRasterPlane& plane = outputRaster.fPlane[fPlaneOffset];
  FJ_ASSERT(rowBytes(sLen) <= plane.fCapacity);
  const uint8* m = kOrderedDitherMatrix[rasterNumber % 6];
  // Columns are used from the last to the first, repeating every six pixels.
  const uint8 thresholds[6] = {m[5], m[4], m[3], m[2], m[1], m[0]};
  uint8* out = plane.fBits;
  int32 column = 0;
  uint32 acc = 0;
  const int32 n = int32(sLen);
  for (int32 i = 0; i < n; ++i) {
    if (src[i] > thresholds[column]) acc |= 0x80u >> (i & 7);
    if (++column == 6) column = 0;
    if ((i & 7) == 7) {
      out[i >> 3] = uint8(acc);
      acc = 0;
    }
  }
  if ((n & 7) != 0) out[(n - 1) >> 3] = uint8(acc);
  plane.fLength = rowBytes(sLen);
}

TErrorDiffuser::TErrorDiffuser(long planeOffset, long width)
    : TDitherer(planeOffset),
      fWidth(int32(width)),
      fNumErrorTerms(int32(width) + 2),
      fLastRasterNumber(-999),
      fCurrentErrors(nullptr),
      fNextErrors(nullptr) {
  FJ_ASSERT(width >= 0);
  FJ_ASSERT(gMemMgr);
  fCurrentErrors = static_cast<int16*>(gMemMgr->AllocBlock(fNumErrorTerms, __FILE__, __LINE__, "", 2, 24));
  FJ_ASSERT(fCurrentErrors);
  fNextErrors = static_cast<int16*>(gMemMgr->AllocBlock(fNumErrorTerms, __FILE__, __LINE__, "", 2, 24));
  FJ_ASSERT(fNextErrors);
  std::memset(fCurrentErrors, 0, size_t(fNumErrorTerms) * sizeof(int16));
  std::memset(fNextErrors, 0, size_t(fNumErrorTerms) * sizeof(int16));
}

TErrorDiffuser::~TErrorDiffuser() {
  gMemMgr->FreeBlock(fCurrentErrors);
  fCurrentErrors = nullptr;
  gMemMgr->FreeBlock(fNextErrors);
  fNextErrors = nullptr;
}

void TErrorDiffuser::InitErrorTerms() {
  std::swap(fCurrentErrors, fNextErrors);
  std::memset(fNextErrors, 0, size_t(fNumErrorTerms) * sizeof(int16));
}

bool TErrorDiffuser::beginRow(unsigned long rasterNumber, long sLen) {
  FJ_ASSERT(sLen > 0);
  FJ_ASSERT(sLen <= fWidth);
  InitErrorTerms();
  // Signed comparison: the first row follows -999.
  if (int64(rasterNumber) > int64(fLastRasterNumber) + 1) InitErrorTerms();
  fLastRasterNumber = int32(rasterNumber);
  return (rasterNumber & 1) != 0;
}

TErrorDiffuser2Level::TErrorDiffuser2Level(long planeOffset, long width, long planeCycle)
    : TErrorDiffuser(planeOffset, width),
      fThresholds{128},
      fLevels{0, 255},
      fPlaneCycle(int32(planeCycle)),
      fPlaneIndex(0) {
  FJ_ASSERT(planeCycle == 1 || planeCycle == 2);
}

void TErrorDiffuser2Level::Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                                    TRaster& outputRaster) {
  FJ_ASSERT(src);
  FJ_ASSERT(fPlaneOffset + fPlaneCycle - 1 < outputRaster.GetNumPlanes());
  const bool leftToRight = beginRow(rasterNumber, sLen);
  const int32 p = fPlaneOffset + fPlaneIndex;
  fPlaneIndex = (fPlaneIndex + 1) % fPlaneCycle;
  TRasterPlane& plane = outputRaster.fPlane[p];
  FJ_ASSERT(rowBytes(sLen) <= plane.fCapacity);
  diffuse<2>(leftToRight, src, int32(sLen), fCurrentErrors, fNextErrors, plane.fBits, nullptr);
  outputRaster.fPlane[fPlaneOffset].fLength = rowBytes(sLen);
  if (fPlaneCycle == 2) outputRaster.fPlane[fPlaneOffset + 1].fLength = rowBytes(sLen);
}

TErrorDiffuser3Level::TErrorDiffuser3Level(long planeOffset, long width)
    : TErrorDiffuser(planeOffset, width), fThresholds{85, 170}, fLevels{0, 128, 255} {}

void TErrorDiffuser3Level::Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                                    TRaster& outputRaster) {
  FJ_ASSERT(src);
  FJ_ASSERT(fPlaneOffset + 1 < outputRaster.fNumPlanes);
  const bool leftToRight = beginRow(rasterNumber, sLen);
  TRasterPlane& low = outputRaster.fPlane[fPlaneOffset];
  TRasterPlane& high = outputRaster.fPlane[fPlaneOffset + 1];
  FJ_ASSERT(rowBytes(sLen) <= low.fCapacity && rowBytes(sLen) <= high.fCapacity);
  diffuse<3>(leftToRight, src, int32(sLen), fCurrentErrors, fNextErrors, low.fBits, high.fBits);
  low.fLength = rowBytes(sLen);
  high.fLength = rowBytes(sLen);
}

TErrorDiffuser4Level::TErrorDiffuser4Level(long planeOffset, long width)
    : TErrorDiffuser(planeOffset, width), fThresholds{64, 128, 192}, fLevels{0, 85, 170, 255} {}

void TErrorDiffuser4Level::Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                                    TRaster& outputRaster) {
  FJ_ASSERT(src);
  FJ_ASSERT(fPlaneOffset + 1 < outputRaster.fNumPlanes);
  const bool leftToRight = beginRow(rasterNumber, sLen);
  TRasterPlane& low = outputRaster.fPlane[fPlaneOffset];
  TRasterPlane& high = outputRaster.fPlane[fPlaneOffset + 1];
  FJ_ASSERT(rowBytes(sLen) <= low.fCapacity && rowBytes(sLen) <= high.fCapacity);
  diffuse<4>(leftToRight, src, int32(sLen), fCurrentErrors, fNextErrors, low.fBits, high.fBits);
  low.fLength = rowBytes(sLen);
  high.fLength = rowBytes(sLen);
}
