// SPDX-License-Identifier: GPL-2.0-or-later
// PCL decoder: reads PCL/PJL streams of the kind the model families send
// (and those of other DeskJet drivers), lists their commands and renders
// their raster pages into RGB images. Its input is untrusted: every read is
// bounded, sizes are capped, and malformed data ends decoding with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "decode/ink_model.h"

struct TPCLDecodeLimits {
  size_t fMaxPages = 200;
  int32_t fMaxWidth = 12000;                 // pixels per page row at the page's resolution
  int32_t fMaxHeight = 20000;                // rows per page
  int32_t fMaxPlanes = 16;                   // planes per raster row
  size_t fMaxPagePixels = size_t(64) << 20;  // a US Letter page at 600 dpi fits
  size_t fMaxCommands = 50000000;
  bool fKeepInk = false;  // keep each page's ink amounts (TPCLPageImage::fInk)
};

// One rendered page: the whole sheet, fWidth x fHeight pixels, 3 bytes (R,
// G, B) each, rows top down, with the dots where the printer puts them.
struct TPCLPageImage {
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fXDpi = 300;
  int32_t fYDpi = 300;
  // Where the printer puts raster column 0 (the logical page's left edge):
  // pixels from the sheet's left edge.
  int32_t fOriginX = 0;
  std::vector<uint8_t> fRGB;
  // With TPCLDecodeLimits::fKeepInk: 4 bytes per pixel, the black, cyan,
  // magenta and yellow ink its dots put there (0..255), before spreading.
  std::vector<uint8_t> fInk;
  int32_t fRowsPrinted = 0;  // raster rows that carried data

  const uint8_t* Pixel(int32_t x, int32_t y) const { return &fRGB[(size_t(y) * fWidth + x) * 3]; }
  // The pixel of raster column x in row y (where its dots print).
  const uint8_t* RasterPixel(int32_t x, int32_t y) const { return Pixel(fOriginX + x, y); }
  bool IsBlank() const;
};

struct TPCLDecodeStats {
  size_t fCommands = 0;
  size_t fRasterRows = 0;
  size_t fRowsByMethod[10] = {};  // rows per compression method 0..9
  size_t fPMLRequests = 0;
};

struct TPCLDecodeResult {
  bool fOK = true;
  std::string fError;  // with the byte offset, when !fOK
  std::vector<TPCLPageImage> fPages;
  TPCLDecodeStats fStats;
};

class TPCLDecoder {
 public:
  explicit TPCLDecoder(TPCLDecodeLimits limits = {}) : fLimits(limits) {}
  // Renders dots as the ink model says they look on paper (ink spreading
  // around them); the default ideal model draws each dot as its own pixels.
  TPCLDecoder(TPCLDecodeLimits limits, const inkmodel::TInkModel& ink) : fLimits(limits), fInk(ink) {}

  // Renders every page. Pages are kept in the result unless onPage is
  // given, which then receives each page as it is finished.
  TPCLDecodeResult Render(const uint8_t* data, size_t length,
                          const std::function<void(const TPCLPageImage&)>& onPage = {}) const;

  // One line per command (data lengths, PML requests decoded, runs of text
  // and zero bytes summarised) to `line`.
  TPCLDecodeResult Dump(const uint8_t* data, size_t length, const std::function<void(const std::string&)>& line) const;

 private:
  TPCLDecodeLimits fLimits;
  inkmodel::TInkModel fInk;
};

// What a job stream says about its print quality, read from its commands up
// to the first raster row: the last print quality command ("\e*o#M", 0
// normal, -1 draft) and the component count of the first raster
// configuration ("\e*g#W" in format 2; one component for black only).
struct TPCLJobQuality {
  bool fHasPrintQuality = false;
  long fPrintQuality = 0;
  int fComponents = 0;  // 0 when no raster configuration came first
};
TPCLJobQuality ScanJobQuality(const uint8_t* data, size_t length);

// PNG (8-bit RGB) of a page, written with zlib.
std::vector<uint8_t> EncodePNG(const TPCLPageImage& page);
bool WritePNG(const std::string& path, const TPCLPageImage& page, std::string* error);

// The command-line tools built on the decoder: `pcl dump FILE` and
// `pcl render FILE -o PREFIX` (pages PREFIX-1.png, PREFIX-2.png, ...).
// Return the process exit status; messages go to out and err.
int PCLDumpFile(const std::string& path, std::FILE* out, std::FILE* err);
// `ink`: how the printer's dots look on paper (the ideal model by default).
int PCLRenderFile(const std::string& path, const std::string& prefix, std::FILE* out, std::FILE* err,
                  const inkmodel::TInkModel& ink = {});
