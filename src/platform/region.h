// SPDX-License-Identifier: GPL-2.0-or-later
// BRegion: a set of pixels as a list of disjoint inclusive rectangles.
#pragma once

#include <vector>

#include "platform/support_defs.h"

class BRegion {
 public:
  BRegion() = default;
  explicit BRegion(BRect rect) { Set(rect); }
  BRegion(const BRegion&) = default;
  BRegion& operator=(const BRegion&) = default;

  // Coordinates are inclusive and snapped outward to whole pixels: left and
  // top are floored, right and bottom rounded up.
  void Set(BRect rect);
  void MakeEmpty() { fRects.clear(); }
  void Include(BRect rect);
  void Include(const BRegion* region);
  void Exclude(BRect rect);
  void Exclude(const BRegion* region);
  void IntersectWith(const BRegion* region);
  void OffsetBy(float dx, float dy);

  BRect Frame() const;  // invalid rect when empty
  int32 CountRects() const { return int32(fRects.size()); }
  BRect RectAt(int32 index) const;  // invalid rect when out of range
  bool Contains(BPoint point) const;
  bool Intersects(BRect rect) const;
  bool IsEmpty() const { return fRects.empty(); }

 private:
  std::vector<BRect> fRects;  // disjoint, each valid
};
