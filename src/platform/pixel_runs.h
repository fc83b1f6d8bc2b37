// SPDX-License-Identifier: GPL-2.0-or-later
// Run-length coded pixel rows: a compact form of DRAW_PIXELS that only this
// system's spool writer produces (the colour space carries kPixelRunsSpace
// on top of B_GRAY8 or B_RGB24); readers of the platform's pictures still
// read every standard form. Each row is coded on its own as tokens: a byte
// c below 0x80 is followed by c + 1 literal pixels, a byte c from 0x80 on by
// one pixel repeated c - 0x80 + 2 times. Row padding is not stored.
//
// With kPixelRowRepeatsSpace as well, every row starts with one byte: 1 when
// it is the row above once more (nothing else is stored for it), 0 when its
// tokens follow. Images enlarged by repeating dots repeat whole rows.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/bitmap.h"
#include "platform/support_defs.h"

constexpr uint32 kPixelRunsSpace = 0x8000;
// (0x4000 and up with 0x8000 are the platform's own YUV, CMY and CMYK
// spaces; 0x8000 with 0x0100 is none of them.)
constexpr uint32 kPixelRowRepeatsSpace = 0x0100;

// The plain space (B_GRAY8, B_RGB24 or B_GRAY1) and pixel size of a coded
// space, and whether its rows may repeat; false when `space` is not a coded
// space. B_GRAY1 rows (eight dots a byte, most significant bit first, a set
// bit black) are coded byte by byte: pixel size 1 over
// PixelRunsCodedWidth() "pixels".
bool PixelRunsForm(uint32 space, color_space* plain, int32* pixelBytes, bool* rowRepeats);

// The number of coded "pixels" of a row of `width` pixels: the row's bytes
// for B_GRAY1, else `width`.
int32 PixelRunsCodedWidth(color_space plain, int32 width);

// Coded pixels larger than this decoded are not drawn (skipped, like other
// pixels too large to convert at once).
constexpr int64 kMaxDecodedPixelRuns = int64(1) << 27;

// Appends the coded form of `height` rows of `width` pixels of
// `pixelBytes` bytes each (rows `bytesPerRow` apart) to `out`; with
// `rowRepeats`, in the form with row bytes.
void EncodePixelRuns(const uint8* rows, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                     std::vector<uint8>* out, bool rowRepeats = false);

// Decodes into `height` rows of `bytesPerRow` bytes (padding zeroed). False
// when the data is damaged: a token past its row or the data's end, bytes
// left over, or (with `rowRepeats`) a row byte other than 0 and 1 or a first
// row that repeats. With `out` null the data is only checked.
bool DecodePixelRuns(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                     uint8* out, bool rowRepeats = false);

// Decodes only rows [firstRow, endRow) into `out` (row firstRow at `out`,
// padding zeroed); the rows before them are walked and checked, those after
// them are not read. False on damaged data among the rows walked, or a
// window outside the rows.
bool DecodePixelRunRows(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow,
                        int32 pixelBytes, bool rowRepeats, int32 firstRow, int32 endRow, uint8* out);

// Decodes the rows of coded pixels a window at a time: a window after the
// last one goes on from where that one ended, an earlier one starts again
// from the first row.
class TPixelRunRows {
 public:
  TPixelRunRows(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                bool rowRepeats);
  // Rows [firstRow, endRow) into `out` (row firstRow at `out`, padding
  // zeroed; only checked when `out` is null). False on damaged data among
  // the rows walked, or a window outside the rows.
  bool Decode(int32 firstRow, int32 endRow, uint8* out);
  // Whether the rows decoded so far took every byte of the data.
  bool AtEnd() const { return fCursor.at == fEnd; }

  struct Cursor {
    const uint8* at;          // the next row's first byte
    int32 row;                // the next row
    const uint8* lastTokens;  // the tokens of the last row that was not a repeat
  };

 private:
  const uint8* fData;
  const uint8* fEnd;
  int32 fWidth, fHeight, fBytesPerRow, fPixelBytes;
  bool fRowRepeats;
  Cursor fCursor;
};
