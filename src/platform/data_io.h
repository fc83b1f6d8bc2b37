// SPDX-License-Identifier: GPL-2.0-or-later
// Byte streams of the platform stand-in: BDataIO (sequential), BPositionIO
// (seekable), BMemoryIO (a fixed caller buffer) and BMallocIO (a growing
// heap buffer).
#pragma once

#include <vector>

#include "platform/support_defs.h"

class BDataIO {
 public:
  virtual ~BDataIO();
  // Both return the bytes moved (possibly fewer than asked) or a negative
  // status; a stream that cannot do one of them returns B_NOT_SUPPORTED.
  virtual ssize_t Read(void* buffer, size_t size);
  virtual ssize_t Write(const void* buffer, size_t size);
  virtual status_t Flush();

  // Loop until everything moved. A read that meets the end of the stream
  // gives B_BAD_DATA, a write that stalls B_IO_ERROR, a failing call its
  // own status; *moved (if given) receives the bytes moved.
  status_t ReadExactly(void* buffer, size_t size, size_t* moved = nullptr);
  status_t WriteExactly(const void* buffer, size_t size, size_t* moved = nullptr);
};

class BPositionIO : public BDataIO {
 public:
  ssize_t Read(void* buffer, size_t size) override;
  ssize_t Write(const void* buffer, size_t size) override;

  virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
  virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;
  // seekMode is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or
  // a negative status.
  virtual off_t Seek(off_t position, uint32 seekMode) = 0;
  virtual off_t Position() const = 0;
  virtual status_t SetSize(off_t size);
  virtual status_t GetSize(off_t* size) const;
};

// A stream over memory the caller owns; it never grows.
class BMemoryIO : public BPositionIO {
 public:
  BMemoryIO(void* data, size_t length);
  BMemoryIO(const void* data, size_t length);  // read-only
  ~BMemoryIO() override;

  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  off_t Seek(off_t position, uint32 seekMode) override;
  off_t Position() const override;
  // Can shrink, or grow up to the buffer's capacity.
  status_t SetSize(off_t size) override;
  status_t GetSize(off_t* size) const override;

 private:
  bool fReadOnly;
  char* fBuffer;
  size_t fLength;      // logical size
  size_t fBufferSize;  // capacity
  size_t fPosition;
};

// A stream that owns a growing heap buffer.
class BMallocIO : public BPositionIO {
 public:
  BMallocIO();
  ~BMallocIO() override;

  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  off_t Seek(off_t position, uint32 seekMode) override;
  off_t Position() const override;
  status_t SetSize(off_t size) override;
  status_t GetSize(off_t* size) const override;

  void SetBlockSize(size_t blockSize);
  const void* Buffer() const;
  size_t BufferLength() const;

 private:
  std::vector<char> fData;
  size_t fPosition = 0;
  size_t fBlockSize = 256;
};
