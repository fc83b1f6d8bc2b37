// SPDX-License-Identifier: GPL-2.0-or-later
// gen_pictures: draws the driver's pictures with cairo and writes them, with
// the standard application resources, into the resources folder.
//
// cat2/ (BMP or PNG):
//
//   0.bmp  33 x 24, 24-bit   three stacked pages, page 3 in front
//   1.bmp  33 x 24, 8-bit    three stacked pages, page 1 in front
//   2.png  32 x 27           printer icon on a gray background
//   3.png  56 x 51           printer icon with the product name under it
//   4.bmp  51 x 65, 8-bit    globe in gray
//   5.png  51 x 65           globe, coarse colours
//   6.png  51 x 65           globe, fine colours
//   7.png  595 x 349         the four steps of turning the printed stack over
// Application resources, one file each:
//   ICON/101.bin, MICN/101.bin   32 x 32 and 16 x 16 icons, system colour map
//                                pixels (index 255 transparent)
//   MIMS/1.bin  application signature     MIMS/2.bin  file type
//   APPF/1.bin  application flags (0)     APPV/1.bin  version record
//   MSGG/1.bin  supported types (an empty flattened message)
//
//   gen_pictures <resources folder>
#include <cairo.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/color_map.h"
#include "platform/message.h"

namespace {

struct RGB {
  double r, g, b;
};

// The panel background the dialogs draw their texts on.
const RGB kPanel = {216 / 255.0, 216 / 255.0, 216 / 255.0};

void setColor(cairo_t* cr, RGB c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void fillBackground(cairo_t* cr, int w, int h, RGB c) {
  setColor(cr, c);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
}

// --- writers ---

bool writePNG(cairo_surface_t* s, const std::string& path) {
  cairo_surface_flush(s);
  return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xffff);
  put16(v, x >> 16);
}

// Bottom-up BI_RGB bitmap, 24-bit or 8-bit with a 256-entry palette.
bool writeBMP(cairo_surface_t* s, const std::string& path, int bits) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint8_t* px = cairo_image_surface_get_data(s);
  const int rowBytes = ((w * bits / 8) + 3) & ~3;
  const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  const uint32_t dataOffset = 14 + 40 + paletteBytes;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  put32(out, dataOffset + uint32_t(rowBytes * h));
  put32(out, 0);
  put32(out, dataOffset);
  put32(out, 40);
  put32(out, uint32_t(w));
  put32(out, uint32_t(h));
  put16(out, 1);
  put16(out, uint32_t(bits));
  put32(out, 0);  // BI_RGB
  put32(out, uint32_t(rowBytes * h));
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, bits == 8 ? 256 : 0);
  put32(out, 0);
  // Palette: a 6 x 6 x 6 colour cube, then 40 grays.
  std::vector<RGB> palette;
  if (bits == 8) {
    for (int r = 0; r < 6; r++)
      for (int g = 0; g < 6; g++)
        for (int b = 0; b < 6; b++) palette.push_back({r * 51.0, g * 51.0, b * 51.0});
    for (int i = 0; i < 40; i++) {
      double v = 255.0 * (i + 1) / 41.0;
      palette.push_back({v, v, v});
    }
    for (const RGB& c : palette) {
      out.push_back(uint8_t(c.b));
      out.push_back(uint8_t(c.g));
      out.push_back(uint8_t(c.r));
      out.push_back(0);
    }
  }
  for (int y = h - 1; y >= 0; y--) {
    const uint8_t* row = px + size_t(y) * size_t(stride);
    size_t start = out.size();
    for (int x = 0; x < w; x++) {
      const uint8_t* p = row + size_t(x) * 4;
      const uint8_t b = p[0], g = p[1], r = p[2];
      if (bits == 24) {
        out.push_back(b);
        out.push_back(g);
        out.push_back(r);
      } else {
        int best = 0;
        double bestD = 1e18;
        for (size_t i = 0; i < palette.size(); i++) {
          double dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
          double d = dr * dr + dg * dg + db * db;
          if (d < bestD) {
            bestD = d;
            best = int(i);
          }
        }
        out.push_back(uint8_t(best));
      }
    }
    while (out.size() - start < size_t(rowBytes)) out.push_back(0);
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  return fclose(f) == 0 && ok;
}

// --- drawing helpers ---

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void text(cairo_t* cr, const char* s, double cx, double baseline, double size, bool bold, RGB c) {
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s, &e);
  setColor(cr, c);
  cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, baseline);
  cairo_show_text(cr, s);
}

// One sheet seen from the front, slightly tilted back.
void sheet(cairo_t* cr, double x, double y, double w, double h, const char* label) {
  setColor(cr, {1, 1, 1});
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill_preserve(cr);
  setColor(cr, {0.35, 0.35, 0.35});
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (label) text(cr, label, x + w / 2, y + h * 0.72, h * 0.62, true, {0.1, 0.1, 0.45});
}

// Three stacked pages; front says which page lies on top.
void drawStackedPages(cairo_t* cr, const char* back, const char* middle, const char* front) {
  fillBackground(cr, 33, 24, kPanel);
  sheet(cr, 14.5, 1.5, 15, 14, back);
  sheet(cr, 9.5, 4.5, 15, 14, middle);
  sheet(cr, 4.5, 7.5, 15, 14, front);
}

// A desktop inkjet printer: body, paper input at the back, output tray in
// front. Unit size 100 x 70, scaled to w.
void drawPrinter(cairo_t* cr, double x, double y, double w, bool withPaper) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / 100.0, w / 100.0);
  cairo_set_line_width(cr, 1.6);
  // Input tray with paper sticking up behind the body.
  if (withPaper) {
    setColor(cr, {1, 1, 1});
    cairo_move_to(cr, 25, 22);
    cairo_line_to(cr, 32, 2);
    cairo_line_to(cr, 72, 2);
    cairo_line_to(cr, 75, 22);
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    setColor(cr, {0.4, 0.4, 0.4});
    cairo_stroke(cr);
  }
  // Body.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 20, 0, 60);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.42, 0.44, 0.48);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.18, 0.19, 0.22);
  roundRect(cr, 2, 20, 96, 40, 7);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  setColor(cr, {0.08, 0.08, 0.1});
  cairo_stroke(cr);
  // Paper slot and control panel.
  setColor(cr, {0.05, 0.05, 0.06});
  cairo_rectangle(cr, 14, 44, 72, 5);
  cairo_fill(cr);
  setColor(cr, {0.2, 0.85, 0.3});
  cairo_arc(cr, 88, 30, 2.5, 0, 2 * M_PI);
  cairo_fill(cr);
  // Output tray.
  setColor(cr, {0.55, 0.57, 0.6});
  cairo_move_to(cr, 12, 58);
  cairo_line_to(cr, 88, 58);
  cairo_line_to(cr, 94, 68);
  cairo_line_to(cr, 6, 68);
  cairo_close_path(cr);
  cairo_fill_preserve(cr);
  setColor(cr, {0.15, 0.15, 0.18});
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The driver's printer icon on a gray ground.
void drawIcon(cairo_t* cr, int w, int h, bool withName) {
  fillBackground(cr, w, h, {0.6, 0.6, 0.6});
  if (!withName) {
    drawPrinter(cr, 1, 2, w - 2, true);
    return;
  }
  drawPrinter(cr, 3, 2, w - 6, true);
  text(cr, "FerlJet", w / 2.0, h - 3, 10.5, true, {0.05, 0.05, 0.3});
}

// A globe: sphere, oceans, land masses, grid of meridians and parallels.
// levels = 0 draws smooth colours, otherwise each channel is posterised
// to that many levels.
void drawGlobe(cairo_t* cr, int w, int h, bool gray, int levels) {
  fillBackground(cr, w, h, kPanel);
  const double cx = w / 2.0, cy = h / 2.0 + 3, r = 23;
  auto col = [&](RGB c) {
    if (gray) {
      double v = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
      c = {v, v, v};
    }
    if (levels > 1) {
      auto q = [&](double v) { return std::round(v * (levels - 1)) / (levels - 1); };
      c = {q(c.r), q(c.g), q(c.b)};
    }
    return c;
  };
  // Stand.
  setColor(cr, col({0.45, 0.3, 0.15}));
  cairo_rectangle(cr, cx - 10, h - 5, 20, 4);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - 2, cy + r - 1, 4, h - 5 - (cy + r - 1));
  cairo_fill(cr);
  // Ocean, shaded.
  if (levels == 0) {
    cairo_pattern_t* g = cairo_pattern_create_radial(cx - 8, cy - 9, 2, cx, cy, r);
    RGB a = col({0.55, 0.8, 1.0}), b = col({0.05, 0.2, 0.55});
    cairo_pattern_add_color_stop_rgb(g, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(g, 1, b.r, b.g, b.b);
    cairo_set_source(cr, g);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  } else {
    for (int ring = 0; ring < 3; ring++) {
      RGB c = col({0.1 + 0.2 * ring, 0.3 + 0.2 * ring, 0.7 + 0.15 * ring});
      setColor(cr, c);
      cairo_arc(cr, cx - ring * 3, cy - ring * 3, r - ring * 6, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
  // Land.
  cairo_save(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_clip(cr);
  const double land[][8] = {
      {-16, -14, -4, -18, 2, -8, -10, 0},
      {-12, 2, -2, 4, -4, 16, -10, 12},
      {6, -16, 18, -10, 20, 0, 10, -4},
      {8, 4, 16, 6, 12, 16, 6, 12},
  };
  for (const auto& l : land) {
    RGB c = col(levels == 0 ? RGB{0.25, 0.6, 0.2} : RGB{0.2, 0.6, 0.1});
    setColor(cr, c);
    cairo_move_to(cr, cx + l[0], cy + l[1]);
    cairo_curve_to(cr, cx + l[2], cy + l[3], cx + l[4], cy + l[5], cx + l[6], cy + l[7]);
    cairo_curve_to(cr, cx + l[6] - 4, cy + l[7] + 3, cx + l[0] - 3, cy + l[1] + 6, cx + l[0], cy + l[1]);
    cairo_fill(cr);
  }
  // Grid.
  setColor(cr, col({0.85, 0.9, 1.0}));
  cairo_set_line_width(cr, 0.6);
  for (int i = -2; i <= 2; i++) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, std::fabs(i) / 2.0 * r + 0.01, r);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - r, cy + i * r / 3.0);
    cairo_line_to(cr, cx + r, cy + i * r / 3.0);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  setColor(cr, col({0.1, 0.1, 0.2}));
  cairo_set_line_width(cr, 1);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_stroke(cr);
}

// A stack of sheets in perspective; printedUp marks the top sheet's print.
void drawStack(cairo_t* cr, double x, double y, double w, bool printedUp) {
  for (int i = 4; i >= 0; i--) {
    const double oy = y + i * 3;
    setColor(cr, {1, 1, 1});
    cairo_move_to(cr, x + 10, oy);
    cairo_line_to(cr, x + w, oy);
    cairo_line_to(cr, x + w - 10, oy + 22);
    cairo_line_to(cr, x, oy + 22);
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    setColor(cr, {0.35, 0.35, 0.35});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  if (printedUp) {
    setColor(cr, {0.25, 0.3, 0.5});
    cairo_set_line_width(cr, 1.5);
    for (int l = 0; l < 4; l++) {
      const double ly = y + 5 + l * 4;
      cairo_move_to(cr, x + 14 - l * 1.8, ly);
      cairo_line_to(cr, x + w - 16 - l * 1.8, ly);
      cairo_stroke(cr);
    }
  }
}

void arrowHead(cairo_t* cr, double x, double y, double angle, double size) {
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x - size * std::cos(angle - 0.45), y - size * std::sin(angle - 0.45));
  cairo_line_to(cr, x - size * std::cos(angle + 0.45), y - size * std::sin(angle + 0.45));
  cairo_close_path(cr);
  cairo_fill(cr);
}

const RGB kArrow = {0.8, 0.1, 0.1};

// A straight arrow from (x0, y0) to (x1, y1).
void arrow(cairo_t* cr, double x0, double y0, double x1, double y1) {
  setColor(cr, kArrow);
  cairo_set_line_width(cr, 3);
  const double a = std::atan2(y1 - y0, x1 - x0);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1 - 8 * std::cos(a), y1 - 8 * std::sin(a));
  cairo_stroke(cr);
  arrowHead(cr, x1, y1, a, 12);
}

// Step number in a circle, centred at (x, y).
void stepNumber(cairo_t* cr, const char* n, double x, double y) {
  setColor(cr, {0.1, 0.2, 0.55});
  cairo_arc(cr, x, y, 12, 0, 2 * M_PI);
  cairo_fill(cr);
  text(cr, n, x, y + 6, 17, true, {1, 1, 1});
}

// The page flip window's picture. The window lays its texts over the
// picture: step 1's text at (49, 30)-(152, 156), step 2's at (198, 30)-(337,
// 95), step 3's at (377, 30)-(594, 98), step 4's at (449, 300)-(594, 348) and
// the heading across the top (2, 2)-(594, 26); those areas stay plain
// panel colour, and each step number sits just left of its text.
void drawFlip(cairo_t* cr) {
  fillBackground(cr, 595, 349, kPanel);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Panels of the three upper steps.
  setColor(cr, {0.62, 0.62, 0.64});
  cairo_set_line_width(cr, 1);
  for (double x : {176.5, 356.5}) {
    cairo_move_to(cr, x, 34);
    cairo_line_to(cr, x, 286);
    cairo_stroke(cr);
  }
  cairo_move_to(cr, 8, 292.5);
  cairo_line_to(cr, 587, 292.5);
  cairo_stroke(cr);

  stepNumber(cr, "1", 28, 44);
  stepNumber(cr, "2", 184 - 0.5 + 0.5, 44);
  stepNumber(cr, "3", 364, 44);
  stepNumber(cr, "4", 434, 314);

  // 1: the printed stack is taken out of the OUT tray.
  drawPrinter(cr, 18, 196, 120, false);
  drawStack(cr, 46, 246, 62, true);
  drawStack(cr, 46, 168, 62, true);
  arrow(cr, 128, 262, 128, 176);
  // 2: the stack is turned around, printed side still up.
  drawStack(cr, 222, 150, 92, true);
  setColor(cr, kArrow);
  cairo_set_line_width(cr, 3);
  cairo_save(cr);
  cairo_translate(cr, 268, 170);
  cairo_scale(cr, 1.0, 0.38);
  cairo_arc(cr, 0, 0, 66, M_PI * 0.15, M_PI * 0.85);
  cairo_restore(cr);
  cairo_stroke(cr);
  arrowHead(cr, 268 - 66 * std::cos(M_PI * 0.15) - 2, 170 + 0.38 * 66 * std::sin(M_PI * 0.15) - 3, -2.4, 12);
  setColor(cr, kArrow);
  cairo_set_line_width(cr, 3);
  cairo_save(cr);
  cairo_translate(cr, 268, 170);
  cairo_scale(cr, 1.0, 0.38);
  cairo_arc(cr, 0, 0, 66, M_PI * 1.15, M_PI * 1.85);
  cairo_restore(cr);
  cairo_stroke(cr);
  arrowHead(cr, 268 + 66 * std::cos(M_PI * 0.15) + 2, 170 - 0.38 * 66 * std::sin(M_PI * 0.15) + 3, 0.75, 12);

  // 3: the stack goes into the IN tray, top of the pages towards the printer.
  drawPrinter(cr, 410, 168, 150, false);
  drawStack(cr, 448, 118, 74, true);
  arrow(cr, 485, 116, 485, 164);

  // 4: from the OUT stack under step 1 back into the IN tray of step 3.
  drawStack(cr, 40, 306, 70, true);
  setColor(cr, kArrow);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, 118, 318);
  cairo_curve_to(cr, 220, 350, 330, 340, 400, 310);
  cairo_stroke(cr);
  arrowHead(cr, 410, 305, -0.45, 13);
}

struct Output {
  const char* name;
  int w, h;
  int bmpBits;  // 0 = PNG
  void (*draw)(cairo_t*);
};

}  // namespace

namespace {

bool writeBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

void le32(std::vector<uint8_t>& v, uint32_t x) { put32(v, x); }

// The printer icon in system colour map pixels; unpainted pixels are the
// transparent index.
std::vector<uint8_t> cmap8Icon(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  drawPrinter(cr, 0.5, size * 0.12, size - 1.0, true);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const uint8_t* px = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<uint8_t> out;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const uint8_t* p = px + ptrdiff_t(y) * stride + ptrdiff_t(x) * 4;
      if (p[3] < 128) {
        out.push_back(B_TRANSPARENT_MAGIC_CMAP8);
        continue;
      }
      // Premultiplied: undo before matching.
      auto un = [&](uint8_t c) { return uint8_t(std::min(255, c * 255 / p[3])); };
      out.push_back(index_for_color(un(p[2]), un(p[1]), un(p[0])));
    }
  cairo_surface_destroy(s);
  return out;
}

std::vector<uint8_t> versionRecord() {
  std::vector<uint8_t> v;
  le32(v, 2);  // major
  le32(v, 5);  // middle
  le32(v, 0);  // minor
  le32(v, 5);  // variety: final
  le32(v, 0);  // internal
  char shortInfo[64] = {};
  char longInfo[256] = {};
  snprintf(shortInfo, sizeof shortInfo, "%s", "FerlJet Printer Driver");
  snprintf(longInfo, sizeof longInfo, "%s", "2.5 Copyright \xC2\xA9 2026 the FerlJet for Linux developers");
  v.insert(v.end(), shortInfo, shortInfo + sizeof shortInfo);
  v.insert(v.end(), longInfo, longInfo + sizeof longInfo);
  return v;
}

bool writeAppResources(const std::string& root) {
  struct File {
    const char* dir;
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto text = [](const char* t) { return std::vector<uint8_t>(t, t + strlen(t) + 1); };
  const BMessage empty(uint32(0));
  std::vector<uint8_t> supported(size_t(empty.FlattenedSize()));
  if (empty.Flatten(reinterpret_cast<char*>(supported.data()), ssize_t(supported.size())) != B_OK) return false;
  const File files[] = {
      {"ICON", "101.bin", cmap8Icon(32)},
      {"MICN", "101.bin", cmap8Icon(16)},
      {"MIMS", "1.bin", text("application/x-vnd.quillmoorsoftware.ferljet")},
      {"MIMS", "2.bin", text("application/x-vnd.Be-elfexecutable")},
      {"APPF", "1.bin", {0, 0, 0, 0}},
      {"APPV", "1.bin", versionRecord()},
      {"MSGG", "1.bin", supported},
  };
  bool ok = true;
  for (const File& f : files) {
    const std::string dir = root + "/" + f.dir;
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + f.name;
    if (!writeBytes(path, f.bytes.data(), f.bytes.size())) {
      fprintf(stderr, "gen_pictures: cannot write %s\n", path.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

// The printer icon for the desktop: the same drawing at any size, on a
// transparent ground.
int writeDesktopIcon(int size, const char* path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, size / 32.0, size / 32.0);
  drawPrinter(cr, 0.5, 32 * 0.12, 31.0, true);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) fprintf(stderr, "gen_pictures: cannot write %s\n", path);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--desktop-icon") == 0) {
    const int size = atoi(argv[2]);
    if (size < 16 || size > 512) {
      fprintf(stderr, "gen_pictures: icon size %s is not 16 to 512\n", argv[2]);
      return 2;
    }
    return writeDesktopIcon(size, argv[3]);
  }
  if (argc != 2) {
    fprintf(stderr, "usage: gen_pictures <resources folder>\n       gen_pictures --desktop-icon SIZE FILE.png\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string dir = root + "/cat2";
  mkdir(dir.c_str(), 0755);
  const Output outputs[] = {
      {"0.bmp", 33, 24, 24, [](cairo_t* cr) { drawStackedPages(cr, "1", "2", "3"); }},
      {"1.bmp", 33, 24, 8, [](cairo_t* cr) { drawStackedPages(cr, "3", "2", "1"); }},
      {"2.png", 32, 27, 0, [](cairo_t* cr) { drawIcon(cr, 32, 27, false); }},
      {"3.png", 56, 51, 0, [](cairo_t* cr) { drawIcon(cr, 56, 51, true); }},
      {"4.bmp", 51, 65, 8, [](cairo_t* cr) { drawGlobe(cr, 51, 65, true, 0); }},
      {"5.png", 51, 65, 0, [](cairo_t* cr) { drawGlobe(cr, 51, 65, false, 3); }},
      {"6.png", 51, 65, 0, [](cairo_t* cr) { drawGlobe(cr, 51, 65, false, 0); }},
      {"7.png", 595, 349, 0, drawFlip},
  };
  int rc = 0;
  for (const Output& o : outputs) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, o.w, o.h);
    cairo_t* cr = cairo_create(s);
    if (o.bmpBits == 8) cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    o.draw(cr);
    cairo_destroy(cr);
    const std::string path = dir + "/" + o.name;
    const bool ok = o.bmpBits ? writeBMP(s, path, o.bmpBits) : writePNG(s, path);
    cairo_surface_destroy(s);
    if (!ok) {
      fprintf(stderr, "gen_pictures: cannot write %s\n", path.c_str());
      rc = 1;
    }
  }
  if (!writeAppResources(root)) rc = 1;
  return rc;
}
