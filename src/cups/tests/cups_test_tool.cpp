// SPDX-License-Identifier: GPL-2.0-or-later
// Helper of the cupsd queue test:
//   cups_test_tool pages FILE.pcl      one line per decoded page:
//       "page N WIDTHxHEIGHT ink=PERMILLE top=ROW bottom=ROW" and a first
//       line "quality=normal|draft|none components=N"
//   cups_test_tool jpeg OUT.jpg        a photograph-like JPEG test image
//   cups_test_tool command OUT NAME... a CUPS command file
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/pcl_decoder.h"

namespace {

// Three small jobs for a shell-driven queue test, chosen by the first argument. The pages mode
// reads a whole PCL file, prints the quality found by ScanJobQuality, then lets TPCLDecoder hand
// over one page at a time to be measured and printed. The other two modes write a JPEG picture and
// a CUPS command file. The exit status is 0 on success, 1 when reading, decoding or writing fails
// and 2 for wrong usage.
int pages(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TPCLJobQuality q = ScanJobQuality(data.data(), data.size());
  std::printf("quality=%s components=%d\n",
              !q.fHasPrintQuality     ? "none"
              : q.fPrintQuality == -1 ? "draft"
                                      : "normal",
              q.fComponents);
  TPCLDecoder decoder;
  int n = 0;
  TPCLDecodeResult r = decoder.Render(data.data(), data.size(), [&n](const TPCLPageImage& page) {
    size_t inked = 0;
    // Both stay -1 on a page without ink, which tells a blank page from one whose ink starts in
    // row 0.
    int32_t top = -1, bottom = -1;
    for (int32_t y = 0; y < page.fHeight; ++y) {
      size_t rowInk = 0;
      for (int32_t x = 0; x < page.fWidth; ++x) {
        const uint8_t* p = page.Pixel(x, y);
        // One channel below 250 is enough to count, so faint near-white tints are left out of the
        // measurement.
        if (p[0] < 250 || p[1] < 250 || p[2] < 250) ++rowInk;
      }
      if (rowInk) {
        if (top < 0) top = y;
        bottom = y;
      }
      inked += rowInk;
    }
    // Ink is the share of marked pixels, not their darkness: 8415 marked pixels on a page of 2550
    // x 3300 give 1 permille.
    const double total = double(page.fWidth) * double(page.fHeight);
    std::printf("page %d %dx%d ink=%d top=%d bottom=%d\n", ++n, page.fWidth, page.fHeight,
                int(std::lround(total > 0 ? 1000.0 * double(inked) / total : 0)), top, bottom);
  });
  if (!r.fOK) {
    std::printf("error %s\n", r.fError.c_str());
    return 1;
  }
  return 0;
}

int jpeg(const char* path) {
  const int w = 900, h = 600;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows may be padded beyond 900 * 3 bytes, so the row start must come from the stride.
      guchar* p = px + ptrdiff_t(y) * stride + ptrdiff_t(x) * 3;
      p[0] = guchar(x * 255 / w);
      p[1] = guchar(y * 255 / h);
      // The sine keeps blue between 28 and 228, inside the byte range.
      p[2] = guchar(128 + 100 * std::sin(double(x + y) / 40.0));
    }
  }
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pb, path, "jpeg", &error, "quality", "90", nullptr);
  g_object_unref(pb);
  if (!ok) {
    std::fprintf(stderr, "cannot write %s: %s\n", path, error ? error->message : "?");
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}

int command(int argc, char** argv) {
  std::ofstream out(argv[2], std::ios::binary);
  out << "#CUPS-COMMAND\n";
  // Names start at argv[3] because argv[2] is the output path; with no names only the header line
  // is written.
  for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
  return out.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pages" && argc == 3) return pages(argv[2]);
  if (mode == "jpeg" && argc == 3) return jpeg(argv[2]);
  if (mode == "command" && argc >= 3) return command(argc, argv);
  std::fprintf(stderr, "usage: cups_test_tool pages FILE.pcl | jpeg OUT.jpg | command OUT NAME...\n");
  return 2;
}
