// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pixel_runs.h"

#include <cstring>

namespace {

// Packs pixel rows into run and literal tokens and unpacks them again. The encoder walks a row
// from the left: two or more equal pixels become a run token, and other pixels gather into a
// literal token that stops where the next equal pair begins. The decoder follows the same tokens
// and checks each length against the row and the remaining input before it copies. No token
// crosses a row, and no state is kept between calls.
constexpr int32 kMaxLiteral = 128;
// Both limits are what one control byte can hold: 128 literals give 127, the last value below
// 0x80, and 129 repeats give 0x80 + 129 - 2 = 0xFF.
constexpr int32 kMaxRun = 129;

inline bool samePixel(const uint8* a, const uint8* b, int32 pixelBytes) {
  return pixelBytes == 1 ? *a == *b : std::memcmp(a, b, size_t(pixelBytes)) == 0;
}

}  // namespace

void EncodePixelRuns(const uint8* rows, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                     std::vector<uint8>* out) {
  for (int32 y = 0; y < height; ++y) {
    const uint8* row = rows + size_t(y) * size_t(bytesPerRow);
    int32 i = 0;
    while (i < width) {
      const uint8* p = row + size_t(i) * size_t(pixelBytes);
      int32 run = 1;
      while (i + run < width && run < kMaxRun && samePixel(p + size_t(run) * size_t(pixelBytes), p, pixelBytes)) {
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
      // The failed run search above shows that the first pixel has no equal right neighbour, so n
      // ends at 1 or more and n - 1 cannot wrap. The row A A B C C C codes as 0x80 A, 0x00 B, 0x81
      // C.
      while (i + n < width && n < kMaxLiteral) {
        const uint8* q = row + size_t(i + n) * size_t(pixelBytes);
        if (i + n + 1 < width && samePixel(q, q + pixelBytes, pixelBytes)) break;
        ++n;
      }
      out->push_back(uint8(n - 1));
      out->insert(out->end(), p, p + size_t(n) * size_t(pixelBytes));
      i += n;
    }
  }
}

bool DecodePixelRuns(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow,
                     int32 pixelBytes, uint8* out) {
  if (width <= 0 || height <= 0 || pixelBytes <= 0 || int64(width) * pixelBytes > bytesPerRow) return false;
  const uint8* end = data + length;
  const size_t rowBytes = size_t(width) * size_t(pixelBytes);
  for (int32 y = 0; y < height; ++y) {
    uint8* row = out + size_t(y) * size_t(bytesPerRow);
    size_t at = 0;
    while (at < rowBytes) {
      if (data == end) return false;
      const uint8 c = *data++;
      if (c < 0x80) {
        const size_t n = (size_t(c) + 1) * size_t(pixelBytes);
        if (n > rowBytes - at || n > size_t(end - data)) return false;
        std::memcpy(row + at, data, n);
        data += n;
        at += n;
      } else {
        const size_t count = size_t(c) - 0x80 + 2;
        if (count * size_t(pixelBytes) > rowBytes - at || size_t(pixelBytes) > size_t(end - data)) return false;
        if (pixelBytes == 1) {
          std::memset(row + at, *data, count);
        } else {
          for (size_t k = 0; k < count; ++k) std::memcpy(row + at + k * size_t(pixelBytes), data, size_t(pixelBytes));
        }
        data += pixelBytes;
        at += count * size_t(pixelBytes);
      }
    }
    std::memset(row + rowBytes, 0, size_t(bytesPerRow) - rowBytes);
  }
  return data == end;
}
