// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/resource_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image.h"
#include "platform/resources.h"

// The marker by which the resource code finds this program's own file (the
// build attached resources/ to it).
extern "C" {
// The lookup goes by name, so the symbol needs C linkage, default visibility to be exported, and
// "used" so that the compiler keeps it although nothing here refers to it. The value 0 does not
// matter.
__attribute__((visibility("default"), used)) int32 FerlJet20MagicCookie = 0;
}

namespace {

std::string selfPath() {
  char buf[PATH_MAX];
  // readlink does not end the text with a NUL, so the string is built from the returned length. A
  // failure gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TEST(OwnImage, IsTheFileThatExportsTheCookie) {
  image_info info;
  getImageInfoForOurAddOn(&info);
  // Both sides are made canonical, since the image list may name the file by a relative path or
  // through a link.
  EXPECT_EQ(std::filesystem::canonical(info.name), std::filesystem::canonical(selfPath()));
  EXPECT_STREQ(ourAddOnPath(), info.name);
}

enum Format { ePNG, eBMP24, eBMP8 };

// Checks the stored bytes first and the decoded bitmap second, so a failure shows whether the
// wrong file was packed or the decoding went wrong.
TEST(Pictures, EachDecodesToItsSize) {
  struct Case {
    int32 id;
    Format format;
    int32 width, height;
  } cases[] = {
      {0, eBMP24, 33, 24}, {1, eBMP8, 33, 24}, {2, ePNG, 32, 27}, {3, ePNG, 56, 51},
      {4, eBMP8, 51, 65},  {5, ePNG, 51, 65},  {6, ePNG, 51, 65}, {7, ePNG, 595, 349},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    {
      TResourceMgr res(FourCC("cat2"), k.id);
      const uint8* p = static_cast<const uint8*>(res.getResourcePtr());
      // Must come before the reads below, which reach up to byte 28.
      ASSERT_GT(res.getResourceSize(), 30u);
      if (k.format == ePNG) {
        EXPECT_EQ(0, memcmp(p, "\x89PNG\r\n\x1a\n", 8));
      } else {
        EXPECT_EQ(0, memcmp(p, "BM", 2));
        // Byte 28 of a BMP file is the low byte of its bits per pixel.
        EXPECT_EQ(p[28], k.format == eBMP24 ? 24 : 8);
      }
    }
    BBitmap* bitmap = nullptr;
    loadBitmapFromResource(FourCC("cat2"), k.id, &bitmap);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, float(k.width - 1), float(k.height - 1)));
    EXPECT_TRUE(bitmap->ColorSpace() == B_RGB32 || bitmap->ColorSpace() == B_RGBA32);
    delete bitmap;
  }
}

TEST(Pictures, DecodedPixelsKeepTheirColours) {
  // The flip picture's top left corner is the panel colour the window's
  // texts are drawn on.
  BBitmap* bitmap = nullptr;
  loadBitmapFromResource(FourCC("cat2"), 7, &bitmap);
  ASSERT_NE(bitmap, nullptr);
  const uint8* px = static_cast<const uint8*>(bitmap->Bits());
  // The bytes lie in the order blue, green, red, alpha; a picture without transparency gets alpha
  // 255.
  EXPECT_EQ(px[0], 216);
  EXPECT_EQ(px[1], 216);
  EXPECT_EQ(px[2], 216);
  EXPECT_EQ(px[3], 255);
  delete bitmap;
}

TEST(Pictures, DataThatIsNoPictureGivesNull) {
  // Starts from a pointer that is not null, so the test can tell a null written by the call from
  // one that was there before. It is never followed.
  BBitmap* bitmap = reinterpret_cast<BBitmap*>(1);
  // A string resource serves as the data that is no picture. It has to exist, because TResourceMgr
  // asserts on a missing one.
  loadBitmapFromResource(B_STRING_TYPE, 2, &bitmap);
  EXPECT_EQ(bitmap, nullptr);
}

// Colour tables have the size their format fixes, and the short printer
// requests are exact command bytes. The page streams are generated for this
// driver (equivalents of captured pages), so only their presence is fixed.
TEST(CatalogueSizes, TablesAndStreamsThatArePresent) {
  // Stands in the size column for "any length above 1000 bytes".
  constexpr size_t kPageStream = 0;
  struct Case {
    const char* type;
    int32 id;
    size_t size;
  } cases[] = {
      {"cat0", 0, 19652},       {"cat0", 1, 19652},       {"cat0", 2, 19652},        {"cat0", 3, 19652},
      {"cat0", 4, 19652},       {"cat0", 5, 19652},       {"cat0", 6, 19728},        {"cat0", 7, 19652},
      {"cat1", 0, kPageStream}, {"cat1", 1, kPageStream}, {"cat1", 2, kPageStream},  {"cat1", 3, kPageStream},
      {"cat1", 4, kPageStream}, {"cat1", 5, kPageStream}, {"cat1", 6, 30},           {"cat1", 7, 29},
      {"cat1", 8, 32},          {"cat1", 9, kPageStream}, {"cat1", 10, kPageStream},
  };
  BResources* res = openOurResources();
  ASSERT_NE(res, nullptr);
  for (const Case& k : cases) {
    // Packs the four letters with the first in the highest byte: "cat0" gives 0x63617430. The
    // uint8 casts keep a letter above 127 from spreading its sign bit over the others.
    const type_code type = (uint32(uint8(k.type[0])) << 24) | (uint32(uint8(k.type[1])) << 16) |
                           (uint32(uint8(k.type[2])) << 8) | uint32(uint8(k.type[3]));
    // Asked before TResourceMgr is built, which would assert on a resource that is not there.
    if (!res->HasResource(type, k.id)) continue;  // not generated yet
    SCOPED_TRACE(std::string(k.type) + " " + std::to_string(k.id));
    TResourceMgr one(type, k.id);
    if (k.size == kPageStream) {
      EXPECT_GT(one.getResourceSize(), 1000u);
    } else {
      EXPECT_EQ(one.getResourceSize(), k.size);
    }
  }
  // openOurResources hands the set over to its caller.
  delete res;
}

TEST(CatalogueSizes, ApplicationResources) {
  struct Case {
    const char* type;
    int32 id;
    size_t size;
    const char* text;  // null: binary
  } cases[] = {
      {"ICON", 101, 1024, nullptr},
      {"MICN", 101, 256, nullptr},
      {"APPF", 1, 4, nullptr},
      {"APPV", 1, 340, nullptr},
      {"MIMS", 1, 44, "application/x-vnd.quillmoorsoftware.ferljet"},
      {"MIMS", 2, 35, "application/x-vnd.Be-elfexecutable"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    const type_code type = (uint32(uint8(k.type[0])) << 24) | (uint32(uint8(k.type[1])) << 16) |
                           (uint32(uint8(k.type[2])) << 8) | uint32(uint8(k.type[3]));
    TResourceMgr one(type, k.id);
    // The MIMS sizes include the closing NUL: the 34 characters of id 2 make 35 bytes.
    EXPECT_EQ(one.getResourceSize(), k.size);
    if (k.text) { EXPECT_STREQ(static_cast<const char*>(one.getResourcePtr()), k.text); }
  }
  // Version 2.5.0, final, with its two texts.
  TResourceMgr version(FourCC("APPV"), 1);
  const uint8* v = static_cast<const uint8*>(version.getResourcePtr());
  const uint32 numbers[5] = {2, 5, 0, 5, 0};
  // The five numbers take 20 bytes, so the first text starts at 20. The second starts 64 bytes
  // later, at 84, and has the remaining 256 of the 340.
  EXPECT_EQ(0, memcmp(v, numbers, sizeof numbers));
  EXPECT_STREQ(reinterpret_cast<const char*>(v + 20), "FerlJet Printer Driver");
  // rfind with position 0 tests only the start of the text, so what follows the word may change.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v + 84)).rfind("2.5 Copyright", 0), 0u);
}

// A copy of this program, damaged in one place, must be refused or read
// within bounds: never read past the file.
TEST(DamagedDriverFile, IsRefusedCleanly) {
  std::ifstream in(selfPath(), std::ios::binary);
  const std::vector<char> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(original.size(), 4096u);
  // The undamaged file has to open, or the refusals below would prove nothing about the damage.
  BResources good(selfPath().c_str());
  ASSERT_EQ(good.InitCheck(), B_OK);
  const std::string path = testing::TempDir() + "damaged_driver";

  struct Damage {
    const char* what;
    size_t keep;   // bytes kept (truncation)
    long patchAt;  // offset to overwrite, -1 none
    uint8 patch[8];
  };
  // Offset 0x28 of a 64-bit ELF header holds the file offset of the section header table. Cutting
  // the file at that offset removes the table, and keeping 40 bytes ends the file just before this
  // field.
  const uint64 shoff = *reinterpret_cast<const uint64*>(&original[0x28]);
  const Damage damages[] = {
      {"empty", 0, -1, {}},
      {"header only", 40, -1, {}},
      {"without section headers", size_t(shoff), -1, {}},
      {"last byte missing", original.size() - 1, -1, {}},
      {"section headers past the end", original.size(), 0x28, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0}},
      {"huge section count", original.size(), 0x3c, {0xff, 0xff}},
      {"big-endian", original.size(), 5, {2}},
      {"no ELF", original.size(), 0, {'X'}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // The min keeps the end iterator inside the original whatever length a case asks for.
    std::vector<char> bytes(original.begin(), original.begin() + long(std::min(d.keep, original.size())));
    // A patch is written up to its first zero byte, but at least two bytes of it: {2} at offset 5
    // also sets byte 6 to 0, and the section header patch writes six bytes of 0xff and leaves the
    // last two alone.
    if (d.patchAt >= 0)
      for (size_t i = 0; i < sizeof d.patch && (d.patch[i] || i < 2); i++)
        bytes[size_t(d.patchAt) + i] = char(d.patch[i]);
    {
      // The inner block closes the stream, so all bytes are in the file before the reader opens
      // it.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), long(bytes.size()));
    }
    BResources res(path.c_str());
    EXPECT_NE(res.InitCheck(), B_OK);
    // A set that failed to open must also answer lookups with false.
    EXPECT_FALSE(res.HasResource(B_STRING_TYPE, 0));
  }
  // The resource section's own entries damaged: find the blob and break it.
  const std::string blobMagic = "FJRS";
  // The magic also stands in the reader's own constants: take the place
  // where a whole blob reads.
  auto isBlob = [&](std::vector<char>::const_iterator where) {
    // Offers the reader everything from the magic to the end of the file, so bytes behind the blob
    // must not make it fail.
    BResources probe;
    return probe.SetToBlob(&*where, size_t(original.end() - where)) == B_OK;
  };
  auto at = std::search(original.begin(), original.end(), blobMagic.begin(), blobMagic.end());
  while (at != original.end() && !isBlob(at))
    at = std::search(at + 1, original.end(), blobMagic.begin(), blobMagic.end());
  ASSERT_NE(at, original.end());
  std::vector<char> bytes = original;
  // A blob starts with a 16-byte header, followed by entries of type, id, offset and size, four
  // bytes each. The first entry's offset field is therefore 16 + 8 bytes after the magic.
  const size_t entry0 = size_t(at - original.begin()) + 16;
  for (int i = 0; i < 4; i++) bytes[entry0 + 8 + size_t(i)] = char(0xff);  // offset far past the end
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), long(bytes.size()));
  }
  BResources broken(path.c_str());
  // The ELF structure is intact here, so the exact error is expected: the blob was found and its
  // contents were rejected.
  EXPECT_EQ(broken.InitCheck(), B_BAD_DATA);
  std::filesystem::remove(path);
}

}  // namespace
