// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/ditherer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/mem_mgr.h"

namespace {

// Row n = (n / 16) x (7, 5, 3, 1) + the remainder pattern for n mod 16.
constexpr uint8 kRemainderShares[16][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {2, 1, 1, 0}, {2, 2, 1, 0}, {3, 2, 1, 0}, {3, 2, 1, 1},
    {3, 3, 1, 1}, {4, 3, 1, 1}, {4, 3, 2, 1}, {5, 3, 2, 1}, {5, 4, 2, 1}, {6, 4, 2, 1}, {6, 4, 3, 1}, {6, 5, 3, 1},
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
// v - level. Indexed by v - kMinValue. Inside this range every error is at
// most 255 in size, the last row of errorDistribution; the levels of these
// ditherers keep v well inside it (errors stay within half a level step).
constexpr int kMinValue = -255;
constexpr int kMaxValue = 510;
constexpr int kValueCount = kMaxValue - kMinValue + 1;

// bits[0][v]: the level's bit code for a left-to-right row, bit 0 (low
// plane) in bit 0 and bit 1 (high plane) in bit 16; bits[1][v]: the same
// for a right-to-left row, in bits 7 and 23 (see TChain::push).
struct TValueSplit {
  int16 share[kValueCount][4];
  uint32 bits[2][kValueCount];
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
    const uint32 code = uint32(level & 1) | uint32(level >> 1) << 16;
    t.bits[0][v - kMinValue] = code;
    t.bits[1][v - kMinValue] = code << 7;
    for (int c = 0; c < 4; ++c) {
      const int share = kDistribution.rows[n][c];
      t.share[v - kMinValue][c] = int16(e < 0 ? -share : share);
    }
  }
  return t;
}

template <int kNumLevels>
constexpr TValueSplit kValueSplit = makeValueSplit<kNumLevels>();

// The bound on the errors a row carries in from the row above (and holds at
// its margins) under which no value v can leave the table: v = ink + an
// entry + at most one share of column 0, which is at most 111 in size.
constexpr int maxShareAlong() {
  int most = 0;
  for (int n = 0; n < 256; ++n) most = kDistribution.rows[n][0] > most ? kDistribution.rows[n][0] : most;
  return most;
}
constexpr int kMaxCarriedError = -kMinValue - maxShareAlong() - 1 < kMaxValue - 255 - maxShareAlong()
                                     ? -kMinValue - maxShareAlong() - 1
                                     : kMaxValue - 255 - maxShareAlong();
static_assert(kMaxCarriedError >= 128, "every error these ditherers make must fit");

// One serpentine row of one ink. The error carried along the row stays in a
// register, and the next row's three open entries are a sliding window that
// is stored once complete, so no sample waits on a store of the one before.
// The level index's bit 0 goes to `low`, bit 1 to `high` (unused with two
// levels); both are packed most significant bit first.
template <int kNumLevels>
struct TChain {
  const uint8* src;
  const int16* cur;
  int16* next;
  uint8* low;
  uint8* high;
  // The error carried along the row, pointer-sized: it indexes the table
  // directly (see sample).
  intptr_t carry = 0;
  int behind = 0;  // next[i + 1 - d]: complete once sample i is done
  int below = 0;   // next[i + 1]
  // The bits of the byte being filled: the low plane's in bits 0-7, the high
  // plane's in bits 16-23. Cleared whenever a byte is stored.
  uint32 acc = 0;

  explicit TChain(const TDiffusionRow& r) : src(r.fSrc), cur(r.fCurrent), next(r.fNext), low(r.fLow), high(r.fHigh) {}

  template <bool kLeftToRight>
  void begin(int32 n) {
    carry = cur[(kLeftToRight ? 0 : n - 1) + 1];
  }

  // One sample; kStore: also writes its byte when the sample completes it
  // (inside whole bytes the callers write them with store()).
  template <bool kLeftToRight, bool kStore = true>
  void sample(int32 i) {
    constexpr int d = kLeftToRight ? 1 : -1;
    const int s = src[i];
    const intptr_t carryAhead = cur[i + 1 + d];
    int ahead = 0;
    if (s != 0) {
      // v = s + carry stays inside the table: the row's carried errors were
      // checked against kMaxCarriedError when it was prepared, so no 16-bit
      // wrap can occur and the carried error is the exact 16-bit value.
      // The carried error is the only link from sample to sample: the row
      // of the table for ink s is found first, and the carry indexes it
      // straight, so that one load and one add lie between two samples.
      const TValueSplit& split = kValueSplit<kNumLevels>;
      const int16(*shares)[4] = split.share + (s - kMinValue);
#if defined(__GNUC__)
      // Keeps the compiler from adding s and the carry first again.
      asm("" : "+r"(shares));
#endif
      const int16* share = shares[carry];
      const intptr_t v = s + carry;
      // Without branches: in mid tones the level changes from sample to sample.
      push<kLeftToRight>(acc, split.bits[kLeftToRight ? 0 : 1][v - kMinValue]);
      carry = carryAhead + share[0];
      below += share[1];
      behind += share[2];
      ahead = share[3];
    } else {
      push<kLeftToRight>(acc, 0);
      carry = carryAhead;
    }
    next[i + 1 - d] = int16(behind);
    behind = below;
    below = ahead;
    if (kStore && (i & 7) == (kLeftToRight ? 7 : 0)) store(i >> 3);
  }

  // Writes output byte b, whose eight samples are the last ones taken.
  void store(int32 b) {
    low[b] = uint8(acc);
    if constexpr (kNumLevels > 2) high[b] = uint8(acc >> 16);
    acc = 0;
  }

  // Adds a sample's bit code to bytes filled most significant bit first:
  // left to right it enters at the low end of each plane's eight bits (code
  // in bits 0 and 16), right to left at the high end (code in bits 7 and
  // 23); each plane's eight bits hold its byte once the last sample is in.
  template <bool kLeftToRight>
  static void push(uint32& acc, uint32 code) {
    if constexpr (kLeftToRight) {
      acc = (acc << 1) | code;
    } else {
      acc = (acc >> 1) | code;
    }
  }

  // Whether the kBytes whole output bytes from byte b on can be passed over:
  // no error held, and no ink and no error from the row above in their
  // samples. Such samples set no dot and leave every error at zero (the
  // next row's entries are zero already), so only the bytes are written.
  template <bool kLeftToRight, int kBytes>
  bool idle(int32 b) const {
    if ((carry | behind | below) != 0) return false;
    const int32 first = 8 * b;
    uint64 ink[kBytes];
    std::memcpy(ink, src + first, sizeof ink);
    uint64 error[2 * kBytes];
    std::memcpy(error, cur + first + (kLeftToRight ? 2 : 0), sizeof error);
    uint64 any = 0;
    for (int k = 0; k < kBytes; ++k) any |= ink[k] | error[2 * k] | error[2 * k + 1];
    return any == 0;
  }

  template <int kBytes>
  void pass(int32 b) {
    for (int k = 0; k < kBytes; ++k) {
      low[b + k] = 0;
      if constexpr (kNumLevels > 2) high[b + k] = 0;
    }
  }

  template <bool kLeftToRight>
  void end(int32 n) {
    constexpr int d = kLeftToRight ? 1 : -1;
    const int32 last = kLeftToRight ? n : -1;  // one past the last sample
    next[last + 1 - d] = int16(behind);
    next[last + 1] = int16(below);
    if (kLeftToRight && (n & 7) != 0) {
      low[(n - 1) >> 3] = uint8(acc << (8 - (n & 7)));
      if constexpr (kNumLevels > 2) high[(n - 1) >> 3] = uint8((acc >> 16) << (8 - (n & 7)));
    }
  }
};

template <int kNumLevels, bool kLeftToRight>
void runAlone(const TDiffusionRow& row) {
  TChain<kNumLevels> c(row);
  const int32 n = row.fLength;
  c.template begin<kLeftToRight>(n);
  // Whole bytes eight samples at a time; a part byte at the row's far end.
  if (kLeftToRight) {
    int32 i = 0;
    for (; i + 8 <= n; i += 8) {
      const int32 b = i >> 3;
      if (c.template idle<true, 1>(b)) {
        c.template pass<1>(b);
        continue;
      }
      for (int32 j = 0; j < 8; ++j) c.template sample<true, false>(i + j);
      c.store(b);
    }
    for (; i < n; ++i) c.template sample<true>(i);
  } else {
    int32 i = n - 1;
    for (; i >= 0 && (i & 7) != 7; --i) c.template sample<false>(i);
    for (; i >= 7; i -= 8) {
      const int32 b = i >> 3;
      if (c.template idle<false, 1>(b)) {
        c.template pass<1>(b);
        continue;
      }
      for (int32 j = 0; j < 8; ++j) c.template sample<false, false>(i - j);
      c.store(b);
    }
  }
  c.template end<kLeftToRight>(n);
}

void clearRow(const TDiffusionRow& row);

template <int kNumLevels>
void runAlone(const TDiffusionRow& row) {
  if (!row.fActive) {
    clearRow(row);
  } else if (row.fLeftToRight) {
    runAlone<kNumLevels, true>(row);
  } else {
    runAlone<kNumLevels, false>(row);
  }
}

// Black (with kBlackSamples samples per colour pixel) and three colour rows
// of the same direction in one pass: four independent error chains, so the
// processor overlaps them. Each chain sees its samples in its own order, so
// the results are those of four separate passes. Without kWithBlack only
// the three colour rows run (black has nothing to do).
template <int kBlackLevels, int kBlackSamples, int kColorLevels, bool kLeftToRight, bool kWithBlack>
void runTogether(const TDiffusionRow& black, const TDiffusionRow* color) {
  TChain<kBlackLevels> k(black);
  TChain<kColorLevels> c(color[0]), m(color[1]), y(color[2]);
  const int32 n = color[0].fLength;
  if constexpr (kWithBlack) k.template begin<kLeftToRight>(n * kBlackSamples);
  c.template begin<kLeftToRight>(n);
  m.template begin<kLeftToRight>(n);
  y.template begin<kLeftToRight>(n);
  auto pixel = [&](int32 i, auto storeTag) {
    constexpr bool kStore = decltype(storeTag)::value;
    if constexpr (!kWithBlack) {
    } else if constexpr (kBlackSamples == 2) {
      k.template sample<kLeftToRight, kStore>(kLeftToRight ? 2 * i : 2 * i + 1);
      k.template sample<kLeftToRight, kStore>(kLeftToRight ? 2 * i + 1 : 2 * i);
    } else {
      k.template sample<kLeftToRight, kStore>(i);
    }
    c.template sample<kLeftToRight, kStore>(i);
    m.template sample<kLeftToRight, kStore>(i);
    y.template sample<kLeftToRight, kStore>(i);
  };
  constexpr std::true_type kStoring{};
  constexpr std::false_type kHolding{};
  // The eight pixels of whole byte b, taken in the row's direction from i;
  // with two black samples a pixel, black fills a byte every four pixels.
  auto wholeByte = [&](int32 i, int32 b) {
    constexpr int32 d = kLeftToRight ? 1 : -1;
    if constexpr (kWithBlack && kBlackSamples == 2) {
      for (int32 j = 0; j < 4; ++j) pixel(i + d * j, kHolding);
      k.store(kLeftToRight ? 2 * b : 2 * b + 1);
      for (int32 j = 4; j < 8; ++j) pixel(i + d * j, kHolding);
      k.store(kLeftToRight ? 2 * b + 1 : 2 * b);
    } else {
      for (int32 j = 0; j < 8; ++j) pixel(i + d * j, kHolding);
      if constexpr (kWithBlack) k.store(b);
    }
    c.store(b);
    m.store(b);
    y.store(b);
  };
  // Eight pixels that are idle in all the rows are passed over at once.
  auto idle = [&](int32 b) {
    if constexpr (kWithBlack) {
      if (!k.template idle<kLeftToRight, kBlackSamples>(b * kBlackSamples)) return false;
    }
    return c.template idle<kLeftToRight, 1>(b) && m.template idle<kLeftToRight, 1>(b) &&
           y.template idle<kLeftToRight, 1>(b);
  };
  auto pass = [&](int32 b) {
    if constexpr (kWithBlack) k.template pass<kBlackSamples>(b * kBlackSamples);
    c.template pass<1>(b);
    m.template pass<1>(b);
    y.template pass<1>(b);
  };
  if (kLeftToRight) {
    int32 i = 0;
    for (; i + 8 <= n; i += 8) {
      if (idle(i >> 3)) {
        pass(i >> 3);
        continue;
      }
      wholeByte(i, i >> 3);
    }
    for (; i < n; ++i) pixel(i, kStoring);
  } else {
    int32 i = n - 1;
    for (; i >= 0 && (i & 7) != 7; --i) pixel(i, kStoring);
    for (; i >= 7; i -= 8) {
      if (idle(i >> 3)) {
        pass(i >> 3);
        continue;
      }
      wholeByte(i, i >> 3);
    }
  }
  if constexpr (kWithBlack) k.template end<kLeftToRight>(n * kBlackSamples);
  c.template end<kLeftToRight>(n);
  m.template end<kLeftToRight>(n);
  y.template end<kLeftToRight>(n);
}

// A row with nothing to do (no ink, no error carried in): no dots.
void clearRow(const TDiffusionRow& row) {
  const size_t bytes = size_t((row.fLength + 7) / 8);
  std::memset(row.fLow, 0, bytes);
  if (row.fHigh != nullptr) std::memset(row.fHigh, 0, bytes);
}

template <int kBlackLevels, int kBlackSamples, int kColorLevels>
void runTogether(const TDiffusionRow& black, const TDiffusionRow* color) {
  const bool colors = color[0].fActive || color[1].fActive || color[2].fActive;
  if (!colors) {
    // Black alone (a text row); the colour rows only get their empty bytes.
    for (int j = 0; j < 3; ++j) clearRow(color[j]);
    runAlone<kBlackLevels>(black);
  } else if (!black.fActive) {
    clearRow(black);
    if (black.fLeftToRight) {
      runTogether<kBlackLevels, kBlackSamples, kColorLevels, true, false>(black, color);
    } else {
      runTogether<kBlackLevels, kBlackSamples, kColorLevels, false, false>(black, color);
    }
  } else if (black.fLeftToRight) {
    runTogether<kBlackLevels, kBlackSamples, kColorLevels, true, true>(black, color);
  } else {
    runTogether<kBlackLevels, kBlackSamples, kColorLevels, false, true>(black, color);
  }
}

// The combinations the driver's halftoners use.
constexpr int kTogetherKey(int blackLevels, int blackSamples, int colorLevels) {
  return blackLevels * 100 + blackSamples * 10 + colorLevels;
}

int32 rowBytes(long sLen) { return int32((sLen + 7) / 8); }

}  // namespace

const uint8 (&errorDistribution)[256][4] = kDistribution.rows;

const uint8 kOrderedDitherMatrix[6][6] = {
    {103, 60, 117, 224, 153, 210}, {46, 4, 18, 132, 245, 160},  {89, 32, 75, 188, 181, 231},
    {217, 146, 203, 110, 68, 124}, {139, 252, 167, 53, 11, 25}, {196, 174, 238, 96, 39, 82},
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

TErrorDiffuser::TErrorDiffuser(long planeOffset, long width, int32 numLevels)
    : TDitherer(planeOffset),
      fWidth(int32(width)),
      fNumErrorTerms(int32(width) + 2),
      fLastRasterNumber(-999),
      fCurrentErrors(nullptr),
      fNextErrors(nullptr),
      fNumLevels(numLevels) {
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

void TErrorDiffuser::Halftone(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster) {
  const TDiffusionRow row = prepareRow(rasterNumber, src, sLen, outputRaster);
  switch (fNumLevels) {
    case 2: runAlone<2>(row); break;
    case 3: runAlone<3>(row); break;
    default: runAlone<4>(row); break;
  }
  finishRow(sLen, outputRaster);
}

TDiffusionRow TErrorDiffuser::makeRow(bool leftToRight, unsigned char* src, long sLen, uint8* low, uint8* high) const {
  // One pass over the row's inks and the errors it carries in (entries 0 to
  // sLen + 1): whether it has anything to do, and that no error is large
  // enough to take a value outside the kernel's table.
  const int32 n = int32(sLen);
  uint32 ink = 0;
  int32 least = 0, most = 0;
  int32 i = 0, e = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i inks = zero, fewest = zero, largest = zero;
  for (; i + 16 <= n; i += 16) inks = _mm_or_si128(inks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
  for (; e + 8 <= n + 2; e += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fCurrentErrors + e));
    fewest = _mm_min_epi16(fewest, v);
    largest = _mm_max_epi16(largest, v);
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(inks, zero)) != 0xFFFF) ink = 1;
  alignas(16) int16 lanes[2][8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), fewest);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), largest);
  for (int j = 0; j < 8; ++j) {
    least = std::min(least, int32(lanes[0][j]));
    most = std::max(most, int32(lanes[1][j]));
  }
#endif
  for (; i < n; ++i) ink |= src[i];
  for (; e < n + 2; ++e) {
    least = std::min(least, int32(fCurrentErrors[e]));
    most = std::max(most, int32(fCurrentErrors[e]));
  }
  FJ_ASSERT(least >= -kMaxCarriedError && most <= kMaxCarriedError);
  const bool active = ink != 0 || least != 0 || most != 0;
  return TDiffusionRow{src, fCurrentErrors, fNextErrors, low, high, fNumLevels, n, leftToRight, active};
}

bool canDiffuseTogether(int32 blackLevels, int32 blackSamples, int32 colorLevels) {
  switch (kTogetherKey(blackLevels, blackSamples, colorLevels)) {
    case kTogetherKey(2, 2, 4):
    case kTogetherKey(2, 2, 2):
    case kTogetherKey(2, 1, 2):
    case kTogetherKey(4, 1, 4):
    case kTogetherKey(4, 1, 3): return true;
    default: return false;
  }
}

void diffuseTogether(const TDiffusionRow& black, const TDiffusionRow (&color)[3]) {
  const int32 samples = black.fLength / color[0].fLength;
  FJ_ASSERT(black.fLength == samples * color[0].fLength);
  FJ_ASSERT(color[1].fLength == color[0].fLength && color[2].fLength == color[0].fLength);
  FJ_ASSERT(black.fLeftToRight == color[0].fLeftToRight);
  FJ_ASSERT(color[1].fLevels == color[0].fLevels && color[2].fLevels == color[0].fLevels);
  switch (kTogetherKey(black.fLevels, samples, color[0].fLevels)) {
    case kTogetherKey(2, 2, 4): runTogether<2, 2, 4>(black, color); break;
    case kTogetherKey(2, 2, 2): runTogether<2, 2, 2>(black, color); break;
    case kTogetherKey(2, 1, 2): runTogether<2, 1, 2>(black, color); break;
    case kTogetherKey(4, 1, 4): runTogether<4, 1, 4>(black, color); break;
    case kTogetherKey(4, 1, 3): runTogether<4, 1, 3>(black, color); break;
    default: FJ_ASSERT(0);
  }
}

TErrorDiffuser2Level::TErrorDiffuser2Level(long planeOffset, long width, long planeCycle)
    : TErrorDiffuser(planeOffset, width, 2),
      fThresholds{128},
      fLevels{0, 255},
      fPlaneCycle(int32(planeCycle)),
      fPlaneIndex(0) {
  FJ_ASSERT(planeCycle == 1 || planeCycle == 2);
}

TDiffusionRow TErrorDiffuser2Level::prepareRow(unsigned long rasterNumber, unsigned char* src, long sLen,
                                               TRaster& outputRaster) {
  FJ_ASSERT(src);
  FJ_ASSERT(fPlaneOffset + fPlaneCycle - 1 < outputRaster.GetNumPlanes());
  const bool leftToRight = beginRow(rasterNumber, sLen);
  const int32 p = fPlaneOffset + fPlaneIndex;
  fPlaneIndex = (fPlaneIndex + 1) % fPlaneCycle;
  TRasterPlane& plane = outputRaster.fPlane[p];
  FJ_ASSERT(rowBytes(sLen) <= plane.fCapacity);
  return makeRow(leftToRight, src, sLen, plane.fBits, nullptr);
}

void TErrorDiffuser2Level::finishRow(long sLen, TRaster& outputRaster) {
  outputRaster.fPlane[fPlaneOffset].fLength = rowBytes(sLen);
  if (fPlaneCycle == 2) outputRaster.fPlane[fPlaneOffset + 1].fLength = rowBytes(sLen);
}

TErrorDiffuser3Level::TErrorDiffuser3Level(long planeOffset, long width)
    : TErrorDiffuser(planeOffset, width, 3), fThresholds{85, 170}, fLevels{0, 128, 255} {}

TErrorDiffuser4Level::TErrorDiffuser4Level(long planeOffset, long width)
    : TErrorDiffuser(planeOffset, width, 4), fThresholds{64, 128, 192}, fLevels{0, 85, 170, 255} {}

TDiffusionRow TErrorDiffuser::prepareTwoPlaneRow(unsigned long rasterNumber, unsigned char* src, long sLen,
                                                 TRaster& outputRaster) {
  FJ_ASSERT(src);
  FJ_ASSERT(fPlaneOffset + 1 < outputRaster.fNumPlanes);
  const bool leftToRight = beginRow(rasterNumber, sLen);
  TRasterPlane& low = outputRaster.fPlane[fPlaneOffset];
  TRasterPlane& high = outputRaster.fPlane[fPlaneOffset + 1];
  FJ_ASSERT(rowBytes(sLen) <= low.fCapacity && rowBytes(sLen) <= high.fCapacity);
  return makeRow(leftToRight, src, sLen, low.fBits, high.fBits);
}

void TErrorDiffuser::finishTwoPlaneRow(long sLen, TRaster& outputRaster) {
  outputRaster.fPlane[fPlaneOffset].fLength = rowBytes(sLen);
  outputRaster.fPlane[fPlaneOffset + 1].fLength = rowBytes(sLen);
}

void diffuseColorsTogether(const TDiffusionRow (&color)[3]) {
  FJ_ASSERT(color[1].fLength == color[0].fLength && color[2].fLength == color[0].fLength);
  FJ_ASSERT(color[1].fLeftToRight == color[0].fLeftToRight && color[2].fLeftToRight == color[0].fLeftToRight);
  FJ_ASSERT(color[1].fLevels == color[0].fLevels && color[2].fLevels == color[0].fLevels);
  if (!color[0].fActive && !color[1].fActive && !color[2].fActive) {
    for (const TDiffusionRow& row : color) clearRow(row);
    return;
  }
  // The black row's place is taken by the first colour row; it is not run.
  const TDiffusionRow& none = color[0];
  const bool ltr = color[0].fLeftToRight;
  switch (color[0].fLevels) {
    case 2:
      ltr ? runTogether<2, 1, 2, true, false>(none, color) : runTogether<2, 1, 2, false, false>(none, color);
      break;
    case 3:
      ltr ? runTogether<2, 1, 3, true, false>(none, color) : runTogether<2, 1, 3, false, false>(none, color);
      break;
    case 4:
      ltr ? runTogether<2, 1, 4, true, false>(none, color) : runTogether<2, 1, 4, false, false>(none, color);
      break;
    default: FJ_ASSERT(0);
  }
}
