// SPDX-License-Identifier: GPL-2.0-or-later
#include "memory_sink.h"

// Each Send is stored twice, in one running string and as its own entry, while Flush marks the
// string's length so later bytes can be told apart.
bool TMemorySink::Open() { return true; }

void TMemorySink::Send(const char* data, long length) {
  FJ_ASSERT(length >= 0);
  fBytes.append(data, size_t(length));
  fSends.emplace_back(data, size_t(length));
}

void TMemorySink::Flush() {
  ++fFlushCount;
  fFlushedUpTo = fBytes.size();
}

// Closing also raises the flush count.
void TMemorySink::Close() { Flush(); }

void TMemorySink::Clear() {
  fBytes.clear();
  fSends.clear();
  fFlushCount = 0;
  fFlushedUpTo = 0;
}

TSocketCapture::TSocketCapture() : fSink(new TMemorySink) {
  FJ_ASSERT(gSocket == nullptr);
  gSocket = fSink;
}

TSocketCapture::~TSocketCapture() {
  if (gSocket == fSink) gSocket = nullptr;
  delete fSink;
}
