// SPDX-License-Identifier: GPL-2.0-or-later
// Run-length coded pixel rows: a compact form of DRAW_PIXELS that only this
// system's spool writer produces (the colour space carries kPixelRunsSpace
// on top of B_GRAY8 or B_RGB24); readers of the platform's pictures still
// read every standard form. Each row is coded on its own as tokens: a byte
// c below 0x80 is followed by c + 1 literal pixels, a byte c from 0x80 on by
// one pixel repeated c - 0x80 + 2 times. Row padding is not stored.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/support_defs.h"

constexpr uint32 kPixelRunsSpace = 0x8000;

// Appends the coded form of `height` rows of `width` pixels of
// `pixelBytes` bytes each (rows `bytesPerRow` apart) to `out`.
void EncodePixelRuns(const uint8* rows, int32 width, int32 height, int32 bytesPerRow, int32 pixelBytes,
                     std::vector<uint8>* out);

// Decodes into `height` rows of `bytesPerRow` bytes (padding zeroed). False
// when the data is damaged: a token past its row or the data's end, or
// bytes left over.
bool DecodePixelRuns(const uint8* data, size_t length, int32 width, int32 height, int32 bytesPerRow,
                     int32 pixelBytes, uint8* out);

// Checks coded data as DecodePixelRuns would, without decoding it.
bool CheckPixelRuns(const uint8* data, size_t length, int32 width, int32 height, int32 pixelBytes);

// Coded rows decoded one at a time, in order, into the caller's row buffer
// (width x pixelBytes bytes): a picture can be drawn row by row without the
// whole of it decoded first. Decode and Skip answer false on damaged data.
class TPixelRunsRows {
 public:
  TPixelRunsRows(const uint8* data, size_t length, int32 width, int32 pixelBytes);
  // The number of the row Decode reads next.
  int32 NextRow() const { return fNext; }
  bool Skip(int32 rows);
  bool Decode(uint8* out);

 private:
  const uint8* fData;
  const uint8* fEnd;
  int32 fWidth;
  int32 fPixelBytes;
  int32 fNext;
};
