// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures for printing: PNG, JPEG and BMP files decoded straight to the
// size they will be printed at. Rows are averaged down as they are decoded,
// so memory stays bounded by the printed size, not by the file's
// dimensions; a damaged or truncated file is refused instead of printing
// with a grey or missing band.
#pragma once

#include <string>
#include <vector>

#include "platform/support_defs.h"

namespace ferljet {

enum class EImageFormat { ePNG, eJPEG, eBMP };

// Larger images are refused outright (the decoding time alone would be
// unreasonable, and nothing printable needs them).
constexpr int64 kMaxImagePixels = 300'000'000;
constexpr int32 kMaxImageSide = 65535;

// The image fitted into a box (aspect kept, its embedded orientation
// applied): width x height dots 0xFFRRGGBB, rows top down, composited over
// white paper.
struct TFittedImage {
  int32 width = 0;
  int32 height = 0;
  std::vector<uint32> dots;
};

// The format a file's first bytes announce, if it is one of ours.
bool SniffImageFormat(const std::string& head, EImageFormat* format);

// False with a reason ("<file>: ...") for a damaged, truncated, unsupported
// or absurdly large image (more than maxPixels).
bool LoadFittedImage(const std::string& file, EImageFormat format, int32 boxWidth, int32 boxHeight, TFittedImage* image,
                     std::string* why, int64 maxPixels = kMaxImagePixels);

}  // namespace ferljet
