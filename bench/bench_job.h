// SPDX-License-Identifier: GPL-2.0-or-later
// Job set-up for the imaging benchmarks: memory manager, job settings read
// through a real settings message and printer node, capability rules and a
// colour matcher over a generated table.
#pragma once

#include <vector>

#include "platform/support_defs.h"
#include "runtime/entry_scope.h"

class TBenchJob {
 public:
  TBenchJob(const char* model, int32 quality);
  ~TBenchJob();
  TBenchJob(const TBenchJob&) = delete;
  TBenchJob& operator=(const TBenchJob&) = delete;

 private:
  TEntryScope fCall;
  std::vector<uint8> fTable;
};
