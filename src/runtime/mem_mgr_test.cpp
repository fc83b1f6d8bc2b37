// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/mem_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "runtime/memory_block_manager.h"

namespace {

// Checks the memory manager and its chunks: block layout, tags and serials, refused requests,
// unknown pointers, damaged zones and blocks left behind. The fixture swaps in a recording alert
// presenter, so that what a manager reports when it is destroyed can be counted instead of shown.
// Managers are locals of the test bodies, and the test that inspects leak reports closes an inner
// scope first. The serial counter is shared by the whole process, so tests compare serials with
// one another and leave the absolute value to a death test.
const uint8 kLowZone[8] = {0x08, 0x19, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F};
const uint8 kHighZone[8] = {0x7F, 0x6E, 0x5D, 0x4C, 0x3B, 0x2A, 0x19, 0x08};

class MemMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { fPrevious = set_alert_presenter(&fAlerts); }
  void TearDown() override { set_alert_presenter(fPrevious); }

  // Gives null for a pointer the manager does not know. LocateChunk sets both locals before it
  // searches, so they need no initial value.
  MemChunk* chunkOf(MemMgr& mgr, void* p) {
    long index;
    bool found;
    mgr.LocateChunk(p, &index, &found);
    return found ? mgr.GetChunk(index) : nullptr;
  }
  // The serial number at the end of a default-flag tag.
  long serialOf(MemChunk* c) {
    // Works for an empty Tag argument: "same.cpp: 9. Tag: 7" yields 7. With Tag "rows" the last
    // word would be "rows7", and stol would throw.
    std::string tag = c->GetTagField();
    return std::stol(tag.substr(tag.rfind(' ') + 1));
  }

  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
};

TEST_F(MemMgrTest, ChunkLayoutWithZonesAndSerial) {
  MemMgr mgr(8);
  uint8* p = static_cast<uint8*>(mgr.AllocBlock(10, "band_renderer.cpp", 42, "", 1, 24));
  ASSERT_NE(p, nullptr);
  MemChunk* c = chunkOf(mgr, p);
  ASSERT_NE(c, nullptr);
  const std::string tag = c->GetTagField();
  const std::string prefix = "band_renderer.cpp: 42. Tag: ";
  ASSERT_EQ(tag.substr(0, prefix.size()), prefix);
  EXPECT_EQ(tag, prefix + std::to_string(serialOf(c)));
  EXPECT_EQ(c->GetTagSize(), short(tag.size() + 1));
  EXPECT_EQ(c->GetStatus(), 1);
  EXPECT_EQ(c->GetPtr(eChunkStart), c->GetPtr(eChunkTag));
  EXPECT_EQ(c->START_OF_TAG(), c->GetPtr(eChunkStart));

  uint8* raw = static_cast<uint8*>(c->GetPtr(eChunkStart));
  uint8* low = static_cast<uint8*>(c->GetPtr(eChunkLowZone));
  uint8* high = static_cast<uint8*>(c->GetPtr(eChunkHighZone));
  EXPECT_EQ(c->GetPtr(eChunkData), p);
  // The gap may exceed the tag, because padding goes between the tag's final zero and the low
  // zone.
  EXPECT_GE(low - raw, long(tag.size() + 1));
  EXPECT_EQ(p, low + 8);
  EXPECT_EQ(high, p + 10);
  EXPECT_EQ(0, memcmp(low, kLowZone, 8));
  EXPECT_EQ(0, memcmp(high, kHighZone, 8));
  // The tag is 28 characters plus the serial and a zero byte, which pads to 40 for serials of up
  // to 11 digits, so the total is 40 + 8 + 10 + 8 = 66.
  EXPECT_EQ(c->GetSize(), static_cast<unsigned long>((low - raw) + 8 + 10 + 8));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % MemChunk::kDataAlign, 0u);
  mgr.FreeBlock(p);
  EXPECT_EQ(mgr.CountChunks(), 0);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

TEST_F(MemMgrTest, FlagsShapeTheRawBlock) {
  const long page = sysconf(_SC_PAGESIZE);
  struct Case {
    unsigned long size, count, flags;
    bool zones, cleared;
    long rawAlign;
  } cases[] = {
      {100, 1, kOverRunZones | kSerialTag, true, false, 16},
      {100, 1, kClearBlock | kSerialTag, false, true, 16},
      {50, 2, kClearBlock | kOverRunZones | kSerialTag, true, true, 16},
      {3, 64, kMemAlign | kSerialTag, false, false, 64},
      {3, 64, kMemAlign | kPageAlign | kSerialTag | kClearBlock, false, true, page},
      {1000, 1, kPageAlign | kOverRunZones | kSerialTag, true, false, page},
  };
  MemMgr mgr(8);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    uint8* p = static_cast<uint8*>(mgr.AllocBlock(k.size, "f.cpp", 1, "", k.count, k.flags));
    ASSERT_NE(p, nullptr);
    MemChunk* c = chunkOf(mgr, p);
    uint8* raw = static_cast<uint8*>(c->GetPtr(eChunkStart));
    const size_t bytes = k.size * k.count;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(raw) % uintptr_t(k.rawAlign), 0u);
    EXPECT_EQ(c->GetPtr(eChunkHighZone), p + bytes);
    EXPECT_EQ(c->GetPtr(eChunkLowZone), k.zones ? p - 8 : p);
    // p - raw already contains the low zone, so just the high zone is added.
    EXPECT_EQ(c->GetSize(), static_cast<unsigned long>((p - raw) + bytes + (k.zones ? 8 : 0)));
    if (k.zones) { EXPECT_EQ(0, memcmp(p + bytes, kHighZone, 8)); }
    // Has to come before the fill below, which overwrites the area.
    if (k.cleared) { EXPECT_EQ(std::vector<uint8>(p, p + bytes), std::vector<uint8>(bytes, 0)); }
    memset(p, 0xA5, bytes);
    mgr.FreeBlock(p);
  }
  EXPECT_TRUE(mgr.NoChunksAllocated());
}

TEST_F(MemMgrTest, EmptyAreaStillHoldsTagAndZones) {
  MemMgr mgr(8);
  uint8* p = static_cast<uint8*>(mgr.AllocBlock(0, "zero.cpp", 5));
  ASSERT_NE(p, nullptr);
  MemChunk* c = chunkOf(mgr, p);
  // With no data the high zone begins at the caller's pointer, so the pointer is not null but has
  // no byte the caller may write.
  EXPECT_EQ(c->GetPtr(eChunkHighZone), p);
  EXPECT_EQ(0, memcmp(p - 8, kLowZone, 8));
  EXPECT_EQ(0, memcmp(p, kHighZone, 8));
  EXPECT_EQ(c->GetSize(), static_cast<unsigned long>(p - static_cast<uint8*>(c->GetPtr(eChunkStart))) + 8);
  mgr.FreeBlock(p);
}

TEST_F(MemMgrTest, SerialsAreProcessWideAndKeepCounting) {
  long first, second, third;
  {
    MemMgr a(8);
    void* p = a.AllocBlock(4, "same.cpp", 9);
    // Same file, line and empty tag: the serial alone keeps the two texts apart; without it the
    // second call would return null.
    void* q = a.AllocBlock(4, "same.cpp", 9);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    first = serialOf(chunkOf(a, p));
    second = serialOf(chunkOf(a, q));
    a.FreeBlock(p);
    a.FreeBlock(q);
  }
  MemMgr b(8);
  void* r = b.AllocBlock(4, "same.cpp", 9);
  third = serialOf(chunkOf(b, r));
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, second + 1);
  b.FreeBlock(r);
}

// Run in a fresh process: the first serial of a process is 0.
TEST(MemMgrDeathTest, FirstSerialOfTheProcessIsZero) {
  // The threadsafe style runs the test program anew for the child. A plain fork would inherit the
  // serials already used by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MemMgr mgr(8);
        void* p = mgr.AllocBlock(1, "first.cpp", 1);
        const bool zero = p && std::string(mgr.GetChunk(0L)->GetTagField()) == "first.cpp: 1. Tag: 0";
        mgr.FreeBlock(p);
        exit(zero ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MemMgrTest, DuplicateTagWithoutSerialFails) {
  MemMgr mgr(8);
  void* p = mgr.AllocBlock(8, "dup.cpp", 3, "rows", 1, kOverRunZones);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(chunkOf(mgr, p)->GetTagField(), "dup.cpp: 3. Tag: rows");
  testing::internal::CaptureStderr();
  EXPECT_EQ(mgr.AllocBlock(8, "dup.cpp", 3, "rows", 1, kOverRunZones), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("chunk already exists"), std::string::npos);
  EXPECT_EQ(mgr.CountChunks(), 1);
  // Another line is another tag.
  void* q = mgr.AllocBlock(8, "dup.cpp", 4, "rows", 1, kOverRunZones);
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(mgr.GetChunk("dup.cpp: 4. Tag: rows"), chunkOf(mgr, q));
  EXPECT_EQ(mgr.GetChunk("dup.cpp: 5. Tag: rows"), nullptr);
  mgr.FreeBlock(p);
  // Once freed, the tag may be used again.
  void* r = mgr.AllocBlock(8, "dup.cpp", 3, "rows", 1, kOverRunZones);
  EXPECT_NE(r, nullptr);
  mgr.FreeBlock(q);
  mgr.FreeBlock(r);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

TEST_F(MemMgrTest, UnobtainableBlocksReturnNull) {
  // Refusals happen at different points: the size check catches the first three, the alignment
  // check the last two. All five reach the caller as null.
  struct Case {
    unsigned long size, count, flags;
  } cases[] = {
      {ULONG_MAX, 1, 24},
      {1ul << 20, 1ul << 20, 24},       // 2^40 bytes: beyond the 32-bit size
      {0xFFFFFFF0ul, 1, 24},            // wraps once tag and zones are added
      {16, 3, kMemAlign | kSerialTag},  // alignment must be a power of two
      {16, 0, kMemAlign | kSerialTag},
  };
  MemMgr mgr(8);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    EXPECT_EQ(mgr.AllocBlock(k.size, "big.cpp", 1, "", k.count, k.flags), nullptr);
  }
  EXPECT_EQ(mgr.CountChunks(), 0);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

TEST_F(MemMgrTest, FreeingUnknownPointersChangesNothing) {
  MemMgr mgr(8);
  MemMgr other(8);
  char* live = static_cast<char*>(mgr.AllocBlock(16, "a.cpp", 1));
  char* freed = static_cast<char*>(mgr.AllocBlock(16, "a.cpp", 2));
  void* foreign = other.AllocBlock(16, "b.cpp", 1);
  // Freed only after foreign exists, so foreign cannot have received the same address.
  mgr.FreeBlock(freed);
  int onStack = 0;
  // Addresses are compared and not followed, which is why a freed one can be passed. live + 1 and
  // live - 8 lie within a registered block but are not its data address.
  void* unknown[] = {nullptr, freed, foreign, &onStack, live + 1, live - 8};
  for (void* p : unknown) {
    mgr.FreeBlock(p);
    mgr.CheckOverRunZones(p);
    EXPECT_EQ(mgr.CountChunks(), 1);
  }
  long index = 7;
  bool found = true;
  mgr.LocateChunk(foreign, &index, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(other.CountChunks(), 1);
  mgr.FreeBlock(live);
  other.FreeBlock(foreign);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

TEST_F(MemMgrTest, OverrunIsDetectedByTheChunkButAbsorbedByTheManager) {
  MemMgr mgr(8);
  char* p = static_cast<char*>(mgr.AllocBlock(12, "over.cpp", 1));
  MemChunk* c = chunkOf(mgr, p);
  EXPECT_NO_THROW(c->CheckOverRunZones());
  // Changes the first high zone byte from 0x7F to 0; the write stays inside the raw block.
  p[12] = 0;  // one past the caller's area
  try {
    c->CheckOverRunZones();
    ADD_FAILURE() << "no exception";
  } catch (const MMException& e) {
    EXPECT_EQ(e.fErr, 8);
    EXPECT_STREQ(e.fText, "not implemented: Err=8 ");
  }
  // The damage is still there, yet neither call lets an exception out; FreeBlock releases the
  // block without looking at the zones.
  mgr.CheckOverRunZones(p);
  mgr.FreeBlock(p);
  EXPECT_EQ(mgr.CountChunks(), 0);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

TEST_F(MemMgrTest, LiveBlocksAreReportedInOrderAndReleased) {
  std::vector<std::string> tags;
  {
    MemMgr mgr(8);
    // Line numbers out of order tell allocation order apart from sorted order in the reports.
    for (int line : {30, 10, 20}) {
      void* p = mgr.AllocBlock(64, "leak.cpp", line);
      ASSERT_NE(p, nullptr);
      // Copied into a string, since the tag's memory goes away with the manager.
      tags.push_back(chunkOf(mgr, p)->GetTagField());
    }
    EXPECT_FALSE(mgr.NoChunksAllocated());
    EXPECT_EQ(mgr.GetStatus() & 1u, 1u);
  }
  // The blocks are released by the destructor: LeakSanitizer would
  // report them otherwise.
  const auto records = fAlerts.Records();
  ASSERT_EQ(records.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    const BAlertRequest& r = records[i].request;
    EXPECT_FALSE(records[i].async);
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.text, "Block not freed:  " + tags[i]);
    EXPECT_EQ(r.buttons, (std::vector<std::string>{"OK", "Cancel", "Continue"}));
    EXPECT_EQ(r.type, B_WARNING_ALERT);
  }
}

TEST_F(MemMgrTest, StatusAndChunkQueries) {
  MemMgr mgr(8);
  EXPECT_TRUE(mgr.NoChunksAllocated());
  mgr.SetStatus(6);
  EXPECT_EQ(mgr.GetStatus(), 6u);
  void* p = mgr.AllocBlock(1, "q.cpp", 1);
  EXPECT_FALSE(mgr.NoChunksAllocated());
  // Bits 1 and 2 came from SetStatus(6); the NoChunksAllocated call added bit 0, giving 7.
  EXPECT_EQ(mgr.GetStatus(), 7u);
  // The L suffix selects the index overload; a plain 0 could also mean a null tag pointer.
  EXPECT_EQ(mgr.GetChunk(0L), chunkOf(mgr, p));
  EXPECT_EQ(mgr.GetChunk(1L), nullptr);
  EXPECT_EQ(mgr.GetChunk(-1L), nullptr);
  mgr.FreeBlock(p);
  EXPECT_TRUE(mgr.NoChunksAllocated());
  EXPECT_EQ(mgr.GetStatus(), 6u);
}

TEST_F(MemMgrTest, LongFileNamesKeepLineAndSerial) {
  MemMgr mgr(8);
  // 312 characters, more than a whole tag may hold, so the start of the path is dropped.
  const std::string file = "/" + std::string(300, 'd') + "/raster.cpp";
  void* p = mgr.AllocBlock(4, file.c_str(), 77);
  void* q = mgr.AllocBlock(4, file.c_str(), 77);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  const std::string tag = chunkOf(mgr, p)->GetTagField();
  EXPECT_EQ(tag.size(), 255u);
  const std::string tail = "/raster.cpp: 77. Tag: " + std::to_string(serialOf(chunkOf(mgr, p)));
  EXPECT_EQ(tag.substr(tag.size() - tail.size()), tail);
  mgr.FreeBlock(p);
  mgr.FreeBlock(q);
  // An over-long tag is cut at 255 characters.
  const std::string tagText(400, 't');
  void* r = mgr.AllocBlock(4, "x.cpp", 1, tagText.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(strlen(chunkOf(mgr, r)->GetTagField()), 255u);
  mgr.FreeBlock(r);
}

TEST_F(MemMgrTest, ChunkFaultsRaiseTheirErrors) {
  MemChunk chunk(4, 1, kOverRunZones, "t");
  try {
    chunk.GetPtr(ChunkPtrType(5));
    ADD_FAILURE() << "no exception";
  } catch (const MMException& e) { EXPECT_EQ(e.fErr, 6); }
  MemChunk* loose = new MemChunk(4, 1, 0, "u");
  // Leaves the object alive without memory, the state in which both a second DeAlloc and the
  // destructor throw.
  loose->DeAlloc();
  try {
    loose->DeAlloc();
    ADD_FAILURE() << "no exception";
  } catch (const MMException& e) {
    EXPECT_EQ(e.fErr, 1);
    EXPECT_STREQ(e.fText, "not implemented: Err=1 fPtr");
  }
  try {
    // The delete expression gives the object's storage back even though the destructor throws, so
    // nothing leaks.
    delete loose;
    ADD_FAILURE() << "no exception";
  } catch (const MMException& e) { EXPECT_EQ(e.fErr, 5); }
  MMException longText(11, std::string(300, 'x').c_str());
  EXPECT_EQ(strlen(longText.fText), 127u);
}

TEST_F(MemMgrTest, ConcurrentAllocationsAndReleases) {
  MemMgr mgr(8);
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&mgr, t] {
      std::vector<uint8*> mine;
      for (int i = 0; i < 400; i++) {
        uint8* p = static_cast<uint8*>(mgr.AllocBlock(32, "thread.cpp", t));
        ASSERT_NE(p, nullptr);
        memset(p, t, 32);
        mine.push_back(p);
        // Releases the oldest block after every third allocation, 133 times in 400 rounds, so
        // frees mix with allocations and 267 blocks per thread remain for the loop below.
        if (i % 3 == 2) {
          mgr.FreeBlock(mine.front());
          mine.erase(mine.begin());
        }
      }
      for (uint8* p : mine) {
        // The last byte still holds the thread's number unless blocks of two threads overlapped.
        EXPECT_EQ(p[31], uint8(t));
        mgr.FreeBlock(p);
      }
    });
  // Joined first, because NoChunksAllocated takes no lock.
  for (auto& th : threads) th.join();
  EXPECT_TRUE(mgr.NoChunksAllocated());
}

TEST_F(MemMgrTest, MemoryBlockManagerHoldsOneBlock) {
  MemMgr mgr(8);
  MemMgr* saved = gMemMgr;
  // MemoryBlockManager allocates through the global and asserts that it is set.
  gMemMgr = &mgr;
  {
    MemoryBlockManager empty;
    EXPECT_EQ(empty.fPtr, nullptr);
    EXPECT_EQ(empty.fSize, 0);
    MemoryBlockManager held(100);
    ASSERT_NE(held.fPtr, nullptr);
    EXPECT_EQ(held.fSize, 100);
    EXPECT_EQ(mgr.CountChunks(), 1);
    held.Allocate(200);  // the first block is not lost
    EXPECT_EQ(held.fSize, 200);
    EXPECT_EQ(mgr.CountChunks(), 1);
    held.MBFree();
    EXPECT_EQ(held.fPtr, nullptr);
    EXPECT_EQ(held.fSize, 0);
    EXPECT_EQ(mgr.CountChunks(), 0);
    // Left held at the end of the scope: the destructor has to release it, while gMemMgr still
    // points to mgr.
    held.Allocate(8);
  }
  EXPECT_EQ(mgr.CountChunks(), 0);
  gMemMgr = saved;
  EXPECT_EQ(fAlerts.Count(), 0u);
}

}  // namespace
