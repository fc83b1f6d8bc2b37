// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two resources: ('CSTR', 5) = "Hi\0" and ('cat2', 3) = "abc".
std::vector<uint8> sampleBlob() {
  return {
      'F', 'J', 'R', 'S', 1,   0,   0, 0, 2,  0, 0, 0, 0, 0, 0, 0,  // magic, version, count, 0
      'R', 'T', 'S', 'C', 5,   0,   0, 0, 48, 0, 0, 0, 3, 0, 0, 0,  // 'CSTR' 5 at 48, 3 bytes
      '2', 't', 'a', 'c', 3,   0,   0, 0, 51, 0, 0, 0, 3, 0, 0, 0,  // 'cat2' 3 at 51, 3 bytes
      'H', 'i', 0,   'a', 'b', 'c',
  };
}

TEST(BResources, ReadsABlob) {
  const std::vector<uint8> blob = sampleBlob();
  BResources res;
  EXPECT_EQ(res.InitCheck(), B_NO_INIT);
  ASSERT_EQ(res.SetToBlob(blob.data(), blob.size()), B_OK);
  EXPECT_EQ(res.CountResources(), 2);
  size_t size = 0;
  const char* text = static_cast<const char*>(res.LoadResource(B_STRING_TYPE, 5, &size));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(text, "Hi");
  EXPECT_EQ(0, memcmp(res.LoadResource(FourCC("cat2"), 3, &size), "abc", 3));
  EXPECT_FALSE(res.HasResource(FourCC("cat2"), 5));
  EXPECT_EQ(res.LoadResource(B_STRING_TYPE, 3, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // Listed in type order: 'CSTR' < 'cat2'.
  type_code type;
  int32 id;
  size_t length;
  ASSERT_TRUE(res.GetResourceInfo(0, &type, &id, nullptr, &length));
  EXPECT_EQ(type, B_STRING_TYPE);
  ASSERT_TRUE(res.GetResourceInfo(1, &type, &id, nullptr, &length));
  EXPECT_EQ(type, FourCC("cat2"));
  EXPECT_EQ(id, 3);
  EXPECT_EQ(length, 3u);
  EXPECT_FALSE(res.GetResourceInfo(2, &type, &id, nullptr, &length));
  EXPECT_FALSE(res.GetResourceInfo(-1, &type, &id, nullptr, &length));
}

TEST(BResources, RefusesDamagedBlobs) {
  struct Damage {
    const char* what;
    size_t at;
    std::vector<uint8> bytes;
    size_t keep;
  } damages[] = {
      {"bad magic", 0, {'X'}, 0},
      {"unknown version", 4, {2}, 0},
      {"more entries than fit", 8, {3}, 0},
      {"huge count", 8, {0xff, 0xff, 0xff, 0xff}, 0},
      {"offset past the end", 16 + 8, {60}, 0},
      {"size past the end", 32 + 12, {4}, 0},
      {"offset + size wraps", 32 + 8, {0xff, 0xff, 0xff, 0xff}, 0},
      {"duplicate", 32, {'R', 'T', 'S', 'C', 5}, 0},
      {"cut in the data", 0, {}, 50},
      {"cut in the entries", 0, {}, 30},
      {"cut in the header", 0, {}, 10},
      {"nothing", 0, {}, 0xffff},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8> blob = sampleBlob();
    for (size_t i = 0; i < d.bytes.size(); i++) blob[d.at + i] = d.bytes[i];
    if (d.keep == 0xffff) blob.clear();
    else if (d.keep) blob.resize(d.keep);
    // A copy of exactly the damaged bytes, so any overread shows under ASan.
    std::vector<uint8> exact(blob);
    BResources res;
    EXPECT_EQ(res.SetToBlob(exact.empty() ? nullptr : exact.data(), exact.size()), B_BAD_DATA);
    EXPECT_EQ(res.CountResources(), 0);
    EXPECT_FALSE(res.HasResource(B_STRING_TYPE, 5));
  }
}

TEST(BResources, FilesWithoutResources) {
  const std::string dir = testing::TempDir();
  BResources missing((dir + "no-such-file").c_str());
  EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
  BResources folder(dir.c_str());
  EXPECT_NE(folder.InitCheck(), B_OK);
  const std::string bare = dir + "bare.rsrc";
  const std::vector<uint8> blob = sampleBlob();
  {
    std::ofstream out(bare, std::ios::binary);
    out.write(reinterpret_cast<const char*>(blob.data()), long(blob.size()));
  }
  BResources fromFile(bare.c_str());
  ASSERT_EQ(fromFile.InitCheck(), B_OK);
  EXPECT_TRUE(fromFile.HasResource(FourCC("cat2"), 3));
  // An ELF file without the section: this test program itself.
  BResources plain("/proc/self/exe");
  EXPECT_EQ(plain.InitCheck(), B_NAME_NOT_FOUND);
}

}  // namespace
