// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/memory_block_manager.h"

#include "runtime/mem_mgr.h"

MemoryBlockManager::MemoryBlockManager() = default;

MemoryBlockManager::MemoryBlockManager(long n) { Allocate(n); }

MemoryBlockManager::~MemoryBlockManager() {
  if (fPtr) MBFree();
}

void MemoryBlockManager::Allocate(long n) {
  FJ_ASSERT(gMemMgr);
  // Releasing the old block first keeps a second Allocate from leaking it.
  if (fPtr) MBFree();
  fPtr = n < 0 ? nullptr : gMemMgr->AllocBlock((unsigned long)n, "", 0, "", 1, 24);
  fSize = fPtr ? int32(n) : 0;
}

void MemoryBlockManager::MBFree() {
  FJ_ASSERT(gMemMgr);
  gMemMgr->FreeBlock(fPtr);
  fPtr = nullptr;
  fSize = 0;
}
