// SPDX-License-Identifier: GPL-2.0-or-later
// Images come from users and the web: any bytes that announce a PNG, JPEG
// or BMP end in a fitted image or a reason, never in a crash, a hang or a
// leak. The decoders read files, so each input is written to one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/image_input.h"

namespace {

std::string gPath;

void removeFile() {
  if (!gPath.empty()) ::unlink(gPath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gPath.empty()) {
    char name[] = "/tmp/ferljet-image-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) abort();
    ::close(fd);
    gPath = name;
    std::atexit(removeFile);
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ferljet::EImageFormat format;
  if (!ferljet::SniffImageFormat(bytes.substr(0, 1024), &format)) return 0;
  FILE* f = std::fopen(gPath.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
  ferljet::TFittedImage image;
  std::string why;
  // A small box and a pixel bound that keeps each run quick.
  if (ferljet::LoadFittedImage(gPath, format, 60, 80, &image, &why, 4'000'000)) {
    if (image.width < 1 || image.width > 60 || image.height < 1 || image.height > 80) abort();
    if (image.dots.size() != size_t(image.width) * size_t(image.height)) abort();
  } else if (why.empty()) {
    abort();
  }
  return 0;
}
