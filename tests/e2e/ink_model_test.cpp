// SPDX-License-Identifier: GPL-2.0-or-later
// The ink model shared by the colour tables and the PCL decoder.
#include "decode/ink_model.h"

#include <gtest/gtest.h>

namespace {

using inkmodel::TInkModel;

TEST(InkModel, IdealModelDrawsCoverageAsItIs) {
  const TInkModel ideal;
  EXPECT_TRUE(ideal.IsIdeal());
  for (int i = 0; i < 4; ++i)
    for (double x : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0}) {
      EXPECT_NEAR(ideal.Coverage(i, x), x, 1e-12);
      EXPECT_NEAR(ideal.Apparent(i, x), x, 1e-9);
    }
}

// Every table's model: mid grey's ink looks half dark, the two directions
// undo each other, and more ink always looks darker.
TEST(InkModel, TableModelsMeetTheirMidGrey) {
  for (int id = 0; id < inkmodel::kTableCount; ++id) {
    SCOPED_TRACE(id);
    const TInkModel m = inkmodel::inkModelForTable(id);
    EXPECT_FALSE(m.IsIdeal());
    const inkmodel::TTableCorners& t = inkmodel::kCorners[id];
    if (t.gk > 0) {
      EXPECT_NEAR(m.Apparent(0, t.gk / 255), 0.5, 1e-9);
    } else {
      EXPECT_NEAR(255 * m.Coverage(1, 0.5), t.gc, 1e-9);
      EXPECT_NEAR(255 * m.Coverage(2, 0.5), t.gm, 1e-9);
      EXPECT_NEAR(255 * m.Coverage(3, 0.5), t.gy, 1e-9);
    }
    for (int i = 0; i < 4; ++i) {
      double previous = 0;
      for (int s = 1; s <= 64; ++s) {
        const double a = s / 64.0;
        const double d = m.Apparent(i, a);
        EXPECT_GT(d, previous) << i << " at " << a;
        EXPECT_NEAR(m.Coverage(i, d), a, 1e-6) << i << " at " << a;
        previous = d;
      }
      EXPECT_EQ(m.Apparent(i, 0), 0);
      EXPECT_EQ(m.Apparent(i, 1), 1);
    }
  }
}

}  // namespace
