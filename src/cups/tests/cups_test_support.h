// SPDX-License-Identifier: GPL-2.0-or-later
// Running the built filters and ferljet as CUPS and a user would, writing
// CUPS raster files, and decoding PCL for the CUPS driver's tests.
#pragma once

#include <cups/raster.h>

#include <functional>
#include <string>
#include <vector>

#include "decode/pcl_decoder.h"

namespace cupstest {

// A temporary folder, removed at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  std::string File(const std::string& leaf) const { return fPath + "/" + leaf; }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

struct TRun {
  int fStatus = -1;  // exit status; 128 + signal when killed
  std::string fOut;
  std::string fErr;
};

// Runs `args` with the environment `env` added, stdin from `input` (or
// /dev/null); stdout and stderr are captured. With `whileRunning`, it is
// called with the child's pid and the stdout file's path once started.
TRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& input = "",
                const std::function<void(int pid, const std::string& outPath)>& whileRunning = {});

// Pixels of a page, as 8-bit sRGB.
using TPixelFunction = std::function<void(unsigned x, unsigned y, unsigned char rgb[3])>;

// A header for a 300-dpi 8-bit page of `paper` ("letter" or "a4").
cups_page_header2_t PageHeader(const std::string& paper, bool gray = false, unsigned quality = 0);

struct TRasterPage {
  cups_page_header2_t fHeader;
  TPixelFunction fPixels;
  unsigned fRows = ~0u;  // rows written; fewer than cupsHeight cuts the page short
};

// Writes the pages as a CUPS raster stream. False when libcups refuses.
bool WriteRaster(const std::string& path, const std::vector<TRasterPage>& pages);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

TPCLDecodeResult Decode(const std::string& pcl);

// Where the build keeps things.
std::string FilterPath(const std::string& name);
std::string PPDPath(const std::string& fileName);
std::string FerljetProgram();
std::string SourceDir();

// "AddressSanitizer", "runtime error" and the like in a child's stderr.
bool HasSanitizerReport(const std::string& err);

}  // namespace cupstest
