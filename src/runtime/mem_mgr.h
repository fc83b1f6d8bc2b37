// SPDX-License-Identifier: GPL-2.0-or-later
// The tagged memory manager: every plain buffer of the driver is a MemChunk
// owned by one MemMgr (gMemMgr), tagged with the caller's file and line and
// fenced by overrun zones, so that blocks still live at the end of an entry
// point can be reported to the user.
#pragma once

#include <mutex>
#include <vector>

#include "platform/support_defs.h"

// Allocation flags (the last argument of AllocBlock).
enum : unsigned long {
  kClearBlock = 0x01,    // zero the caller's area
  kMemAlign = 0x02,      // raw block aligned to the Count argument
  kPageAlign = 0x04,     // raw block page-aligned; wins over kMemAlign
  kOverRunZones = 0x08,  // 8-byte fences before and after the caller's area
  kSerialTag = 0x10,     // append the process-wide serial number to the tag
};

// Where MemChunk::GetPtr points.
enum ChunkPtrType {
  eChunkStart = 0,
  eChunkTag = 1,
  eChunkData = 2,
  eChunkLowZone = 3,
  eChunkHighZone = 4,
};

// Raised inside the manager only; MemMgr never lets one escape.
class MMException {
 public:
  MMException(int32 err, const char* detail, short site = 0);
  const char* GetIDStr(short site) const;

  int32 fErr;
  char fText[128];
};

class MemChunk {
 public:
  MemChunk(unsigned long Size, unsigned long Count, unsigned long Flags, const char* tagText);
  // Throws MMException 5 for a chunk whose memory is already gone: the
  // memory manager reports a double release to its caller that way.
  virtual ~MemChunk() noexcept(false);  // NOLINT(bugprone-exception-escape)

  virtual void* GetPtr(ChunkPtrType type);
  virtual void SetStatus(long bits);
  virtual long GetStatus();
  virtual char* GetTagField();
  virtual unsigned long GetSize();
  virtual short GetTagSize();
  virtual void DeAlloc();
  virtual void InitOverRunZones();
  virtual void CheckOverRunZones();

  char* START_OF_TAG();

  static constexpr uint32 kZoneSize = 8;
  // The caller's area starts at this alignment from the raw block.
  static constexpr uint32 kDataAlign = 16;

  void* fPtr = nullptr;
  uint32 fFlags = 0;
  int32 fStatus = 0;
  int32 fTagSize = 0;
  uint32 fSize = 0;
  uint32 fCount = 0;
  uint32 fTotalSize = 0;
  // Tag text plus padding, so that the caller's area is kDataAlign-aligned.
  uint32 fTagArea = 0;
};

class MemMgr {
 public:
  explicit MemMgr(unsigned long unused);
  virtual ~MemMgr();

  virtual void* AllocBlock(unsigned long Size, const char* File = "", long Line = 0, const char* Tag = "",
                           unsigned long Count = 1, unsigned long Flags = 24);
  virtual void FreeBlock(void* p);
  virtual void CheckOverRunZones(void* p);
  virtual void SetStatus(unsigned long bits);
  virtual unsigned long GetStatus();
  virtual bool NoChunksAllocated();
  virtual void Msg(const char* text);
  virtual MemChunk* GetChunk(long index);
  virtual MemChunk* GetChunk(const char* tagText);

  void LocateChunk(void* p, long* index, bool* found);

  // Number of live chunks (tests and diagnostics; takes no lock).
  long CountChunks() const { return long(fList.size()); }

  sem_id fAlloc_Free_Sem = -1;
  std::vector<MemChunk*> fList;
  uint32 fStatus = 0;
  unsigned long fArg = 0;

 private:
  void lock();
  void unlock();
  std::mutex fFallbackLock;  // used when the semaphore could not be created
};

// The manager of the running entry point; null outside one.
extern MemMgr* gMemMgr;
