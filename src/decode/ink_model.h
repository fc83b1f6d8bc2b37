// SPDX-License-Identifier: GPL-2.0-or-later
// The ink model behind the colour tables, shared by the table generator
// (which builds the tables so that they print what the screen shows) and
// the PCL decoder (which renders printed dots the way that model says they
// look on paper). Header only and free of drawing libraries.
//
// Ink spreads into the paper around dots, so a patch whose dots cover the
// fraction a of the paper looks darker than a; each ink has its own tone
// response. The ideal model draws dots as exactly their own pixels.
#pragma once

#include <cmath>
#include <cstdint>

namespace inkmodel {

constexpr int kTableCount = 8;

// The fixed rows of every colour table (k, c, m, y): black, red, blue and
// mid grey points. The model's spread is derived from the mid grey, so that
// it prints as mid grey.
struct TTableCorners {
  double k0, c0, m0, y0;  // black (0, 0, 0)
  double gk, gc, gm, gy;  // mid grey (8, 8, 8)
  double rm, ry;          // red (16, 0, 0)
  double bc, bm;          // blue (0, 0, 16)
};

inline constexpr TTableCorners kCorners[kTableCount] = {
    {255, 75, 75, 75, 76, 0, 0, 0, 166, 208, 180, 106},      {255, 100, 100, 85, 0, 67, 66, 68, 213, 235, 227, 182},
    {255, 100, 100, 85, 0, 67, 66, 68, 185, 207, 198, 145},  {200, 110, 110, 108, 0, 70, 74, 71, 229, 255, 255, 115},
    {255, 110, 110, 108, 0, 70, 74, 71, 229, 255, 255, 112}, {250, 70, 70, 60, 60, 0, 0, 0, 160, 255, 192, 55},
    {255, 119, 107, 107, 0, 107, 93, 93, 214, 255, 255, 83}, {255, 122, 114, 114, 0, 114, 105, 105, 233, 255, 255, 154},
};

// Monotone cubic through (0, 0), (0.5, mid), (1, 1), Fritsch-Carlson
// slopes, except that it starts with the slope a curve through (0.5, mid)
// to (1, end) would.
inline double toneCurve(double x, double mid, double end) {
  const double d0 = mid / 0.5, d1 = (1 - mid) / 0.5, dEnd = (end - mid) / 0.5;
  double s0 = 1.5 * d0 - 0.5 * dEnd;
  if (s0 * d0 <= 0) s0 = 0;
  s0 = s0 < 3 * d0 ? s0 : 3 * d0;
  const double s1 = (d0 * d1 <= 0) ? 0 : 2.0 / (1.0 / d0 + 1.0 / d1);
  double s2 = 1.5 * d1 - 0.5 * d0;
  if (s2 * d1 <= 0) s2 = 0;
  s2 = s2 < 3 * d1 ? s2 : 3 * d1;
  const bool lower = x <= 0.5;
  const double y0 = lower ? 0 : mid, y1 = lower ? mid : 1;
  const double m0 = lower ? s0 : s1, m1 = lower ? s1 : s2;
  const double h = 0.5, t = (x - (lower ? 0 : 0.5)) / h;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * y1 + (t3 - t2) * h * m1;
}

// Per ink (k, c, m, y) its tone response: the coverage that looks as dark
// as x. Either a power law x^(1/p) (ink spreading around every dot), or
// toneCurve through half dark at coverage fMid, starting as a curve that
// heads for fEnd (the ink's share of the black point) would: little gain
// in the highlights, most where dots start to touch.
struct TInkModel {
  double fPower[4] = {0, 0, 0, 0};  // p, or 0 for the curve
  double fMid[4] = {0.5, 0.5, 0.5, 0.5};
  double fEnd[4] = {1, 1, 1, 1};

  bool IsIdeal() const {
    for (int i = 0; i < 4; ++i)
      if (fPower[i] != 0 ? fPower[i] != 1 : fMid[i] != 0.5 || fEnd[i] != 1) return false;
    return true;
  }
  // The coverage (0..1) of ink i that looks as dark as d (0..1).
  double Coverage(int i, double d) const {
    if (d <= 0) return 0;
    if (d >= 1) return 1;
    if (fPower[i] != 0) return std::pow(d, 1 / fPower[i]);
    return toneCurve(d, fMid[i], fEnd[i]);
  }
  // How dark coverage a of ink i looks, 0..1.
  double Apparent(int i, double a) const {
    if (a <= 0) return 0;
    if (a >= 1) return 1;
    if (fPower[i] != 0) return std::pow(a, fPower[i]);
    double lo = 0, hi = 1;
    for (int n = 0; n < 40; ++n) {
      const double m = (lo + hi) / 2;
      (Coverage(i, m) < a ? lo : hi) = m;
    }
    return (lo + hi) / 2;
  }
};

// The exponent under which ink amount `mid` (of 255) looks half dark.
inline double spreadForMidGrey(double mid) { return std::log(0.5) / std::log(mid / 255.0); }

// The printer behind colour table `id` (0..7). Tables that print grey with
// black alone spread every ink like black's power law through the mid grey;
// the others follow each colour ink's grey curve, and black the mean of
// theirs.
inline TInkModel inkModelForTable(int id) {
  TInkModel m;
  if (id < 0 || id >= kTableCount) return m;
  const TTableCorners& t = kCorners[id];
  if (t.gk > 0) {
    const double p = spreadForMidGrey(t.gk);
    for (double& s : m.fPower) s = p;
  } else {
    const double mid[3] = {t.gc, t.gm, t.gy}, end[3] = {t.c0, t.m0, t.y0};
    m.fMid[0] = m.fEnd[0] = 0;
    for (int i = 0; i < 3; ++i) {
      m.fMid[i + 1] = mid[i] / 255;
      m.fEnd[i + 1] = end[i] / 255;
      m.fMid[0] += mid[i] / 255 / 3;
      m.fEnd[0] += end[i] / 255 / 3;
    }
  }
  return m;
}

}  // namespace inkmodel
