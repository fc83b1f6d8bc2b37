// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pixel_runs.h"

#include <algorithm>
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
      if constexpr (kBytes == 1) {
        // Eight gray dots at a time against the first one.
        const int32 limit = std::min(width - i, kMaxRun);
        const uint64 eight = uint64(*p) * 0x0101010101010101ull;
        while (run + 8 <= limit) {
          uint64 next;
          std::memcpy(&next, p + run, 8);
          if (next != eight) break;
          run += 8;
        }
      }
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

// The tokens of one row from `data` on (advanced past them), into `row`
// (rowBytes bytes) when it is not null; false when they are damaged.
template <int kBytes>
inline bool decodeRowTokens(const uint8*& data, const uint8* end, size_t rowBytes, int32 pixelBytes, uint8* row) {
  size_t at = 0;
  while (at < rowBytes) {
    if (data == end) return false;
    const uint8 c = *data++;
    if (c < 0x80) {
      const size_t n = (size_t(c) + 1) * size_t(pixelBytes);
      if (n > rowBytes - at || n > size_t(end - data)) return false;
      if (row) std::memcpy(row + at, data, n);
      data += n;
      at += n;
    } else {
      const size_t count = size_t(c) - 0x80 + 2;
      if (count * size_t(pixelBytes) > rowBytes - at || size_t(pixelBytes) > size_t(end - data)) return false;
      if (row) fillPixels<kBytes>(row + at, data, count, pixelBytes);
      data += pixelBytes;
      at += count * size_t(pixelBytes);
    }
  }
  return true;
}

// Rows [firstRow, endRow) go to `out` (row firstRow first; none when `out`
// is null); the rows from `st` on before them are walked and checked only.
// `st` is left at endRow.
template <int kBytes>
bool decodeRows(TPixelRunRows::Cursor& st, const uint8* end, int32 width, int32 bytesPerRow, int32 pixelBytes,
                uint8* out, bool rowRepeats, int32 firstRow, int32 endRow) {
  if constexpr (kBytes != 0) pixelBytes = kBytes;
  const size_t rowBytes = size_t(width) * size_t(pixelBytes);
  const uint8* data = st.at;
  for (int32 y = st.row; y < endRow; ++y) {
    uint8* row = out != nullptr && y >= firstRow ? out + size_t(y - firstRow) * size_t(bytesPerRow) : nullptr;
    if (rowRepeats) {
      if (data == end) return false;
      const uint8 kind = *data++;
      if (kind > 1 || (kind == 1 && y == 0)) return false;
      if (kind == 1) {
        if (row != nullptr && y > firstRow) {
          std::memcpy(row, row - bytesPerRow, size_t(bytesPerRow));
        } else if (row != nullptr) {
          // A window that starts on a repeated row decodes the last
          // stored row once more.
          const uint8* again = st.lastTokens;
          if (!decodeRowTokens<kBytes>(again, end, rowBytes, pixelBytes, row)) return false;
          std::memset(row + rowBytes, 0, size_t(bytesPerRow) - rowBytes);
        }
        continue;
      }
      st.lastTokens = data;
    }
    if (!decodeRowTokens<kBytes>(data, end, rowBytes, pixelBytes, row)) return false;
    if (row != nullptr) std::memset(row + rowBytes, 0, size_t(bytesPerRow) - rowBytes);
  }
  st.at = data;
  st.row = std::max(st.row, endRow);
  return true;
}

}  // namespace

bool PixelRunsForm(uint32 space, color_space* plain, int32* pixelBytes, bool* rowRepeats) {
  if ((space & kPixelRunsSpace) == 0) return false;
  const uint32 base = space & ~(kPixelRunsSpace | kPixelRowRepeatsSpace);
  if (base != uint32(B_GRAY8) && base != uint32(B_RGB24) && base != uint32(B_GRAY1)) return false;
  *plain = color_space(base);
  *pixelBytes = base == uint32(B_RGB24) ? 3 : 1;
  *rowRepeats = (space & kPixelRowRepeatsSpace) != 0;
  return true;
}

int32 PixelRunsCodedWidth(color_space plain, int32 width) {
  return plain == B_GRAY1 ? int32((int64(width) + 7) / 8) : width;
}

void EncodePixelRuns(const uint8* rows, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                     std::vector<uint8>* out, bool rowRepeats) {
  switch (pixelBytes) {
    case 1: encodeRows<1>(rows, width, height, bytesPerRow, pixelBytes, out, rowRepeats); break;
    case 3: encodeRows<3>(rows, width, height, bytesPerRow, pixelBytes, out, rowRepeats); break;
    default: encodeRows<0>(rows, width, height, bytesPerRow, pixelBytes, out, rowRepeats); break;
  }
}

TPixelRunRows::TPixelRunRows(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow,
                             int32 pixelBytes, bool rowRepeats)
    : fData(data),
      fEnd(data + length),
      fWidth(width),
      fHeight(height),
      fBytesPerRow(bytesPerRow),
      fPixelBytes(pixelBytes),
      fRowRepeats(rowRepeats),
      fCursor{data, 0, nullptr} {}

bool TPixelRunRows::Decode(int32 firstRow, int32 endRow, uint8* out) {
  if (fWidth <= 0 || fHeight <= 0 || fPixelBytes <= 0 || int64(fWidth) * fPixelBytes > fBytesPerRow) return false;
  if (firstRow < 0 || endRow > fHeight || firstRow > endRow) return false;
  if (firstRow < fCursor.row) fCursor = Cursor{fData, 0, nullptr};
  bool ok;
  switch (fPixelBytes) {
    case 1: ok = decodeRows<1>(fCursor, fEnd, fWidth, fBytesPerRow, 1, out, fRowRepeats, firstRow, endRow); break;
    case 3: ok = decodeRows<3>(fCursor, fEnd, fWidth, fBytesPerRow, 3, out, fRowRepeats, firstRow, endRow); break;
    default:
      ok = decodeRows<0>(fCursor, fEnd, fWidth, fBytesPerRow, fPixelBytes, out, fRowRepeats, firstRow, endRow);
      break;
  }
  if (!ok) fCursor = Cursor{fData, 0, nullptr};
  return ok;
}

bool DecodePixelRunRows(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow,
                        int32 pixelBytes, bool rowRepeats, int32 firstRow, int32 endRow, uint8* out) {
  TPixelRunRows rows(data, length, width, height, bytesPerRow, pixelBytes, rowRepeats);
  return rows.Decode(firstRow, endRow, out) && (endRow < height || rows.AtEnd());
}

bool DecodePixelRuns(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                     uint8* out, bool rowRepeats) {
  return DecodePixelRunRows(data, length, width, height, bytesPerRow, pixelBytes, rowRepeats, 0, height, out);
}
