// SPDX-License-Identifier: GPL-2.0-or-later
// PNG output of decoded pages, written with zlib (no drawing library here).
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "decode/pcl_decoder.h"

namespace {

// Emits the most significant byte first, the order PNG requires whatever the host's byte order:
// 258 becomes 00 00 01 02.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// The length field counts the body alone, while the CRC covers type and body. That is why start is
// taken after the length has been appended.
void chunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& body) {
  put32(png, static_cast<uint32_t>(body.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, png.data() + start, static_cast<uInt>(png.size() - start));
  put32(png, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePNG(const TPCLPageImage& page) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, static_cast<uint32_t>(page.fWidth));
  put32(ihdr, static_cast<uint32_t>(page.fHeight));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  chunk(png, "IHDR", ihdr);

  // Physical size: pixels per metre.
  std::vector<uint8_t> phys;
  // At 600 dpi, 600 / 0.0254 is 23622.05, stored as 23622.
  put32(phys, static_cast<uint32_t>(std::lround(page.fXDpi / 0.0254)));
  put32(phys, static_cast<uint32_t>(std::lround(page.fYDpi / 0.0254)));
  // Unit 1 declares the two densities to be per metre.
  phys.push_back(1);
  chunk(png, "pHYs", phys);

  // Rows in fRGB lie back to back without padding, so fRGB must hold at least stride * fHeight
  // bytes.
  const size_t stride = size_t(page.fWidth) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * page.fHeight);
  for (int32_t y = 0; y < page.fHeight; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = page.fRGB.data() + size_t(y) * stride;
    raw.insert(raw.end(), row, row + stride);
  }
  // zlen goes into compress2 as the buffer's capacity and comes back as the number of bytes
  // produced, hence the resize before the chunk is written.
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(zlen);
  // An empty vector is the failure signal that WritePNG tests for; a successful result holds at
  // least the signature.
  if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  z.resize(zlen);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

bool WritePNG(const std::string& path, const TPCLPageImage& page, std::string* error) {
  const std::vector<uint8_t> png = EncodePNG(page);
  if (png.empty()) {
    if (error) *error = "cannot encode " + path;
    return false;
  }
  // Written to a temporary name and renamed, so no half-written file is left.
  const std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // Closing flushes buffered data and can fail even when fwrite succeeded, so both results must be
  // good before the rename. The file is closed on either outcome.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}
