// SPDX-License-Identifier: GPL-2.0-or-later
// An in-memory printer connection for tests: every Send is recorded, so a
// test can compare the bytes that would have gone to the printer.
#pragma once

#include <string>
#include <vector>

#include "transport/ferl_io.h"

class TMemorySink : public TFerlIO {
 public:
  bool Open() override;
  void Send(const char* data, long length) override;
  void Flush() override;
  void Close() override;

  // All bytes sent so far, in order.
  const std::string& Bytes() const { return fBytes; }
  // One entry per Send call, with the bytes of that call.
  const std::vector<std::string>& Sends() const { return fSends; }
  int32 FlushCount() const { return fFlushCount; }
  // Bytes sent since the last Flush (or since the start).
  std::string BytesSinceFlush() const { return fBytes.substr(fFlushedUpTo); }
  void Clear();

 private:
  std::string fBytes;
  std::vector<std::string> fSends;
  int32 fFlushCount = 0;
  size_t fFlushedUpTo = 0;
};

// Installs a TMemorySink as gSocket for the scope (gSocket must be null) and
// clears gSocket again at the end.
class TSocketCapture {
 public:
  TSocketCapture();
  ~TSocketCapture();
  TSocketCapture(const TSocketCapture&) = delete;
  TSocketCapture& operator=(const TSocketCapture&) = delete;

  TMemorySink& Sink() { return *fSink; }
  const std::string& Bytes() const { return fSink->Bytes(); }

 private:
  TMemorySink* fSink;
};
