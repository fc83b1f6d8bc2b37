// A colour is split into white w, black g and chroma q = 1 - w - g (the
// distances of min and max channel from 1). Ink = chroma x the hue's ink
// vector + the neutral part. The neutral part of the cyan, magenta and
// yellow inks follows the grey of the same relative blackness g / (w + g),
// scaled by w + g; black follows g itself, so it never rises in light
// colours. Every hue ramp (white to hue, hue to black) is then linear in
// each ink, and the grey axis follows smooth monotone curves.
#include "color_table_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace colortables {
namespace {

struct Ink {
  double k, c, m, y;
};

Ink operator*(double s, const Ink& a) { return {s * a.k, s * a.c, s * a.m, s * a.y}; }
Ink operator+(const Ink& a, const Ink& b) { return {a.k + b.k, a.c + b.c, a.m + b.m, a.y + b.y}; }

// Monotone cubic through (0, 0), (0.5, mid), (1, end): Fritsch-Carlson slopes.
double monotoneCurve(double x, double mid, double end) {
  const double d0 = mid / 0.5;
  const double d1 = (end - mid) / 0.5;
  double s0 = 1.5 * d0 - 0.5 * d1;
  double s1 = (d0 * d1 <= 0) ? 0 : 2.0 / (1.0 / d0 + 1.0 / d1);
  double s2 = 1.5 * d1 - 0.5 * d0;
  if (s0 * d0 <= 0) s0 = 0;
  if (s2 * d1 <= 0) s2 = 0;
  s0 = std::min(s0, 3 * d0);
  s2 = std::min(s2, 3 * d1);
  const bool lower = x <= 0.5;
  const double x0 = lower ? 0 : 0.5;
  const double y0 = lower ? 0 : mid;
  const double y1 = lower ? mid : end;
  const double m0 = lower ? s0 : s1;
  const double m1 = lower ? s1 : s2;
  const double h = 0.5;
  const double t = (x - x0) / h;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * y1 +
         (t3 - t2) * h * m1;
}

// 0 up to `start`, then a quadratic rise to 1 at x = 1 (smooth at start).
double lateRise(double x, double start) {
  if (x <= start) return 0;
  const double u = (x - start) / (1 - start);
  return u * u;
}

struct TableModel {
  Ink black;         // (0, 0, 0)
  Ink midGray;       // (128, 128, 128)
  Ink red;           // full red
  Ink blue;          // full blue
  Ink cyan, magenta, yellow, green;
  bool blackOnlyGray;  // greys with black ink alone
  int trailingBytes;
};

TableModel modelFor(int id) {
  struct Corners {
    double k0, c0, m0, y0;          // black
    double gk, gc, gm, gy;          // mid grey
    double rm, ry;                  // red
    double bc, bm;                  // blue
  };
  static constexpr Corners kCorners[kTableCount] = {
      {255, 75, 75, 75, 76, 0, 0, 0, 166, 208, 180, 106},
      {255, 100, 100, 85, 0, 67, 66, 68, 213, 235, 227, 182},
      {255, 100, 100, 85, 0, 67, 66, 68, 185, 207, 198, 145},
      {200, 110, 110, 108, 0, 70, 74, 71, 229, 255, 255, 115},
      {255, 110, 110, 108, 0, 70, 74, 71, 229, 255, 255, 112},
      {250, 70, 70, 60, 60, 0, 0, 0, 160, 255, 192, 55},
      {255, 119, 107, 107, 0, 107, 93, 93, 214, 255, 255, 83},
      {255, 122, 114, 114, 0, 114, 105, 105, 233, 255, 255, 154},
  };
  const Corners& k = kCorners[id];
  TableModel t;
  t.black = {k.k0, k.c0, k.m0, k.y0};
  t.midGray = {k.gk, k.gc, k.gm, k.gy};
  t.red = {0, 0, k.rm, k.ry};
  t.blue = {0, k.bc, k.bm, 0};
  // The corners not pinned down follow the pinned ones: each primary ink at
  // the strength it has in red or blue, the secondaries as their two inks.
  t.cyan = {0, k.bc, 0.12 * k.bm, 0};
  t.magenta = {0, 0, std::max(k.rm, k.bm), 0};
  t.yellow = {0, 0, 0.06 * k.rm, std::min(255.0, 1.03 * k.ry)};
  t.green = {0, k.bc, 0, k.ry};
  t.blackOnlyGray = k.gk > 0;
  t.trailingBytes = id == 6 ? 76 : 0;
  return t;
}

// Ink of the neutral with blackness x (0 white .. 1 black).
Ink neutralCmy(const TableModel& t, double x) {
  if (t.blackOnlyGray) {
    const double r = lateRise(x, 0.75);
    return {0, r * t.black.c, r * t.black.m, r * t.black.y};
  }
  return {0, monotoneCurve(x, t.midGray.c, t.black.c), monotoneCurve(x, t.midGray.m, t.black.m),
          monotoneCurve(x, t.midGray.y, t.black.y)};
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
  auto blend = [](const Ink& primary, const Ink& secondary, double f) {
    // Hue steps are shaped so that the secondary takes over a little early.
    const double s = std::pow(f, 0.685);
    return (1 - s) * primary + s * secondary;
  };
  if (r >= g && g >= b) return blend(t.red, t.yellow, (g - b) / q);
  if (r >= b && b >= g) return blend(t.red, t.magenta, (b - g) / q);
  if (g >= r && r >= b) return blend(t.green, t.yellow, (r - b) / q);
  if (g >= b && b >= r) return blend(t.green, t.cyan, (b - r) / q);
  if (b >= r && r >= g) return blend(t.blue, t.magenta, (r - g) / q);
  return blend(t.blue, t.cyan, (g - r) / q);
}

Ink inkAt(const TableModel& t, double r, double g, double b) {
  const double hi = std::max({r, g, b});
  const double lo = std::min({r, g, b});
  const double blackness = 1 - hi;
  const double whiteness = lo;
  const double chroma = hi - lo;
  Ink ink{neutralBlack(t, blackness), 0, 0, 0};
  const double achromatic = whiteness + blackness;
  if (achromatic > 0) ink = ink + achromatic * neutralCmy(t, blackness / achromatic);
  if (chroma > 0) ink = ink + chroma * hueInk(t, r, g, b);
  return ink;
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
