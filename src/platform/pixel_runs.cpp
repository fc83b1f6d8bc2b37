// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pixel_runs.h"

#include <cstring>

namespace {

constexpr int32 kMaxLiteral = 128;
constexpr int32 kMaxRun = 129;

// kBytes: the pixel size when it is known at compile time (1 or 3), else 0
// and `pixelBytes` says it. The compares and fills then need no calls.
template <int kBytes>
inline bool samePixel(const uint8* a, const uint8* b, int32 pixelBytes) {
  if constexpr (kBytes == 1) {
    return *a == *b;
  } else if constexpr (kBytes == 3) {
    uint16 a01, b01;
    std::memcpy(&a01, a, 2);
    std::memcpy(&b01, b, 2);
    return a01 == b01 && a[2] == b[2];
  } else {
    return std::memcmp(a, b, size_t(pixelBytes)) == 0;
  }
}

// `count` copies of the pixel at `pixel`, from `out` on.
template <int kBytes>
inline void fillPixels(uint8* out, const uint8* pixel, size_t count, int32 pixelBytes) {
  if constexpr (kBytes == 1) {
    std::memset(out, *pixel, count);
  } else if constexpr (kBytes == 3) {
    // Four bytes at a time, each store overlapping the next pixel's first
    // byte; the last pixel is stored on its own so nothing is written past
    // the run.
    uint32 quad = 0;
    std::memcpy(&quad, pixel, 3);
    for (size_t k = 0; k + 1 < count; ++k, out += 3) std::memcpy(out, &quad, 4);
    std::memcpy(out, pixel, 3);
  } else {
    for (size_t k = 0; k < count; ++k) std::memcpy(out + k * size_t(pixelBytes), pixel, size_t(pixelBytes));
  }
}

template <int kBytes>
void encodeRows(const uint8* rows, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                std::vector<uint8>* out, bool rowRepeats) {
  if constexpr (kBytes != 0) pixelBytes = kBytes;
  const size_t rowBytes = size_t(width) * size_t(pixelBytes);
  for (int32 y = 0; y < height; ++y) {
    const uint8* row = rows + size_t(y) * size_t(bytesPerRow);
    if (rowRepeats) {
      const bool repeats = y > 0 && std::memcmp(row, row - bytesPerRow, rowBytes) == 0;
      out->push_back(repeats ? 1 : 0);
      if (repeats) continue;
    }
    int32 i = 0;
    while (i < width) {
      const uint8* p = row + size_t(i) * size_t(pixelBytes);
      int32 run = 1;
      while (i + run < width && run < kMaxRun &&
             samePixel<kBytes>(p + size_t(run) * size_t(pixelBytes), p, pixelBytes)) {
        ++run;
      }
      if (run >= 2) {
        out->push_back(uint8(0x80 + run - 2));
        out->insert(out->end(), p, p + pixelBytes);
        i += run;
        continue;
      }
      // Literal pixels up to the next pair of equal ones.
      int32 n = 0;
      while (i + n < width && n < kMaxLiteral) {
        const uint8* q = row + size_t(i + n) * size_t(pixelBytes);
        if (i + n + 1 < width && samePixel<kBytes>(q, q + pixelBytes, pixelBytes)) break;
        ++n;
      }
      out->push_back(uint8(n - 1));
      out->insert(out->end(), p, p + size_t(n) * size_t(pixelBytes));
      i += n;
    }
  }
}

template <int kBytes>
bool decodeRows(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow,
                int32 pixelBytes, uint8* out, bool rowRepeats) {
  if constexpr (kBytes != 0) pixelBytes = kBytes;
  const uint8* end = data + length;
  const size_t rowBytes = size_t(width) * size_t(pixelBytes);
  // Without `out` the data is walked and checked only.
  const bool write = out != nullptr;
  for (int32 y = 0; y < height; ++y) {
    if (rowRepeats) {
      if (data == end) return false;
      const uint8 kind = *data++;
      if (kind > 1 || (kind == 1 && y == 0)) return false;
      if (kind == 1) {
        if (write) {
          uint8* row = out + size_t(y) * size_t(bytesPerRow);
          std::memcpy(row, row - bytesPerRow, size_t(bytesPerRow));
        }
        continue;
      }
    }
    uint8* row = write ? out + size_t(y) * size_t(bytesPerRow) : nullptr;
    size_t at = 0;
    while (at < rowBytes) {
      if (data == end) return false;
      const uint8 c = *data++;
      if (c < 0x80) {
        const size_t n = (size_t(c) + 1) * size_t(pixelBytes);
        if (n > rowBytes - at || n > size_t(end - data)) return false;
        if (write) std::memcpy(row + at, data, n);
        data += n;
        at += n;
      } else {
        const size_t count = size_t(c) - 0x80 + 2;
        if (count * size_t(pixelBytes) > rowBytes - at || size_t(pixelBytes) > size_t(end - data)) return false;
        if (write) fillPixels<kBytes>(row + at, data, count, pixelBytes);
        data += pixelBytes;
        at += count * size_t(pixelBytes);
      }
    }
    if (write) std::memset(row + rowBytes, 0, size_t(bytesPerRow) - rowBytes);
  }
  return data == end;
}

}  // namespace

bool PixelRunsForm(uint32 space, color_space* plain, int32* pixelBytes, bool* rowRepeats) {
  if ((space & kPixelRunsSpace) == 0) return false;
  const uint32 base = space & ~(kPixelRunsSpace | kPixelRowRepeatsSpace);
  if (base != uint32(B_GRAY8) && base != uint32(B_RGB24)) return false;
  *plain = color_space(base);
  *pixelBytes = base == uint32(B_GRAY8) ? 1 : 3;
  *rowRepeats = (space & kPixelRowRepeatsSpace) != 0;
  return true;
}

void EncodePixelRuns(const uint8* rows, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                     std::vector<uint8>* out, bool rowRepeats) {
  switch (pixelBytes) {
    case 1: encodeRows<1>(rows, width, height, bytesPerRow, pixelBytes, out, rowRepeats); break;
    case 3: encodeRows<3>(rows, width, height, bytesPerRow, pixelBytes, out, rowRepeats); break;
    default: encodeRows<0>(rows, width, height, bytesPerRow, pixelBytes, out, rowRepeats); break;
  }
}

bool DecodePixelRuns(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow,
                     int32 pixelBytes, uint8* out, bool rowRepeats) {
  if (width <= 0 || height <= 0 || pixelBytes <= 0 || int64(width) * pixelBytes > bytesPerRow) return false;
  switch (pixelBytes) {
    case 1: return decodeRows<1>(data, length, width, height, bytesPerRow, pixelBytes, out, rowRepeats);
    case 3: return decodeRows<3>(data, length, width, height, bytesPerRow, pixelBytes, out, rowRepeats);
    default: return decodeRows<0>(data, length, width, height, bytesPerRow, pixelBytes, out, rowRepeats);
  }
}
