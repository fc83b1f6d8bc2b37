// SPDX-License-Identifier: GPL-2.0-or-later
// TFerlIOBuffer: the output buffer of a connection. Small PCL
// commands and rows are gathered here so the port sees few large writes.
#pragma once

#include "platform/support_defs.h"

class TFerlIOBuffer {
 public:
  TFerlIOBuffer();
  virtual ~TFerlIOBuffer();

  // Takes `size` bytes from gMemMgr; written out once `threshold` bytes are held.
  void Init(long size, long threshold);
  // Copies as much of `data` as fits; returns the count taken.
  long Write(const char* data, long length);

  char* fBufferData;
  int32 fBufferSize;
  int32 fFlushThreshold;
  int32 fBytesInBuffer;
};
