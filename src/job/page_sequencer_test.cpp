// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/page_sequencer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the order table: the constructor's arguments in their order, then the codes expected
// back.
struct SequenceCase {
  bool autoDuplexer, duplex, reverse;
  int32 pageCount, copies;
  std::vector<int32> expected;  // ends with ePagesDone
};

std::vector<int32> run(const SequenceCase& c) {
  TNextPageNumberCalculater calc(c.autoDuplexer, c.duplex, c.reverse, c.pageCount, c.copies);
  std::vector<int32> got;
  // The cap of 200 calls makes a sequence that never ends fail the comparison instead of hanging
  // the test.
  for (int guard = 0; guard < 200; ++guard) {
    got.push_back(calc.nextPageNumber());
    if (got.back() == ePagesDone) break;
  }
  // Once done, the sequencer stays done.
  for (int i = 0; i < 3; ++i) got.push_back(calc.nextPageNumber());
  return got;
}

// Rows hold the codes as numbers: 0 is the flip, -9 the blank page, -5 the end. For 5 pages and 2
// manual copies, both odd passes 5, 3, 1 come before the single flip, then 2, 4, -9 runs once per
// copy.
TEST(PageSequencer, EverySequenceOfTheOrderTable) {
  const std::vector<SequenceCase> cases = {
      {false, false, false, 3, 1, {3, 2, 1, -5}},
      {false, false, true, 3, 1, {1, 2, 3, -5}},
      {false, false, false, 3, 2, {3, 2, 1, 3, 2, 1, -5}},
      {false, false, true, 3, 2, {1, 2, 3, 1, 2, 3, -5}},
      {true, true, false, 4, 1, {1, 2, 3, 4, -5}},
      {true, true, true, 4, 1, {1, 2, 3, 4, -5}},
      {true, false, false, 3, 1, {3, 2, 1, -5}},
      {false, true, false, 5, 1, {5, 3, 1, 0, 2, 4, -9, -5}},
      {false, true, true, 5, 1, {5, 3, 1, 0, 2, 4, -9, -5}},
      {false, true, false, 4, 1, {3, 1, 0, 2, 4, -5}},
      {false, true, false, 5, 2, {5, 3, 1, 5, 3, 1, 0, 2, 4, -9, 2, 4, -9, -5}},
      {false, true, false, 4, 2, {3, 1, 3, 1, 0, 2, 4, 2, 4, -5}},
      {false, true, false, 2, 1, {1, 0, 2, -5}},
      {false, true, false, 1, 1, {1, -5}},
      {false, false, false, 1, 2, {1, 1, -5}},
      // A copies value of 0 behaves like 1.
      {false, false, false, 3, 0, {3, 2, 1, -5}},
      {false, true, false, 4, 0, {3, 1, 0, 2, 4, -5}},
      // Manual two-sided with an even page count never asks for a blank page.
      {false, true, false, 6, 3, {5, 3, 1, 5, 3, 1, 5, 3, 1, 0, 2, 4, 6, 2, 4, 6, 2, 4, 6, -5}},
  };
  for (const SequenceCase& c : cases) {
    std::vector<int32> want = c.expected;
    // Matches the three extra calls in run(): {1, -5} is compared as {1, -5, -5, -5, -5}.
    want.insert(want.end(), {-5, -5, -5});
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row by its inputs.
    EXPECT_EQ(run(c), want) << "auto=" << c.autoDuplexer << " duplex=" << c.duplex << " reverse=" << c.reverse
                            << " pages=" << c.pageCount << " copies=" << c.copies;
  }
}

}  // namespace
