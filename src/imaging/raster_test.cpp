// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/raster.h"

#include <gtest/gtest.h>

#include "imaging/imaging_test_support.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

namespace {

// Checks how TRaster turns a layout, a width and the current job's resolutions into planes and
// buffer sizes, and that its buffers are released with it. The job is built before the raster
// because the black scale comes from gPrintGuru and the memory from gMemMgr.
TEST(Raster, PlanesAndCapacities) {
  struct TCase {
    const char* model;  // black at 600 across for better quality, else 300
    ERasterType type;
    long width;
    int32 planes;
    int32 blackCapacity, colorCapacity;
  };
  // Widths 8 and 9 straddle a byte boundary: 9 pixels need (9 + 7) / 8 = 2 bytes, doubled to 4 for
  // black at 600.
  const TCase kCases[] = {
      {"DeskJet 970", eKKCMY2Raster, 2600, 8, 650, 325},
      {"DeskJet 970", eK2CMY2Raster, 2600, 8, 650, 325},
      {"DeskJet 890", eK2CMY2Raster, 2600, 8, 325, 325},
      {"DeskJet 697", eKCMYRaster, 2600, 4, 650, 325},
      {"DeskJet 890", eKCMYRaster, 2600, 4, 325, 325},
      // Black only: the black scale does not apply.
      {"DeskJet 970", eKRaster, 2600, 1, 325, 0},
      {"DeskJet 970", eKKCMY2Raster, 0, 8, 0, 0},
      {"DeskJet 970", eKKCMY2Raster, 1, 8, 2, 1},
      {"DeskJet 970", eKKCMY2Raster, 8, 8, 2, 1},
      {"DeskJet 970", eKKCMY2Raster, 9, 8, 4, 2},
      {"DeskJet 890", eKRaster, 8, 1, 1, 0},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " type " + std::to_string(c.type) + " width " + std::to_string(c.width));
    TTestJob job(c.model, eBetterQuality);
    {
      TRaster r(c.type, c.width);
      EXPECT_EQ(r.fType, c.type);
      ASSERT_EQ(r.GetNumPlanes(), c.planes);
      const int32 blackPlanes = c.planes == 8 ? 2 : 1;
      for (int32 i = 0; i < c.planes; ++i) {
        EXPECT_EQ(r.fPlane[i].fCapacity, i < blackPlanes ? c.blackCapacity : c.colorCapacity) << i;
        EXPECT_EQ(r.fPlane[i].fLength, 0);
        EXPECT_NE(r.fPlane[i].fBits, nullptr);
      }
      // One block per plane, and the job itself holds none, so the count must match exactly.
      EXPECT_EQ(gMemMgr->CountChunks(), c.planes);
    }
    // Every plane went back to the memory manager.
    EXPECT_EQ(gMemMgr->CountChunks(), 0);
  }
}

// The two-bit black layout has no case in the constructor's switch, so it reaches the failing
// assertion before any plane is allocated. The threadsafe style runs the statement in a freshly
// started test process.
TEST(RasterDeath, RefusesTwoBitBlackOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TTestJob job("DeskJet 970", eBetterQuality);
        TRaster r(eK2Raster, 2600);
      },
      "0");
}

}  // namespace
