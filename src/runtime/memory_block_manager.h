// SPDX-License-Identifier: GPL-2.0-or-later
// A holder of one gMemMgr block, released when the holder goes.
#pragma once

#include "platform/support_defs.h"

class MemoryBlockManager {
 public:
  MemoryBlockManager();
  explicit MemoryBlockManager(long n);
  ~MemoryBlockManager();
  MemoryBlockManager(const MemoryBlockManager&) = delete;
  MemoryBlockManager& operator=(const MemoryBlockManager&) = delete;

  // Replaces any block held before (which is released first).
  void Allocate(long n);
  void MBFree();

  void* fPtr = nullptr;
  int32 fSize = 0;
};
