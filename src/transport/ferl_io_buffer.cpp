// SPDX-License-Identifier: GPL-2.0-or-later
#include "transport/ferl_io_buffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/mem_mgr.h"

// Gathers bytes in one block from gMemMgr; Init must come before Write, and the owner empties the
// buffer by writing the block out and zeroing fBytesInBuffer.
TFerlIOBuffer::TFerlIOBuffer() : fBufferData(nullptr), fBufferSize(0), fFlushThreshold(0), fBytesInBuffer(0) {}

TFerlIOBuffer::~TFerlIOBuffer() {
  if (fBufferData != nullptr) {
    // gMemMgr has to outlive every buffer that was initialised.
    FJ_ASSERT(gMemMgr != nullptr);
    gMemMgr->FreeBlock(fBufferData);
    fBufferData = nullptr;
  }
}

void TFerlIOBuffer::Init(long size, long threshold) {
  FJ_ASSERT(fBufferData == nullptr);
  FJ_ASSERT(size > 0 && threshold > 0 && threshold <= size);
  FJ_ASSERT(gMemMgr != nullptr);
  fBufferData = static_cast<char*>(gMemMgr->AllocBlock(size, __FILE__, __LINE__, "", 1, 24));
  FJ_ASSERT(fBufferData != nullptr);
  fBufferSize = int32(size);
  fFlushThreshold = int32(threshold);
  fBytesInBuffer = 0;
}

long TFerlIOBuffer::Write(const char* data, long length) {
  FJ_ASSERT(fBufferData != nullptr);
  FJ_ASSERT(length >= 0);
  // With 15000 of 16384 bytes held, an offer of 20000 takes 1384; a full buffer takes 0.
  long n = std::min<long>(length, fBufferSize - fBytesInBuffer);
  std::memcpy(fBufferData + fBytesInBuffer, data, size_t(n));
  fBytesInBuffer += int32(n);
  return n;
}
