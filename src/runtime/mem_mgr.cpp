// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/mem_mgr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/alert.h"
#include "platform/kernel.h"

// Hands out raw memory in blocks that carry their own label and optional guard bytes, and keeps a
// list of the live ones. AllocBlock composes a tag, builds a MemChunk and registers it; the caller
// gets an address inside the chunk, which FreeBlock turns back into the chunk through LocateChunk.
// Allocation and release change the list under one lock. Faults travel as MMException from chunk
// to manager, where AllocBlock turns them into a null result. The manager's destructor reports and
// releases what is still listed.
MemMgr* gMemMgr = nullptr;

namespace {

// Process-wide: a new manager goes on counting.
long sTagSerial = 0;
std::mutex sSerialLock;

constexpr uint8 kLowZoneByte0 = 0x08;
constexpr uint8 kZoneStep = 0x11;
constexpr size_t kMaxTag = 255;

// For i from 0 to 7 this gives 0x08, 0x19 and so on up to 0x7F, so the sum stays within a byte.
uint8 lowZoneByte(uint32 i) { return uint8(kLowZoneByte0 + kZoneStep * i); }

}  // namespace

// --- MMException ---

MMException::MMException(int32 err, const char* detail, short site) : fErr(err) {
  // snprintf cuts the text to fit fText and ends it with a zero byte; a null detail becomes an
  // empty string, since %s must not get a null pointer.
  snprintf(fText, sizeof fText, "%s: Err=%d %s", GetIDStr(site), int(err), detail ? detail : "");
}

const char* MMException::GetIDStr(short) const { return "not implemented"; }

// --- MemChunk ---

MemChunk::MemChunk(unsigned long Size, unsigned long Count, unsigned long Flags, const char* tagText) {
  try {
    fFlags = uint32(Flags);
    fStatus = 0;
    const size_t tagLen = strlen(tagText);
    fTagSize = int32(tagLen + 1);
    const uint32 zone = (Flags & kOverRunZones) ? kZoneSize : 0;
    // Rounds tag plus low zone up to 16 and takes the zone off again, so the padding lies before
    // the zone. A 30-byte tag with zones gives 48 - 8 = 40: the zone starts at 40 and the caller's
    // area at 48.
    fTagArea = uint32((fTagSize + zone + kDataAlign - 1) / kDataAlign * kDataAlign - zone);
    // The sizes are 32-bit fields: a request they cannot hold is refused
    // rather than wrapped into a short block.
    const unsigned long long area = (unsigned long long)Size * Count;
    const unsigned long long total = fTagArea + area + 2ull * zone;
    // Size and Count are tested on their own because their product can wrap even in 64 bits; once
    // both fit 32 bits, the total cannot.
    if (Size > UINT32_MAX || Count > UINT32_MAX || total > UINT32_MAX) throw MMException(1, "fPtr");
    fSize = uint32(Size);
    fCount = uint32(Count);
    fTotalSize = uint32(total);

    void* raw = nullptr;
    if (Flags & kPageAlign) {
      if (posix_memalign(&raw, size_t(sysconf(_SC_PAGESIZE)), fTotalSize ? fTotalSize : 1) != 0) raw = nullptr;
    } else if (Flags & kMemAlign) {
      // Count is both the alignment and the element count here. posix_memalign wants a power of
      // two no smaller than a pointer, so 3 is refused and 2 is raised to the pointer size.
      size_t align = Count;
      if (align == 0 || (align & (align - 1)) != 0) throw MMException(1, "fPtr");
      if (align < sizeof(void*)) align = sizeof(void*);
      if (posix_memalign(&raw, align, fTotalSize ? fTotalSize : 1) != 0) raw = nullptr;
    } else {
      raw = malloc(fTotalSize ? fTotalSize : 1);
    }
    if (!raw) throw MMException(1, "fPtr");
    fPtr = raw;

    memset(fPtr, 0, fTagArea);
    memcpy(fPtr, tagText, tagLen + 1);
    fStatus = 1;
    if (Flags & kOverRunZones) InitOverRunZones();
    if (Flags & kClearBlock) memset(GetPtr(eChunkData), 0, size_t(fSize) * fCount);
    // Checked after the clearing, so a clear that ran into a zone would fail the construction.
    if (Flags & kOverRunZones) CheckOverRunZones();
  } catch (const MMException&) {
    // The destructor does not run for an object whose constructor throws, so the raw block is
    // released here. Whichever check failed, the creator sees error 4.
    free(fPtr);
    fPtr = nullptr;
    throw MMException(4, "");
  }
}

MemChunk::~MemChunk() noexcept(false) {  // NOLINT(bugprone-exception-escape): see the header
  if (!fPtr) throw MMException(5, "");
  free(fPtr);
  fPtr = nullptr;
}

void* MemChunk::GetPtr(ChunkPtrType type) {
  char* raw = static_cast<char*>(fPtr);
  const uint32 zone = (fFlags & kOverRunZones) ? kZoneSize : 0;
  // Without zones the low zone address coincides with the data start, and the high zone address is
  // the end of the data.
  switch (type) {
    case eChunkStart:
    case eChunkTag: return raw;
    case eChunkData: return raw + fTagArea + zone;
    case eChunkLowZone: return raw + fTagArea;
    case eChunkHighZone: return raw + fTagArea + zone + size_t(fSize) * fCount;
  }
  throw MMException(6, "");
}

void MemChunk::SetStatus(long bits) { fStatus |= int32(bits); }
long MemChunk::GetStatus() { return fStatus; }
char* MemChunk::GetTagField() { return START_OF_TAG(); }
char* MemChunk::START_OF_TAG() { return static_cast<char*>(fPtr); }
unsigned long MemChunk::GetSize() { return fTotalSize; }
short MemChunk::GetTagSize() { return short(fTagSize); }

void MemChunk::DeAlloc() {
  if (!fPtr) throw MMException(1, "fPtr");
  free(fPtr);
  fPtr = nullptr;
}

void MemChunk::InitOverRunZones() {
  uint8* low = static_cast<uint8*>(GetPtr(eChunkLowZone));
  uint8* high = static_cast<uint8*>(GetPtr(eChunkHighZone));
  for (uint32 i = 0; i < kZoneSize; i++) {
    low[i] = lowZoneByte(i);
    high[i] = lowZoneByte(kZoneSize - 1 - i);
  }
}

void MemChunk::CheckOverRunZones() {
  if (!(fFlags & kOverRunZones)) return;
  const uint8* low = static_cast<const uint8*>(GetPtr(eChunkLowZone));
  const uint8* high = static_cast<const uint8*>(GetPtr(eChunkHighZone));
  for (uint32 i = 0; i < kZoneSize; i++)
    if (low[i] != lowZoneByte(i)) throw MMException(8, "");
  for (uint32 i = 0; i < kZoneSize; i++)
    if (high[i] != lowZoneByte(kZoneSize - 1 - i)) throw MMException(8, "");
}

// --- MemMgr ---

MemMgr::MemMgr(unsigned long arg) : fArg(arg) {
  fList.reserve(20);
  // Without the semaphore the manager still excludes through its own mutex.
  fAlloc_Free_Sem = create_sem(1, "fAlloc_Free_Sem");
}

MemMgr::~MemMgr() {
  char text[kMaxTag + 32];
  // The tags live inside the blocks, so reporting has to come before the release below. The
  // longest line is 18 + 255 characters, which fits the buffer.
  for (MemChunk* chunk : fList) {
    snprintf(text, sizeof text, "Block not freed:  %s", chunk->GetTagField());
    Msg(text);
  }
  // Reported blocks are released: a long-running print server would
  // otherwise lose them on every call.
  for (MemChunk* chunk : fList) {
    try {
      delete chunk;
    } catch (const MMException&) {}
  }
  fList.clear();
  if (fAlloc_Free_Sem >= 0) delete_sem(fAlloc_Free_Sem);
}

void MemMgr::lock() {
  if (fAlloc_Free_Sem < 0) {
    fFallbackLock.lock();
    return;
  }
  // An interrupted wait returns without the semaphore, so it is repeated. The count is 1, so a
  // thread that already holds the lock would wait for itself.
  while (acquire_sem(fAlloc_Free_Sem) == B_INTERRUPTED) {}
}

void MemMgr::unlock() {
  if (fAlloc_Free_Sem >= 0) release_sem(fAlloc_Free_Sem);
  else fFallbackLock.unlock();
}

void* MemMgr::AllocBlock(unsigned long Size, const char* File, long Line, const char* Tag, unsigned long Count,
                         unsigned long Flags) {
  if (!File) File = "";
  if (!Tag) Tag = "";
  lock();
  void* result = nullptr;
  MemChunk* chunk = nullptr;
  try {
    // Compose "<File>: <Line>. Tag: <Tag>[<serial>]" in at most 255
    // characters. A long path keeps its tail, so the line and the serial
    // number (which make the text unique) are never cut off.
    char suffix[kMaxTag + 64];
    snprintf(suffix, sizeof suffix, ": %ld. Tag: %s", Line, Tag);
    const size_t n = strlen(suffix);
    if (Flags & kSerialTag) {
      long serial;
      {
        std::lock_guard<std::mutex> g(sSerialLock);
        serial = sTagSerial++;
      }
      snprintf(suffix + n, sizeof suffix - n, "%ld", serial);
    }
    char tag[kMaxTag + 1];
    const size_t suffixLen = strnlen(suffix, kMaxTag);
    const size_t fileLen = strlen(File);
    // With a 312-character path and a 12-character suffix, 243 characters remain for the path and
    // its first 69 are skipped.
    const size_t fileRoom = kMaxTag - suffixLen;
    const char* fileTail = fileLen > fileRoom ? File + (fileLen - fileRoom) : File;
    snprintf(tag, sizeof tag, "%s%.*s", fileTail, int(suffixLen), suffix);

    for (MemChunk* c : fList)
      if (strcmp(c->GetTagField(), tag) == 0) {
        fprintf(stderr, "chunk already exists\n");
        throw MMException(11, "AllocBlock: chunk already exists");
      }
    chunk = new (std::nothrow) MemChunk(Size, Count, Flags, tag);
    if (!chunk) throw MMException(1, "aChunk");
    if (chunk->GetStatus() & 1) {
      fList.push_back(chunk);
      result = chunk->GetPtr(eChunkData);
    } else {
      delete chunk;
    }
  } catch (const MMException&) { result = nullptr; } catch (const std::bad_alloc&) {
    // The list could not grow; the chunk is not registered.
    try {
      delete chunk;
    } catch (const MMException&) {}
    result = nullptr;
  }
  unlock();
  return result;
}

void MemMgr::FreeBlock(void* p) {
  lock();
  long index = -1;
  bool found = false;
  LocateChunk(p, &index, &found);
  if (found) {
    MemChunk* chunk = fList[size_t(index)];
    // Taken off the list first, so the list keeps no dead pointer even if the destructor throws.
    fList.erase(fList.begin() + index);
    try {
      delete chunk;
    } catch (const MMException&) {}
  }
  unlock();
}

void MemMgr::CheckOverRunZones(void* p) {
  long index = -1;
  bool found = false;
  LocateChunk(p, &index, &found);
  if (!found) return;
  // Damage found here ends in the empty handler; the caller gets no sign of it.
  try {
    fList[size_t(index)]->CheckOverRunZones();
  } catch (const MMException&) {}
}

void MemMgr::SetStatus(unsigned long bits) { fStatus |= uint32(bits); }
unsigned long MemMgr::GetStatus() { return fStatus; }

// Asking also updates bit 0 of the status: set while chunks are listed, cleared when none are.
bool MemMgr::NoChunksAllocated() {
  if (fList.empty()) {
    fStatus &= ~1u;
    return true;
  }
  fStatus |= 1u;
  return false;
}

void MemMgr::Msg(const char* text) {
  BAlert* alert = new (std::nothrow) BAlert("", text, "OK", "Cancel", "Continue", B_WIDTH_AS_USUAL, B_WARNING_ALERT);
  if (!alert) return;
  alert->Go();
}

MemChunk* MemMgr::GetChunk(long index) {
  if (index < 0 || size_t(index) >= fList.size()) return nullptr;
  return fList[size_t(index)];
}

MemChunk* MemMgr::GetChunk(const char* tagText) {
  if (!tagText) return nullptr;
  for (MemChunk* c : fList)
    if (strcmp(c->GetTagField(), tagText) == 0) return c;
  return nullptr;
}

// Takes no lock, so that FreeBlock can call it while holding one. Only the exact address
// AllocBlock returned matches; a pointer further inside the area does not.
void MemMgr::LocateChunk(void* p, long* index, bool* found) {
  *found = false;
  *index = -1;
  if (!p) return;
  for (size_t i = 0; i < fList.size(); i++)
    if (fList[i]->GetPtr(eChunkData) == p) {
      *found = true;
      *index = long(i);
      return;
    }
}
