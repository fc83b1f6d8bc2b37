// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/region.h"

#include <cmath>

namespace {

// Keeps a set of pixels as a list of rectangles in which no pixel is covered twice. Incoming
// rectangles are widened to whole pixels, and adding one first cuts its area out of those already
// listed. Cutting splits a rectangle into the strips around the hole, intersecting collects the
// pairwise overlaps, and the queries scan the list.
BRect snapped(BRect r) { return BRect(std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom)); }

bool finite(BRect r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// Appends the parts of a that lie outside b (inclusive integer rects).
void subtract(const BRect& a, const BRect& b, std::vector<BRect>* out) {
  if (!a.Intersects(b)) {
    out->push_back(a);
    return;
  }
  // Full-width strips above and below b go first, then the sides of what remains. Cutting
  // (3,3,5,5) from (0,0,9,9) leaves (0,0,9,2), (0,6,9,9), (0,3,2,5) and (6,3,9,5). The 1 added or
  // taken off is there because edges are inclusive.
  BRect rest = a;
  if (b.top > rest.top) {
    out->push_back(BRect(rest.left, rest.top, rest.right, b.top - 1));
    rest.top = b.top;
  }
  if (b.bottom < rest.bottom) {
    out->push_back(BRect(rest.left, b.bottom + 1, rest.right, rest.bottom));
    rest.bottom = b.bottom;
  }
  if (b.left > rest.left) out->push_back(BRect(rest.left, rest.top, b.left - 1, rest.bottom));
  if (b.right < rest.right) out->push_back(BRect(b.right + 1, rest.top, rest.right, rest.bottom));
}

}  // namespace

void BRegion::Set(BRect rect) {
  fRects.clear();
  Include(rect);
}

void BRegion::Include(BRect rect) {
  if (!finite(rect) || !rect.IsValid()) return;
  // Without this cut the new rectangle could overlap old ones and break the disjoint list.
  Exclude(rect);
  fRects.push_back(snapped(rect));
}

void BRegion::Include(const BRegion* region) {
  if (region == nullptr || region == this) return;
  for (const BRect& r : region->fRects) Include(r);
}

void BRegion::Exclude(BRect rect) {
  if (!finite(rect) || !rect.IsValid()) return;
  BRect cut = snapped(rect);
  std::vector<BRect> out;
  out.reserve(fRects.size() + 4);
  for (const BRect& r : fRects) subtract(r, cut, &out);
  fRects.swap(out);
}

void BRegion::Exclude(const BRegion* region) {
  if (region == nullptr) return;
  // The loop below would walk fRects while Exclude(BRect) swaps it, so excluding itself is handled
  // apart.
  if (region == this) {
    fRects.clear();
    return;
  }
  for (const BRect& r : region->fRects) Exclude(r);
}

void BRegion::IntersectWith(const BRegion* region) {
  // Null counts as an empty region here, while Include and Exclude leave the region unchanged.
  if (region == nullptr) {
    fRects.clear();
    return;
  }
  if (region == this) return;
  std::vector<BRect> out;
  for (const BRect& a : fRects)
    for (const BRect& b : region->fRects)
      if (a.Intersects(b)) out.push_back(a & b);  // both lists are disjoint, so are the pieces
  fRects.swap(out);
}

void BRegion::OffsetBy(float dx, float dy) {
  // Whole steps keep the edges on whole pixels: 0.4 moves nothing, 0.5 moves by 1.
  for (BRect& r : fRects) r.OffsetBy(std::round(dx), std::round(dy));
}

BRect BRegion::Frame() const {
  if (fRects.empty()) return BRect();
  BRect f = fRects[0];
  for (const BRect& r : fRects) f = f | r;
  return f;
}

BRect BRegion::RectAt(int32 index) const {
  return index >= 0 && index < CountRects() ? fRects[size_t(index)] : BRect();
}

bool BRegion::Contains(BPoint point) const {
  for (const BRect& r : fRects)
    if (r.Contains(point)) return true;
  return false;
}

bool BRegion::Intersects(BRect rect) const {
  for (const BRect& r : fRects)
    if (r.Intersects(rect)) return true;
  return false;
}
