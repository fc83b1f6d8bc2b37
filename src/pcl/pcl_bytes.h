// SPDX-License-Identifier: GPL-2.0-or-later
// The one typed writer for binary fields of PCL payloads: single bytes,
// big-endian 16-bit values, raw byte runs and decimal numbers, into a fixed
// caller-provided buffer. Every multi-byte field of the stream goes through it.
#pragma once

#include <cstdio>
#include <cstring>

#include "platform/support_defs.h"

class TPCLBytes {
 public:
  TPCLBytes(unsigned char* buf, long capacity) : fBuf(buf), fCapacity(capacity) {}

  TPCLBytes& u8(uint8 v) {
    FJ_ASSERT(fLength + 1 <= fCapacity);
    fBuf[fLength++] = v;
    return *this;
  }
  TPCLBytes& be16(uint16 v) {
    u8(static_cast<uint8>(v >> 8));
    return u8(static_cast<uint8>(v & 0xFF));
  }
  TPCLBytes& bytes(const void* p, long n) {
    FJ_ASSERT(n >= 0 && fLength + n <= fCapacity);
    if (n > 0) std::memcpy(fBuf + fLength, p, static_cast<size_t>(n));
    fLength += n;
    return *this;
  }
  TPCLBytes& text(const char* s) { return bytes(s, static_cast<long>(std::strlen(s))); }
  TPCLBytes& decimal(long v) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", v);
    return text(digits);
  }

  const unsigned char* data() const { return fBuf; }
  const char* chars() const { return reinterpret_cast<const char*>(fBuf); }
  long length() const { return fLength; }

 private:
  unsigned char* fBuf;
  long fCapacity;
  long fLength = 0;
};

// Big-endian 16-bit value as two bytes; used by the queue's sendInt16.
inline void PCLPutBE16(uint16 v, unsigned char out[2]) { TPCLBytes(out, 2).be16(v); }
