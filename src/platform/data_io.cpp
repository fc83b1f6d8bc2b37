// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/data_io.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

// Implements the byte streams in layers. BDataIO's exact transfers loop over the virtual Read and
// Write, which BPositionIO builds from ReadAt and WriteAt at the current position, moving it on by
// the bytes transferred. The two memory streams supply those calls, one over a caller's fixed
// buffer and the other over a vector that grows. ReadAt and WriteAt leave the position alone, so
// the two styles can be mixed on one stream. The position may lie past the end, where reads return
// 0.
BDataIO::~BDataIO() = default;

ssize_t BDataIO::Read(void*, size_t) { return B_NOT_SUPPORTED; }
ssize_t BDataIO::Write(const void*, size_t) { return B_NOT_SUPPORTED; }
status_t BDataIO::Flush() { return B_OK; }

// Short reads are retried for the remainder, and a return of 0 counts as the end of the stream.
// Asked for 10 bytes and given 4, 3 and then 0, it returns B_BAD_DATA with *moved = 7. A size of 0
// succeeds without calling Read.
status_t BDataIO::ReadExactly(void* buffer, size_t size, size_t* moved) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  status_t status = B_OK;
  while (done < size) {
    ssize_t n = Read(out + done, size - done);
    if (n < 0) {
      status = status_t(n);
      break;
    }
    if (n == 0) {
      status = B_BAD_DATA;
      break;
    }
    done += size_t(n);
  }
  if (moved) *moved = done;
  return status;
}

status_t BDataIO::WriteExactly(const void* buffer, size_t size, size_t* moved) {
  const char* in = static_cast<const char*>(buffer);
  size_t done = 0;
  status_t status = B_OK;
  while (done < size) {
    ssize_t n = Write(in + done, size - done);
    if (n < 0) {
      status = status_t(n);
      break;
    }
    // A write that moves nothing would otherwise make this loop run forever.
    if (n == 0) {
      status = B_IO_ERROR;
      break;
    }
    done += size_t(n);
  }
  if (moved) *moved = done;
  return status;
}

ssize_t BPositionIO::Read(void* buffer, size_t size) {
  off_t pos = Position();
  if (pos < 0) return ssize_t(pos);
  ssize_t n = ReadAt(pos, buffer, size);
  // Only a read that moved bytes advances the position; an error or the end of the stream leaves
  // it where it was.
  if (n > 0) Seek(pos + n, SEEK_SET);
  return n;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size) {
  off_t pos = Position();
  if (pos < 0) return ssize_t(pos);
  ssize_t n = WriteAt(pos, buffer, size);
  if (n > 0) Seek(pos + n, SEEK_SET);
  return n;
}

status_t BPositionIO::SetSize(off_t) { return B_NOT_SUPPORTED; }

// Finds the size by seeking to the end and back, hence the const_cast. The old position is
// restored before the result is checked, so a failed seek is followed by the restore too. The
// stream must not be used by another thread meanwhile.
status_t BPositionIO::GetSize(off_t* size) const {
  if (!size) return B_BAD_VALUE;
  auto* self = const_cast<BPositionIO*>(this);
  off_t pos = self->Position();
  off_t end = self->Seek(0, SEEK_END);
  self->Seek(pos, SEEK_SET);
  if (end < 0) return status_t(end);
  *size = end;
  return B_OK;
}

namespace {
// New position for a seek, or -1 when it would be negative or overflow.
off_t SeekTarget(off_t base, off_t delta) {
  // Tested before adding, because signed overflow is undefined. A negative delta cannot overflow,
  // as the callers pass a base that is not negative.
  if (delta > 0 && base > std::numeric_limits<off_t>::max() - delta) return -1;
  off_t target = base + delta;
  return target < 0 ? -1 : target;
}
}  // namespace

BMemoryIO::BMemoryIO(void* data, size_t length)
    : fReadOnly(false), fBuffer(static_cast<char*>(data)), fLength(length), fBufferSize(length), fPosition(0) {}

// The const is cast away only to share fBuffer with the writable form; fReadOnly makes WriteAt and
// SetSize refuse before they change anything.
BMemoryIO::BMemoryIO(const void* data, size_t length)
    : fReadOnly(true),
      fBuffer(static_cast<char*>(const_cast<void*>(data))),
      fLength(length),
      fBufferSize(length),
      fPosition(0) {}

BMemoryIO::~BMemoryIO() = default;

ssize_t BMemoryIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (position < 0 || !buffer) return B_BAD_VALUE;
  if (size_t(position) >= fLength) return 0;
  size_t n = std::min(size, fLength - size_t(position));
  std::memcpy(buffer, fBuffer + position, n);
  return ssize_t(n);
}

ssize_t BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size) {
  if (fReadOnly) return B_NOT_ALLOWED;
  if (position < 0 || !buffer) return B_BAD_VALUE;
  // The limit is the capacity, not the logical size. In a 10-byte buffer set to size 4, writing 5
  // bytes at 8 stores 2 and raises the size to 10; bytes 4 to 7 keep what the buffer held. At the
  // capacity it returns 0, which WriteExactly reports as B_IO_ERROR.
  if (size_t(position) >= fBufferSize) return 0;
  size_t n = std::min(size, fBufferSize - size_t(position));
  std::memcpy(fBuffer + position, buffer, n);
  fLength = std::max(fLength, size_t(position) + n);
  return ssize_t(n);
}

off_t BMemoryIO::Seek(off_t position, uint32 seekMode) {
  off_t target;
  switch (seekMode) {
    case SEEK_SET: target = position < 0 ? -1 : position; break;
    case SEEK_CUR: target = SeekTarget(off_t(fPosition), position); break;
    case SEEK_END: target = SeekTarget(off_t(fLength), position); break;
    default: return B_BAD_VALUE;
  }
  if (target < 0) return B_BAD_VALUE;
  fPosition = size_t(target);
  return target;
}

off_t BMemoryIO::Position() const { return off_t(fPosition); }

status_t BMemoryIO::SetSize(off_t size) {
  if (fReadOnly) return B_NOT_ALLOWED;
  if (size < 0 || size_t(size) > fBufferSize) return B_BAD_VALUE;
  // Only the logical size changes; the bytes and the position stay.
  fLength = size_t(size);
  return B_OK;
}

status_t BMemoryIO::GetSize(off_t* size) const {
  if (!size) return B_BAD_VALUE;
  *size = off_t(fLength);
  return B_OK;
}

BMallocIO::BMallocIO() = default;
BMallocIO::~BMallocIO() = default;

ssize_t BMallocIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (position < 0 || !buffer) return B_BAD_VALUE;
  if (size_t(position) >= fData.size()) return 0;
  size_t n = std::min(size, fData.size() - size_t(position));
  std::memcpy(buffer, fData.data() + position, n);
  return ssize_t(n);
}

ssize_t BMallocIO::WriteAt(off_t position, const void* buffer, size_t size) {
  if (position < 0 || (!buffer && size)) return B_BAD_VALUE;
  if (size == 0) return 0;
  // Keeps position + size from wrapping round to a small end, which would skip the growth and copy
  // outside the buffer.
  if (size_t(position) > SIZE_MAX - size) return B_BAD_VALUE;
  size_t end = size_t(position) + size;
  if (end > fData.size()) {
    if (end > fData.capacity()) {
      size_t cap = (end + fBlockSize - 1) / fBlockSize * fBlockSize;
      // Takes the larger of the block-rounded end and twice the capacity, so many small writes do
      // not reallocate each time. With blocks of 256 and a capacity of 512, an end of 600 rounds
      // to 768, but 1024 is reserved.
      fData.reserve(std::max(cap, fData.capacity() * 2));
    }
    // Writing past the end fills the gap with zeros.
    fData.resize(end);
  }
  std::memcpy(fData.data() + position, buffer, size);
  return ssize_t(size);
}

off_t BMallocIO::Seek(off_t position, uint32 seekMode) {
  off_t target;
  switch (seekMode) {
    case SEEK_SET: target = position < 0 ? -1 : position; break;
    case SEEK_CUR: target = SeekTarget(off_t(fPosition), position); break;
    case SEEK_END: target = SeekTarget(off_t(fData.size()), position); break;
    default: return B_BAD_VALUE;
  }
  if (target < 0) return B_BAD_VALUE;
  fPosition = size_t(target);
  return target;
}

off_t BMallocIO::Position() const { return off_t(fPosition); }

status_t BMallocIO::SetSize(off_t size) {
  if (size < 0) return B_BAD_VALUE;
  // Growing adds zero bytes; the position is not moved when shrinking.
  fData.resize(size_t(size));
  return B_OK;
}

status_t BMallocIO::GetSize(off_t* size) const {
  if (!size) return B_BAD_VALUE;
  *size = off_t(fData.size());
  return B_OK;
}

// WriteAt divides by the block size, so 0 is stored as 1.
void BMallocIO::SetBlockSize(size_t blockSize) { fBlockSize = blockSize ? blockSize : 1; }
// The pointer holds only until the data grows, since the vector may then move its storage.
const void* BMallocIO::Buffer() const { return fData.data(); }
size_t BMallocIO::BufferLength() const { return fData.size(); }
