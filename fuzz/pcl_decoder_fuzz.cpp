// SPDX-License-Identifier: GPL-2.0-or-later
// Print streams read by the decoder come from anywhere (files given to
// `pcl dump`/`pcl render`): any bytes must end in a result, never a crash,
// with the page and command limits holding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decode/pcl_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPCLDecodeLimits limits;
  limits.fMaxPages = 4;
  limits.fMaxWidth = 256;
  limits.fMaxHeight = 256;
  limits.fMaxPlanes = 8;
  limits.fMaxPagePixels = size_t{256} * 256;
  limits.fMaxCommands = 200000;
  const TPCLDecoder decoder(limits);

  const TPCLDecodeResult kept = decoder.Render(data, size);
  if (kept.fPages.size() > limits.fMaxPages) abort();
  if (!kept.fOK && kept.fError.empty()) abort();
  for (const TPCLPageImage& page : kept.fPages) {
    if (page.fWidth > limits.fMaxWidth || page.fHeight > limits.fMaxHeight) abort();
    if (page.fRGB.size() != size_t(page.fWidth) * size_t(page.fHeight) * 3) abort();
  }
  if (!kept.fPages.empty()) EncodePNG(kept.fPages.front());

  // Streamed pages see the same stream the same way.
  size_t streamed = 0;
  const TPCLDecodeResult passed = decoder.Render(data, size, [&](const TPCLPageImage&) { ++streamed; });
  if (passed.fOK != kept.fOK || (kept.fOK && streamed != kept.fPages.size())) abort();

  size_t lines = 0;
  decoder.Dump(data, size, [&](const std::string& line) { lines += line.empty() ? 0 : 1; });
  return 0;
}
