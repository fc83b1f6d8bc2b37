// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/compressor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/mem_mgr.h"

namespace {

constexpr unsigned char eRLE = 0x80;  // mode 9 command kind: repeat

// The first index from i whose byte differs from b, eight bytes at a time
// while they lie inside the row's W bytes; the caller guarantees a byte that
// differs before W.
inline long skipRun(const unsigned char* cur, long i, long W, unsigned char b) {
  const uint64_t pattern = uint64_t(b) * 0x0101010101010101ull;
  for (; i + 8 <= W; i += 8) {
    uint64_t word;
    std::memcpy(&word, cur + i, sizeof word);
    if (word != pattern) break;
  }
  while (cur[i] == b) ++i;
  return i;
}

// The same for the first byte from i that differs from the seed row.
inline long skipSeed(const unsigned char* cur, const unsigned char* seed, long i, long W) {
  for (; i + 8 <= W; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, cur + i, sizeof a);
    std::memcpy(&b, seed + i, sizeof b);
    if (a != b) break;
  }
  while (cur[i] == seed[i]) ++i;
  return i;
}

// The first index j from i on (i >= 1) whose byte repeats the one before
// it, sixteen bytes at a time while they lie inside the row's W bytes; W
// when there is none before W.
inline long findRepeat(const unsigned char* cur, long i, long W) {
#if defined(__SSE2__)
  for (; i + 16 <= W; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i - 1));
    const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(here, before));
    if (equal != 0) return i + __builtin_ctz(unsigned(equal));
  }
#endif
  while (i < W && cur[i] != cur[i - 1]) ++i;
  return i;
}

// PackBits counts fit one signed byte: a run or a literal holds at most 128
// bytes, longer ones are cut into pieces of 128.
inline void emitPackBitsRun(unsigned char b, long n, unsigned char*& out) {
  while (n > 0) {
    long k = std::min(n, 128L);
    *out++ = k >= 2 ? static_cast<unsigned char>(257 - k) : 0;
    *out++ = b;
    n -= k;
  }
}

inline void emitPackBitsLiteral(const unsigned char* bytes, long n, unsigned char*& out) {
  while (n > 0) {
    long k = std::min(n, 128L);
    *out++ = static_cast<unsigned char>(k - 1);
    std::copy(bytes, bytes + k, out);
    out += k;
    bytes += k;
    n -= k;
  }
}

// A mode 9 literal command byte holds the offset in 4 bits and count - 1 in
// 3: offsets from 15 and counts from 8 put their field at its maximum and the
// rest follows in extension bytes.
inline void emitMode9Literal(long offset, long count, const unsigned char* bytes, unsigned char*& out) {
  long offField = std::min(offset, 15L);
  long cntField = std::min(count - 1, 7L);
  *out++ = static_cast<unsigned char>((offField << 3) | cntField);
  if (offField == 15) TPCL_Compressor::outputVLIBytes(offset - 15, out);
  if (cntField == 7) TPCL_Compressor::outputVLIBytes(count - 8, out);
  std::copy(bytes, bytes + count, out);
  out += count;
}

// A repeat command byte holds the offset in 2 bits and count - 2 in 5: offsets
// from 3 and counts from 33 continue in extension bytes.
inline void emitMode9Repeat(long offset, long count, unsigned char b, unsigned char*& out) {
  long offField = std::min(offset, 3L);
  long cntField = std::min(count - 2, 31L);
  *out++ = static_cast<unsigned char>(eRLE | (offField << 5) | cntField);
  if (offField == 3) TPCL_Compressor::outputVLIBytes(offset - 3, out);
  if (cntField == 31) TPCL_Compressor::outputVLIBytes(count - 33, out);
  *out++ = b;
}

}  // namespace

TPCL_Compressor::TPCL_Compressor(long width, eCompressionModeType mode)
    : fCompressionMode(mode), fMaxWidthInBytes(width) {
  FJ_ASSERT(mode == eNoCompression || mode == eMode2Compression || mode == eMode9Compression);
  FJ_ASSERT(width >= 1);
  if (mode != eNoCompression) {
    fCompressedDataPtr = static_cast<unsigned char*>(gMemMgr->AllocBlock(2 * width, __FILE__, __LINE__, "", 1, 24));
    FJ_ASSERT(fCompressedDataPtr);
  }
}

TPCL_Compressor::~TPCL_Compressor() {
  if (fCompressedDataPtr) gMemMgr->FreeBlock(fCompressedDataPtr);
  fCompressedDataPtr = nullptr;
}

void TPCL_Compressor::compressRaster(unsigned char* curRaster, unsigned char* seedRaster, long rasterWidthInBytes,
                                     unsigned char** compressedData, int32* compressedLength) {
  FJ_ASSERT(curRaster && compressedData && compressedLength);
  FJ_ASSERT(rasterWidthInBytes <= fMaxWidthInBytes);
  switch (fCompressionMode) {
    case eNoCompression:
      *compressedData = curRaster;
      *compressedLength = static_cast<int32>(rasterWidthInBytes);
      break;
    case eMode2Compression:
      *compressedData = fCompressedDataPtr;
      *compressedLength = Mode2Compression(curRaster, rasterWidthInBytes, fCompressedDataPtr);
      break;
    case eMode9Compression:
      *compressedData = fCompressedDataPtr;
      *compressedLength = Mode9Compression(curRaster, seedRaster, rasterWidthInBytes, fCompressedDataPtr);
      break;
  }
}

// Extension bytes: 255 means "255 more, and another byte follows"; the first
// byte below 255 ends the value.
void TPCL_Compressor::outputVLIBytes(long value, unsigned char*& out) {
  while (value >= 255) {
    *out++ = 0xFF;
    value -= 255;
  }
  *out++ = static_cast<unsigned char>(value);
}

int32 TPCL_Compressor::Mode2Compression(unsigned char* cur, long W, unsigned char* compressedDataPtr) {
  FJ_ASSERT(cur && compressedDataPtr);
  FJ_ASSERT(W >= 1);
  unsigned char* out = compressedDataPtr;
  // The sentinel scan needs two bytes before the last; shorter rows are coded directly.
  if (W < 3) {
    if (W == 2 && cur[0] == cur[1]) emitPackBitsRun(cur[0], 2, out);
    else emitPackBitsLiteral(cur, W, out);
    return static_cast<int32>(out - compressedDataPtr);
  }

  const long endOfRaster = W - 1;
  const unsigned char E = cur[endOfRaster];
  cur[endOfRaster] = static_cast<unsigned char>(cur[endOfRaster - 1] + 1);
  long pos = 0;
  while (pos <= endOfRaster) {
    if (pos == endOfRaster) {
      cur[endOfRaster] = E;
      *out++ = 0x00;
      *out++ = E;
      pos = W;
    } else if (cur[pos] == cur[pos + 1]) {
      const unsigned char b = cur[pos];
      long i = skipRun(cur, pos + 2, W, b);
      if (i == endOfRaster) {
        cur[endOfRaster] = E;
        if (E == b) i = W;
      }
      emitPackBitsRun(b, i - pos, out);
      pos = i;
    } else {
      const long j = findRepeat(cur, pos + 1, W);
      long end;
      if (j <= endOfRaster) {
        end = j - 1;
      } else {
        cur[endOfRaster] = E;
        end = W;
      }
      emitPackBitsLiteral(cur + pos, end - pos, out);
      pos = end;
    }
  }
  return static_cast<int32>(out - compressedDataPtr);
}

int32 TPCL_Compressor::Mode9Compression(unsigned char* cur, unsigned char* seed, long W,
                                        unsigned char* compressedDataPtr) {
  FJ_ASSERT(cur && seed && compressedDataPtr);
  FJ_ASSERT(W >= 1);
  unsigned char* out = compressedDataPtr;
  // The sentinel needs a byte before the last; a one-byte row is one literal or nothing.
  if (W == 1) {
    if (cur[0] != seed[0]) emitMode9Literal(0, 1, cur, out);
    return static_cast<int32>(out - compressedDataPtr);
  }

  const long endOfRaster = W - 1;
  const unsigned char E = cur[endOfRaster];  // realEndOfCurRaster
  while (cur[endOfRaster] == seed[endOfRaster] || cur[endOfRaster] == cur[endOfRaster - 1])
    cur[endOfRaster] = static_cast<unsigned char>(cur[endOfRaster] + 1);

  long pos = 0;
  while (pos <= endOfRaster) {
    const long start = pos;
    pos = skipSeed(cur, seed, pos, W);
    const long offset = pos - start;

    if (pos == endOfRaster) {
      cur[endOfRaster] = E;
      if (E != seed[endOfRaster]) emitMode9Literal(offset, 1, &E, out);
      break;
    }

    const unsigned char b = cur[pos];
    if (cur[pos + 1] == b) {
      long i = skipRun(cur, pos + 2, W, b);
      long n = i - pos;
      pos = i;
      if (pos == endOfRaster && E == b) {
        cur[endOfRaster] = E;
        ++n;
        pos = W;
      }
      emitMode9Repeat(offset, n, b, out);
    } else {
      const long lit = pos;
      long end;
      for (long p = lit + 1;; ++p) {
        if (p == endOfRaster) {
          cur[endOfRaster] = E;
          end = W;
          break;
        }
        if (cur[p] == seed[p]) {
          // A seed-equal byte costs one byte either way: as literal data, or
          // as the command byte that starts again after it. Two of them, or a
          // run after it, are cheaper skipped. A literal of up to 6 bytes ends
          // here, so that it and the rest keep their counts inside their
          // command bytes; a longer one takes the byte in, since from 8 bytes
          // on one extension byte carries its count up to 262 and a long
          // literal then costs no more than two shorter ones. The stream's
          // bytes depend on this choice, so it stays exactly as it is.
          if (cur[p + 1] == seed[p + 1] || cur[p + 1] == cur[p] || p - lit <= 6) {
            end = p;
            break;
          }
          continue;  // an isolated seed-equal byte is cheaper inside a long literal
        }
        if (cur[p] == cur[p + 1]) {
          // A pair followed by a different byte stays in the literal (two
          // data bytes, where a repeat costs two bytes and a new literal one
          // more). A run of three or more, a pair whose second byte equals the
          // seed, and any pair in the last four bytes of the row (after it
          // come at most two bytes, often equal to the seed and then free)
          // end the literal.
          if (p >= W - 4 || cur[p + 2] == cur[p] || seed[p + 1] == cur[p + 1]) {
            end = p;
            break;
          }
        }
      }
      emitMode9Literal(offset, end - lit, cur + lit, out);
      pos = end;
    }
  }
  return static_cast<int32>(out - compressedDataPtr);
}
