// SPDX-License-Identifier: GPL-2.0-or-later
// Test set-up for the imaging tests: a memory manager, job settings read
// from a real settings message and printer node, and the capability rules.
#pragma once

#include <string>
#include <vector>

#include "platform/support_defs.h"
#include "runtime/entry_scope.h"

class TTestJob {
 public:
  TTestJob(const char* model, int32 quality, int32 paperSizeType = 2);
  ~TTestJob();
  TTestJob(const TTestJob&) = delete;
  TTestJob& operator=(const TTestJob&) = delete;

 private:
  TEntryScope fCall;
};

// A committed colour table, read from the source tree.
std::vector<uint8> loadCommittedTable(int id);
std::string sourceDir();
