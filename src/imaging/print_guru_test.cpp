// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/print_guru.h"

#include <gtest/gtest.h>

#include "imaging/imaging_test_support.h"
#include "runtime/job_settings.h"

namespace {

// Checks gPrintGuru's answers against fixed expectations for sample models, print qualities and
// paper sizes. Each case opens a TTestJob in its own scope before it asks, and a two-pen answer
// remembered in one job must not show up in the next.
TEST(PrintGuru, ResolutionsByModelAndQuality) {
  struct TCase {
    const char* model;
    int32 quality;
    bool twoPen;
    int32 blackH, blackV;
  };
  // Black reaches 600 dpi only in eBetterQuality rows, and the DeskJet 697 and P-2150U get it
  // across but not down. The DeskJet 697 stays two-pen at the lower qualities, where black drops
  // to 300.
  const TCase kCases[] = {
      {"PhotoSmart P1000", eBetterQuality, false, 600, 600}, {"DeskJet 970", eBetterQuality, false, 600, 600},
      {"DeskJet 697", eBetterQuality, true, 600, 300},       {"P-2150U", eBetterQuality, true, 600, 300},
      {"DeskJet 890", eBetterQuality, false, 300, 300},      {"Apple CSW 6500", eBetterQuality, false, 300, 300},
      {"Apple CSW 6500", eFasterQuality, false, 300, 300},   {"Apple CSW 6500", eFaxGrayScaleQuality, false, 300, 300},
      {"DeskJet 970", eFasterQuality, false, 300, 300},      {"DeskJet 970", eFaxGrayScaleQuality, false, 300, 300},
      {"DeskJet 697", eFasterQuality, true, 300, 300},       {"DeskJet 697", eFaxGrayScaleQuality, true, 300, 300},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " q" + std::to_string(c.quality));
    TTestJob job(c.model, c.quality);
    EXPECT_EQ(gPrintGuru->GetBlackResH(), c.blackH);
    EXPECT_EQ(gPrintGuru->GetBlackResV(), c.blackV);
    EXPECT_EQ(gPrintGuru->GetColorResH(), 300);
    EXPECT_EQ(gPrintGuru->GetColorResV(), 300);
    EXPECT_EQ(gPrintGuru->TwoPenColor600(), c.twoPen);
  }
}

TEST(PrintGuru, TwoPenAnswerIsRemembered) {
  {
    TTestJob job("DeskJet 970", eBetterQuality);
    EXPECT_FALSE(gPrintGuru->TwoPenColor600());
    // A negative answer leaves the state at 0; a positive one sets it to 1.
    EXPECT_EQ(gPrintGuru->fTwoPenState, 0);
  }
  {
    TTestJob job("DeskJet 695", eBetterQuality);
    EXPECT_TRUE(gPrintGuru->TwoPenColor600());
    EXPECT_EQ(gPrintGuru->fTwoPenState, 1);
    // Asked again, the remembered state answers, not the model.
    gPrintGuru->fTwoPenState = 1;
    EXPECT_TRUE(gPrintGuru->TwoPenColor600());
    // State 2 answers false even for this two-pen model.
    gPrintGuru->fTwoPenState = 2;
    EXPECT_FALSE(gPrintGuru->TwoPenColor600());
  }
}

TEST(PrintGuru, BandsByPaperSize) {
  {
    TTestJob job("DeskJet 970", eBetterQuality, eUSLetter);
    EXPECT_EQ(gPrintGuru->GetNumBands(), 11);
  }
  {
    TTestJob job("DeskJet 970", eBetterQuality, eA4);
    // With 300-row bands, an inch each at 300 dpi, A4's 11.7 inches need a twelfth band.
    EXPECT_EQ(gPrintGuru->GetNumBands(), 12);
  }
}

}  // namespace
