// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/page_geometry.h"

#include <gtest/gtest.h>

#include "runtime/job_settings.h"

namespace {

// Compares both geometry functions with literal rectangles in points. A table drives
// pageSetupGeometry through paper, orientation, margin choice and model, a second test covers
// defaultSettingsGeometry, and both compare edge by edge through expectRect.
struct GeometryCase {
  const char* name;
  int32 paper;
  bool landscape;
  bool safe;
  const char* model;
  BRect paperRect;
  BRect printable;
};

// On Letter the 970 ends at 792 - 36 = 756 and the 690 at 792 - 43.2 = 748.8. Safe margins replace
// both the top and the model's bottom by 0.7 x 72 = 50.4, giving 741.6.
const GeometryCase kCases[] = {
    {"A4 portrait 970",
     eA4,
     false,
     false,
     "DeskJet 970",
     {0, 0, 595.27557f, 841.88977f},
     {9.63792f, 18, 585.63792f, 805.88977f}},
    {"A4 landscape 970",
     eA4,
     true,
     false,
     "DeskJet 970",
     {0, 0, 841.88977f, 595.27557f},
     {18, 9.63792f, 805.88977f, 585.63792f}},
    {"Letter portrait 970", eUSLetter, false, false, "DeskJet 970", {0, 0, 612, 792}, {18, 18, 594, 756}},
    {"Letter portrait 690", eUSLetter, false, false, "DeskJet 690", {0, 0, 612, 792}, {18, 18, 594, 748.8f}},
    {"Letter landscape 690", eUSLetter, true, false, "DeskJet 690", {0, 0, 792, 612}, {18, 18, 748.8f, 594}},
    {"Letter safe margins", eUSLetter, false, true, "DeskJet 970", {0, 0, 612, 792}, {18, 50.4f, 594, 741.6f}},
    {"A4 safe margins landscape",
     eA4,
     true,
     true,
     "DeskJet 690",
     {0, 0, 841.88977f, 595.27557f},
     {50.4f, 9.63792f, 791.48977f, 585.63792f}},
};

// Allows a few units of float rounding, and EXPECT lets one run report all wrong edges.
void expectRect(const BRect& want, const BRect& got) {
  EXPECT_FLOAT_EQ(want.left, got.left);
  EXPECT_FLOAT_EQ(want.top, got.top);
  EXPECT_FLOAT_EQ(want.right, got.right);
  EXPECT_FLOAT_EQ(want.bottom, got.bottom);
}

TEST(PageGeometry, PageSetupTable) {
  for (const GeometryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TPageGeometry g = pageSetupGeometry(c.paper, c.landscape, c.safe, c.model);
    expectRect(c.paperRect, g.fPaperRect);
    expectRect(c.printable, g.fPrintableRect);
  }
}

TEST(PageGeometry, DefaultSettings) {
  TPageGeometry letter = defaultSettingsGeometry(eUSLetter);
  expectRect(BRect(0, 0, 612, 792), letter.fPaperRect);
  expectRect(BRect(18, 18, 594, 756), letter.fPrintableRect);
  // Only A4 shows that the right margin is 18 here: 595.27557 - 18 = 577.27557, not left edge plus
  // 576.
  TPageGeometry a4 = defaultSettingsGeometry(eA4);
  expectRect(BRect(0, 0, 595.27557f, 841.88977f), a4.fPaperRect);
  expectRect(BRect(18, 18, 577.27557f, 805.88977f), a4.fPrintableRect);
}

}  // namespace
