// SPDX-License-Identifier: GPL-2.0-or-later
// A colour is split into white w, black g and chroma q = 1 - w - g (the
// distances of min and max channel from 1). Cyan, magenta and yellow are
// the chroma's share of the hue's ink vector plus the neutral part's, mixed
// by how dark each looks under the shared ink model (decode/ink_model.h), so
// that the decoder's rendering of the tables matches the screen. The
// neutral part follows the grey of the same relative blackness g / (w + g);
// black follows g itself, so it never rises in light colours, and in dark
// ones at least as much as the neutral part carries. The edges from white
// to each primary and secondary use only that colour's own inks.
#include "color_table_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "decode/ink_model.h"

namespace colortables {
namespace {

struct Ink {
  double k, c, m, y;
};

Ink operator*(double s, const Ink& a) { return {s * a.k, s * a.c, s * a.m, s * a.y}; }
Ink operator+(const Ink& a, const Ink& b) { return {a.k + b.k, a.c + b.c, a.m + b.m, a.y + b.y}; }

// 0 up to `start`, then a quadratic rise to 1 at x = 1 (smooth at start).
double lateRise(double x, double start) {
  if (x <= start) return 0;
  const double u = (x - start) / (1 - start);
  return u * u;
}

struct TableModel {
  Ink black;    // (0, 0, 0)
  Ink midGray;  // (128, 128, 128)
  Ink red;      // full red
  Ink blue;     // full blue
  Ink cyan, magenta, yellow, green;
  // A touch of magenta that tones cyan and yellow inside the cube, faded
  // out towards their own hue (see hueInk).
  Ink cyanTint, yellowTint;
  bool blackOnlyGray;  // greys with black ink alone
  int trailingBytes;
  inkmodel::TInkModel ink;
  bool mixInk;  // mixes ink amounts rather than how dark they look
};

TableModel modelFor(int id) {
  const inkmodel::TTableCorners& k = inkmodel::kCorners[id];
  TableModel t;
  t.black = {k.k0, k.c0, k.m0, k.y0};
  t.midGray = {k.gk, k.gc, k.gm, k.gy};
  t.red = {0, 0, k.rm, k.ry};
  t.blue = {0, k.bc, k.bm, 0};
  // The corners not pinned down follow the pinned ones: each primary ink at
  // the strength it has in red or blue, alone (white to cyan, magenta or
  // yellow prints that ink only), the secondaries as their two inks.
  t.cyan = {0, k.bc, 0, 0};
  t.magenta = {0, 0, std::max(k.rm, k.bm), 0};
  t.yellow = {0, 0, 0, std::min(255.0, 1.03 * k.ry)};
  t.green = {0, k.bc, 0, k.ry};
  t.cyanTint = {0, 0, 0.12 * k.bm, 0};
  t.yellowTint = {0, 0, 0.06 * k.rm, 0};
  t.blackOnlyGray = k.gk > 0;
  t.trailingBytes = id == 6 ? 76 : 0;
  t.ink = inkmodel::inkModelForTable(id);
  // Table 0's colours keep their worked values: (200, 100, 50) is 18, 0, 54, 123.
  t.mixInk = id == 0;
  return t;
}

double neutralBlack(const TableModel& t, double g);

// Ink of the neutral with blackness x (0 white .. 1 black).
Ink neutralCmy(const TableModel& t, double x) {
  if (t.blackOnlyGray) {
    const double r = lateRise(x, 0.75);
    return {0, r * t.black.c, r * t.black.m, r * t.black.y};
  }
  // Each ink looks exactly as dark as the grey is up to mid grey; past it
  // black joins, and each ink makes up what black leaves of the grey (never
  // less than it gave a lighter grey), kept between its mid-grey amount and
  // the black point's.
  if (x >= 1) return {0, t.black.c, t.black.m, t.black.y};
  if (x <= 0.5) return {0, 255 * t.ink.Coverage(1, x), 255 * t.ink.Coverage(2, x), 255 * t.ink.Coverage(3, x)};
  double want = 0;
  constexpr int kSteps = 32;
  for (int s = 1; s <= kSteps; ++s) {
    const double xs = 0.5 + (x - 0.5) * s / kSteps;
    const double keep = 1 - t.ink.Apparent(0, neutralBlack(t, xs) / 255);
    want = std::max(want, keep > 0 ? 1 - (1 - xs) / keep : 1);
  }
  auto curve = [&](int i, double mid, double end) { return std::clamp(255 * t.ink.Coverage(i, want), mid, end); };
  return {0, curve(1, t.midGray.c, t.black.c), curve(2, t.midGray.m, t.black.m), curve(3, t.midGray.y, t.black.y)};
}

double neutralBlack(const TableModel& t, double g) {
  if (t.blackOnlyGray) {
    // Power curve through the mid grey's black.
    const double gamma = std::log(t.midGray.k / t.black.k) / std::log(0.5);
    return t.black.k * std::pow(g, gamma);
  }
  return t.black.k * lateRise(g, 0.5);
}

// Full-chroma ink of the hue of (r, g, b), by the two corners around it.
Ink hueInk(const TableModel& t, double r, double g, double b) {
  const double hi = std::max({r, g, b});
  const double lo = std::min({r, g, b});
  const double q = hi - lo;
  const Ink none{0, 0, 0, 0};
  auto blend = [](const Ink& primary, const Ink& secondary, double f, const Ink& tint) {
    // Hue steps are shaped so that the secondary takes over a little early.
    const double s = std::pow(f, 0.685);
    // The tint is whole up to half way and gone at the hue itself, so that
    // the hue prints with its own ink alone.
    const double fade = std::min(1.0, 2 * (1 - f));
    return (1 - s) * primary + s * (secondary + fade * tint);
  };
  if (r >= g && g >= b) return blend(t.red, t.yellow, (g - b) / q, t.yellowTint);
  if (r >= b && b >= g) return blend(t.red, t.magenta, (b - g) / q, none);
  if (g >= r && r >= b) return blend(t.green, t.yellow, (r - b) / q, t.yellowTint);
  if (g >= b && b >= r) return blend(t.green, t.cyan, (b - r) / q, t.cyanTint);
  if (b >= r && r >= g) return blend(t.blue, t.magenta, (r - g) / q, none);
  return blend(t.blue, t.cyan, (g - r) / q, t.cyanTint);
}

// The neutral and the hue parts are mixed by how dark each looks on paper,
// so that tints print as light as they are meant to (table 0 mixes ink
// amounts).
Ink inkAt(const TableModel& t, double r, double g, double b) {
  const double hi = std::max({r, g, b});
  const double lo = std::min({r, g, b});
  const double blackness = 1 - hi;
  const double whiteness = lo;
  const double chroma = hi - lo;
  const double achromatic = whiteness + blackness;
  const Ink neutral = achromatic > 0 ? neutralCmy(t, blackness / achromatic) : Ink{0, 0, 0, 0};
  const Ink hue = chroma > 0 ? hueInk(t, r, g, b) : Ink{0, 0, 0, 0};
  if (t.mixInk) return Ink{neutralBlack(t, blackness), 0, 0, 0} + achromatic * neutral + chroma * hue;
  const double n[3] = {neutral.c, neutral.m, neutral.y};
  const double h[3] = {hue.c, hue.m, hue.y};
  double out[3];
  for (int i = 0; i < 3; ++i) {
    const double dark = achromatic * t.ink.Apparent(i + 1, n[i] / 255) + chroma * t.ink.Apparent(i + 1, h[i] / 255);
    out[i] = 255 * t.ink.Coverage(i + 1, dark);
  }
  // Black as the neutral part carries it (a dark colour's neutral is near
  // the black point, black included), never less than its blackness asks.
  const double x = achromatic > 0 ? blackness / achromatic : 0;
  const double mixedBlack = 255 * t.ink.Coverage(0, achromatic * t.ink.Apparent(0, neutralBlack(t, x) / 255));
  return {std::max(neutralBlack(t, blackness), mixedBlack), out[0], out[1], out[2]};
}

uint8_t toByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<uint8_t> generateColorTable(int id) {
  const TableModel t = modelFor(id);
  std::vector<uint8_t> out(size_t(kTableBytes + t.trailingBytes), 0);
  size_t o = 0;
  for (int ri = 0; ri < kGrid; ++ri) {
    for (int gi = 0; gi < kGrid; ++gi) {
      for (int bi = 0; bi < kGrid; ++bi) {
        // Grid index i stands for the channel value 16 i, index 16 for 256.
        const Ink ink = inkAt(t, ri / 16.0, gi / 16.0, bi / 16.0);
        out[o++] = toByte(ink.k);
        out[o++] = toByte(ink.c);
        out[o++] = toByte(ink.m);
        out[o++] = toByte(ink.y);
      }
    }
  }
  return out;
}

}  // namespace colortables
