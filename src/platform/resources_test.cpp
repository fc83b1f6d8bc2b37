// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two resources: ('CSTR', 5) = "Hi\0" and ('cat2', 3) = "abc".
std::vector<uint8> sampleBlob() {
  // The header and two 16-byte entries put the data at 16 + 2 * 16 = 48, and its 6 bytes end the
  // blob at 54. Type codes are little-endian numbers, so their letters appear reversed.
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
  // Id 5 exists only under the other type, so a lookup that compared ids alone would fail here, as
  // it would for id 3 below.
  EXPECT_FALSE(res.HasResource(FourCC("cat2"), 5));
  EXPECT_EQ(res.LoadResource(B_STRING_TYPE, 3, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // Listed in type order: 'CSTR' < 'cat2'.
  type_code type;
  // Null for the name is allowed: GetResourceInfo fills only the outputs it is given.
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
  // Each case overwrites the sample from offset `at` with `bytes`, then cuts it to `keep` bytes. A
  // keep of 0 leaves the length alone and 0xffff empties the blob. Entries start at 16 and 32, so
  // 16 + 8 is the first one's offset and 32 + 12 the second one's size.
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
  // The limits are missed narrowly where possible: a size of 4 at offset 51 ends at 55 in a
  // 54-byte blob, and a cut at 50 ends inside the first resource, which needs 51. An offset of
  // 0xffffffff plus 3 would wrap to 2 in 32 bits and look valid if the two were added.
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
    // A refused blob must leave no entries behind, not even those that were read before the damage
    // was met.
    EXPECT_EQ(res.CountResources(), 0);
    EXPECT_FALSE(res.HasResource(B_STRING_TYPE, 5));
  }
}

TEST(BResources, FilesWithoutResources) {
  const std::string dir = testing::TempDir();
  BResources missing((dir + "no-such-file").c_str());
  EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
  BResources folder(dir.c_str());
  // Opening a directory for reading can succeed, so it is the regular-file check that turns it
  // away.
  EXPECT_NE(folder.InitCheck(), B_OK);
  const std::string bare = dir + "bare.rsrc";
  const std::vector<uint8> blob = sampleBlob();
  {
    // The inner scope closes the stream, so the bytes are in the file before it is opened for
    // reading.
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

// A little-endian 64-bit ELF file holding `blob` as its resource section at
// `at` (on purpose not at a page boundary), the section's size given as
// `claimedSize`.
std::vector<uint8> elfWithSection(const std::vector<uint8>& blob, size_t at, uint64 claimedSize) {
  // The length is given because the literal starts with a zero byte. Its 11 characters put the
  // resource section's name at offset 11, which that section's header refers to below.
  const std::string names = std::string("\0.shstrtab\0", 11) + BResources::kSectionName + '\0';
  // The names are written at 64, right after the ELF header, and take 25 bytes, so `at` must be at
  // least 89 or the blob would overwrite them.
  std::vector<uint8> file(at + blob.size(), 0);
  // Stores the low `bytes` bytes of v with the lowest first, the order in which le16, le32 and
  // le64 read them.
  auto put = [&](size_t off, uint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i) file[off + size_t(i)] = uint8(v >> (8 * i));
  };
  const uint8 ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
  std::memcpy(file.data(), ident, sizeof ident);
  std::memcpy(file.data() + 64, names.data(), names.size());
  std::memcpy(file.data() + at, blob.data(), blob.size());
  const size_t shoff = file.size();
  // Three headers of 64 bytes follow the blob. The first stays all zero; its name offset 0 gives
  // an empty name, which the search passes over.
  file.resize(shoff + size_t(3 * 64), 0);
  put(0x28, shoff, 8);
  put(0x3a, 64, 2);  // section header size
  put(0x3c, 3, 2);   // sections: none, names, resources
  put(0x3e, 1, 2);   // the names' section
  put(shoff + 64, 1, 4);
  put(shoff + 64 + 4, 3, 4);  // string table
  put(shoff + 64 + 0x18, 64, 8);
  put(shoff + 64 + 0x20, names.size(), 8);
  put(shoff + 128, 11, 4);
  put(shoff + 128 + 4, 1, 4);  // program data
  put(shoff + 128 + 0x18, at, 8);
  // This may be larger than the blob, to make a section that runs past the end of the file.
  put(shoff + 128 + 0x20, claimedSize, 8);
  return file;
}

// The resources of a file are read from its section wherever the section
// starts; a section or a blob that reaches past the file's end is refused.
TEST(BResources, ReadsTheSectionOfAFile) {
  const std::vector<uint8> blob = sampleBlob();
  const std::string path = testing::TempDir() + "resources-section.elf";
  struct TCase {
    const char* what;
    std::vector<uint8> file;
    status_t want;
  };
  // 4096 + 37 makes the loader round down to a page and skip the bytes before the blob, while 8192
  // needs no skip where pages are 4096 bytes. The blob cut by one byte has 53, one less than its
  // last resource needs; the one cut to 20 has no room for a single entry.
  const TCase kCases[] = {
      {"section inside the file", elfWithSection(blob, 4096 + 37, blob.size()), B_OK},
      {"section at the file's start of a page", elfWithSection(blob, 8192, blob.size()), B_OK},
      {"section past the file's end", elfWithSection(blob, 4096 + 37, uint64(blob.size()) + (1u << 20)), B_BAD_DATA},
      {"bare blob cut short", std::vector<uint8>(blob.begin(), blob.end() - 1), B_BAD_DATA},
      {"bare blob cut in its table", std::vector<uint8>(blob.begin(), blob.begin() + 20), B_BAD_DATA},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.what);
    {
      // Each case reuses the path, so the previous content is truncated; a longer leftover could
      // otherwise hide a cut.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.file.data()), long(c.file.size()));
    }
    BResources res(path.c_str());
    ASSERT_EQ(res.InitCheck(), c.want);
    size_t size = 0;
    const void* text = res.LoadResource(B_STRING_TYPE, 5, &size);
    if (c.want != B_OK) {
      // After a failed open, lookups must find nothing rather than point into a released mapping.
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(res.CountResources(), 0);
      continue;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(text), "Hi");
    EXPECT_EQ(0, memcmp(res.LoadResource(FourCC("cat2"), 3, &size), "abc", 3));
    // Set to something else, the object forgets the file.
    ASSERT_EQ(res.SetToBlob(blob.data(), blob.size()), B_OK);
    // The text now comes from the object's own copy, since SetToBlob released the mapping first.
    EXPECT_STREQ(static_cast<const char*>(res.LoadResource(B_STRING_TYPE, 5, &size)), "Hi");
  }
  std::remove(path.c_str());
}

}  // namespace
