// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/data_io.h"
#include "platform/storage.h"

namespace {

using Bytes = std::vector<uint8>;

// what 'okok', "copies" = 2, "paper_rect" = (0, 0, 612, 792), R5 mini form.
const Bytes kExampleMini = {0x31, 0x42, 0x4F, 0x46, 0x70, 0x6B, 0x6F, 0xAF, 0x44, 0x00, 0x00, 0x00, 0x6B, 0x6F,
                            0x6B, 0x6F, 0x01, 0x0F, 0x47, 0x4E, 0x4F, 0x4C, 0x04, 0x06, 0x63, 0x6F, 0x70, 0x69,
                            0x65, 0x73, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x54, 0x43, 0x45, 0x52, 0x10, 0x0A, 0x70,
                            0x61, 0x70, 0x65, 0x72, 0x5F, 0x72, 0x65, 0x63, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x44, 0x00, 0x00, 0x46, 0x44, 0x00};

// The same message without the mini form.
const Bytes kExampleFull = {0x31, 0x42, 0x4F, 0x46, 0x70, 0x6B, 0x6F, 0xB5, 0x4A, 0x00, 0x00, 0x00, 0x6B, 0x6F, 0x6B,
                            0x6F, 0x01, 0x0D, 0x47, 0x4E, 0x4F, 0x4C, 0x04, 0x00, 0x00, 0x00, 0x06, 0x63, 0x6F, 0x70,
                            0x69, 0x65, 0x73, 0x02, 0x00, 0x00, 0x00, 0x0D, 0x54, 0x43, 0x45, 0x52, 0x10, 0x00, 0x00,
                            0x00, 0x0A, 0x70, 0x61, 0x70, 0x65, 0x72, 0x5F, 0x72, 0x65, 0x63, 0x74, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x44, 0x00, 0x00, 0x46, 0x44, 0x00};

// The same message from a big-endian writer, with a wrong checksum.
const Bytes kExampleBigEndian = {0x46, 0x4F, 0x42, 0x31, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x00, 0x44, 0x6F, 0x6B,
                                 0x6F, 0x6B, 0x01, 0x0F, 0x4C, 0x4F, 0x4E, 0x47, 0x04, 0x06, 0x63, 0x6F, 0x70, 0x69,
                                 0x65, 0x73, 0x00, 0x00, 0x00, 0x02, 0x0F, 0x52, 0x45, 0x43, 0x54, 0x10, 0x0A, 0x70,
                                 0x61, 0x70, 0x65, 0x72, 0x5F, 0x72, 0x65, 0x63, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x44, 0x19, 0x00, 0x00, 0x44, 0x46, 0x00, 0x00, 0x00};

// Big-endian writer, more types: int16 "s" = 0x0102, string "n" = "Letter",
// int32 "m" = {1, 2}, double "d" = 1.0, bool "b" = true.
const Bytes kBigEndianTypes = {
    0x46, 0x4F, 0x42, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x54, 0x45, 0x53, 0x54, 0x01, 0x0F, 0x53,
    0x48, 0x52, 0x54, 0x02, 0x01, 0x73, 0x01, 0x02, 0x0B, 0x43, 0x53, 0x54, 0x52, 0x10, 0x01, 0x6E, 0x00, 0x00, 0x00,
    0x07, 0x4C, 0x65, 0x74, 0x74, 0x65, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x4C, 0x4F, 0x4E, 0x47, 0x02,
    0x08, 0x01, 0x6D, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x0F, 0x44, 0x42, 0x4C, 0x45, 0x08, 0x01, 0x64,
    0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x42, 0x4F, 0x4F, 0x4C, 0x01, 0x01, 0x62, 0x01, 0x00};

// The example in the newer native format (154 bytes).
const Bytes kExampleNative = {
    0x48, 0x4D, 0x46, 0x31, 0x6B, 0x6F, 0x6B, 0x6F, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x26, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
    // field 0: "copies"
    0x03, 0x00, 0x07, 0x00, 0x47, 0x4E, 0x4F, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xFF, 0xFF, 0xFF, 0xFF,
    // field 1: "paper_rect"
    0x03, 0x00, 0x0B, 0x00, 0x54, 0x43, 0x45, 0x52, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00,
    0x00, 0xFF, 0xFF, 0xFF, 0xFF,
    // data
    0x63, 0x6F, 0x70, 0x69, 0x65, 0x73, 0x00, 0x02, 0x00, 0x00, 0x00, 0x70, 0x61, 0x70, 0x65, 0x72, 0x5F, 0x72, 0x65,
    0x63, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x44, 0x00, 0x00, 0x46, 0x44};

// Asks for the size first and then fills a buffer of exactly that size, so a mismatch between
// FlattenedSize and Flatten shows up as a failed status. FlattenedSize returns a signed value, and
// the clamp to 0 keeps a negative result from turning into an enormous vector length. The checks
// are EXPECT, so the caller still gets a buffer back after a failure.
Bytes FlattenOf(const BMessage& m) {
  ssize_t size = m.FlattenedSize();
  EXPECT_GT(size, 0);
  Bytes out(size_t(size > 0 ? size : 0));
  EXPECT_EQ(m.Flatten(reinterpret_cast<char*>(out.data()), size), B_OK);
  return out;
}

// Goes through the sized Unflatten with a length separate from the vector, so a test can state
// precisely how many bytes the decoder may read.
status_t UnflattenOf(BMessage* m, const Bytes& bytes, size_t length) {
  return m->Unflatten(reinterpret_cast<const char*>(bytes.data()), length);
}

// Checks the worked example through the public getters alone, so one set of expectations serves
// every encoding of it. The field count of 2 also catches a decoder that produces extra fields.
void ExpectExample(const BMessage& m) {
  EXPECT_EQ(m.what, FourCC("okok"));
  EXPECT_EQ(m.CountNames(B_ANY_TYPE), 2);
  int32 copies = 0;
  EXPECT_EQ(m.FindInt32("copies", &copies), B_OK);
  EXPECT_EQ(copies, 2);
  BRect r;
  EXPECT_EQ(m.FindRect("paper_rect", &r), B_OK);
  EXPECT_EQ(r, BRect(0, 0, 612, 792));
}

// Fixes the written layout to the byte. The 68 bytes are a 16-byte header and one marker byte
// (17), "copies" with 1 + 4 + 1 + 1 + 6 + 4 = 17, "paper_rect" with 1 + 4 + 1 + 1 + 10 + 16 = 33,
// and the closing zero byte. The buffer and stream forms of Flatten must agree.
TEST(MessageFormat, WritesTheWorkedExampleByteExact) {
  BMessage m(FourCC("okok"));
  ASSERT_EQ(m.AddInt32("copies", 2), B_OK);
  ASSERT_EQ(m.AddRect("paper_rect", BRect(0, 0, 612, 792)), B_OK);
  EXPECT_EQ(m.FlattenedSize(), 68);
  EXPECT_EQ(FlattenOf(m), kExampleMini);

  BMallocIO stream;
  ssize_t written = 0;
  ASSERT_EQ(m.Flatten(&stream, &written), B_OK);
  EXPECT_EQ(written, 68);
  EXPECT_EQ(Bytes(static_cast<const uint8*>(stream.Buffer()), static_cast<const uint8*>(stream.Buffer()) + 68),
            kExampleMini);

  // One byte less than the 68 needed, the tightest case in which the buffer form has to refuse.
  char small[67];
  EXPECT_EQ(m.Flatten(small, sizeof(small)), B_BUFFER_OVERFLOW);
}

// A string item carries a 4-byte length in front of its text and NUL. "Letter" gives 4 + 7 = 11
// bytes, padded with five zeros to 16, and it is this padded 16 (0x10) that the field records as
// its data size, while the item length stays 7.
TEST(MessageFormat, WritesAMiniStringFieldWithPadding) {
  BMessage m;
  ASSERT_EQ(m.AddString("paper", "Letter"), B_OK);
  Bytes flat = FlattenOf(m);
  const Bytes field = {0x0B, 0x52, 0x54, 0x53, 0x43, 0x10, 0x05, 0x70, 0x61, 0x70, 0x65, 0x72, 0x07, 0x00,
                       0x00, 0x00, 0x4C, 0x65, 0x74, 0x74, 0x65, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The field sits between 17 leading bytes (header and marker) and the one-byte end marker, so
  // both are cut off before comparing.
  ASSERT_EQ(flat.size(), 17 + field.size() + 1);
  EXPECT_EQ(Bytes(flat.begin() + 17, flat.end() - 1), field);
  EXPECT_EQ(flat.back(), 0);
}

// The mini form stores data size and item count in one byte each, so 255 is the last value that
// fits. At 256 the writer has to clear flag bit 0x02 and use 4-byte numbers, which turns 0x0F into
// 0x0D.
TEST(MessageFormat, MiniFormOnlyWhileSizeAndCountFitAByte) {
  struct Case {
    size_t rawBytes;
    uint8 flags;
  };
  for (Case c : {Case{255, 0x0F}, Case{256, 0x0D}}) {
    BMessage m;
    Bytes raw(c.rawBytes, 0xAB);
    ASSERT_EQ(m.AddData("r", B_RAW_TYPE, raw.data(), ssize_t(raw.size())), B_OK);
    Bytes flat = FlattenOf(m);
    // Offset 17 is the flags byte of the first field, right after the 16-byte header and its
    // marker byte.
    EXPECT_EQ(flat[17], c.flags) << c.rawBytes;
    BMessage back;
    ASSERT_EQ(UnflattenOf(&back, flat, flat.size()), B_OK);
    const void* data;
    ssize_t size;
    ASSERT_EQ(back.FindData("r", B_RAW_TYPE, &data, &size), B_OK);
    EXPECT_EQ(Bytes(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size), raw);
  }
  BMessage many;
  // 256 one-byte items push both the count and the data size past a byte. The stored values wrap
  // in the int8 cast, which does not matter because only the flags are examined.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(many.AddInt8("c", int8(i)), B_OK);
  Bytes flat = FlattenOf(many);
  EXPECT_EQ(flat[17], 0x05);  // fixed, several, full form
}

// Four encodings of one message have to decode to the same content. Writing each back must give
// the mini bytes, so nothing of the source's byte order, field form or checksum may leak into the
// output.
TEST(MessageFormat, ReadsEveryFormOfTheExample) {
  struct Case {
    const char* what;
    const Bytes* bytes;
  };
  for (Case c : {Case{"mini", &kExampleMini}, Case{"full", &kExampleFull}, Case{"big-endian", &kExampleBigEndian},
                 Case{"native", &kExampleNative}}) {
    SCOPED_TRACE(c.what);
    BMessage m;
    ASSERT_EQ(UnflattenOf(&m, *c.bytes, c.bytes->size()), B_OK);
    ExpectExample(m);
    // The unsized overload gets no length and takes the extent of the message from its header, so
    // it is exercised only with complete, well-formed arrays.
    BMessage viaPlatformForm;
    ASSERT_EQ(viaPlatformForm.Unflatten(reinterpret_cast<const char*>(c.bytes->data())), B_OK);
    ExpectExample(viaPlatformForm);
    // Whatever was read is written back in the R5 mini form.
    EXPECT_EQ(FlattenOf(m), kExampleMini);
  }
}

// Byte swapping depends on the item type: two bytes for the int16, four for each int32, eight for
// the double, none for the bool. In the string field the length prefix is swapped but the text is
// not. The value 0x0102 would read as 0x0201 if the swap were missed.
TEST(MessageFormat, ReadsBigEndianItemsOfEveryKind) {
  BMessage m;
  ASSERT_EQ(UnflattenOf(&m, kBigEndianTypes, kBigEndianTypes.size()), B_OK);
  EXPECT_EQ(m.what, FourCC("TEST"));
  EXPECT_EQ(m.GetInt16("s", 0), 0x0102);
  EXPECT_STREQ(m.GetString("n", ""), "Letter");
  EXPECT_EQ(m.GetInt32("m", 0, -1), 1);
  EXPECT_EQ(m.GetInt32("m", 1, -1), 2);
  EXPECT_EQ(m.GetDouble("d", 0), 1.0);
  EXPECT_TRUE(m.GetBool("b", false));
}

// Builds a native message by hand to cover what the example lacks, a variable-size item and a
// field with two items. The table entries are 24 bytes each, after a 68-byte head made of twelve
// 32-bit words and five hash slots.
TEST(MessageFormat, ReadsNativeVariableAndMultiItemFields) {
  Bytes b;
  auto u32 = [&](uint32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8(v >> (8 * i)));
  };
  auto u16 = [&](uint16 v) {
    b.push_back(uint8(v));
    b.push_back(uint8(v >> 8));
  };
  auto text = [&](const char* t, size_t n) { b.insert(b.end(), t, t + n); };
  u32(kMessageMagicNative);
  u32(FourCC("prnt"));
  u32(0x01);
  for (int i = 0; i < 6; ++i) u32(0xFFFFFFFF);
  u32(27);  // data size
  u32(2);   // fields
  u32(5);
  // The five hash slots are left at 0xFFFFFFFF although two fields follow, so decoding has to work
  // from the field table and not from the name hash.
  for (int i = 0; i < 5; ++i) u32(0xFFFFFFFF);
  // "paper": one variable string item; "m": two int32 items.
  u16(0x1), u16(6), u32(B_STRING_TYPE), u32(1), u32(11), u32(0), u32(0xFFFFFFFF);
  // An entry holds flags, name length with its NUL, type, item count, item bytes, offset and next
  // index. The offset points at the name, and the items follow it. "paper" takes 6 + 4 + 7 = 17
  // bytes, hence offset 17 for "m", whose 2 + 8 bytes bring the data area to 27. Changing any text
  // means recomputing these numbers.
  u16(0x3), u16(2), u32(B_INT32_TYPE), u32(2), u32(8), u32(17), u32(0xFFFFFFFF);
  text("paper", 6), u32(7), text("Letter", 7);
  text("m", 2), u32(1), u32(2);
  ASSERT_EQ(b.size(), 68u + 48u + 27u);
  BMessage m;
  ASSERT_EQ(UnflattenOf(&m, b, b.size()), B_OK);
  EXPECT_EQ(m.what, FourCC("prnt"));
  EXPECT_STREQ(m.GetString("paper", ""), "Letter");
  EXPECT_EQ(m.GetInt32("m", 0, 0), 1);
  EXPECT_EQ(m.GetInt32("m", 1, 0), 2);
  bool fixed = true;
  type_code type;
  ASSERT_EQ(m.GetInfo("paper", &type, &fixed), B_OK);
  EXPECT_FALSE(fixed);
  // A variable item running past its field is refused.
  b[68 + 12] = 10;  // "paper" item bytes 10 < 4 + 7
  EXPECT_EQ(UnflattenOf(&m, b, b.size()), B_BAD_DATA);
}

// Searches for fragments instead of comparing the whole output, which leaves the surrounding
// layout free to change. The fragments pin the item index, the quoted type code and the formatted
// value.
TEST(MessageFormat, PrintsReadably) {
  BMessage m;
  ASSERT_EQ(UnflattenOf(&m, kExampleMini, kExampleMini.size()), B_OK);
  testing::internal::CaptureStdout();
  m.PrintToStream();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("'okok'"), std::string::npos) << out;
  EXPECT_NE(out.find("copies[0] 'LONG' = int32(2)"), std::string::npos) << out;
  EXPECT_NE(out.find("paper_rect[0] 'RECT' = BRect(l:0, t:0, r:612, b:792)"), std::string::npos) << out;
}

// The message is placed between a prefix and a trailer, so decoding has to begin at the current
// position and must not consume bytes that belong to whoever reads next. A reader that fetched
// ahead without going back would fail both the position check and the trailer read.
TEST(MessageFormat, StreamUnflattenStopsRightAfterTheMessage) {
  for (const Bytes* bytes : {&kExampleMini, &kExampleFull, &kExampleBigEndian, &kExampleNative}) {
    BMallocIO stream;
    const char prefix[5] = "HEAD";
    const char trailer[9] = "PAGEDATA";
    // The arrays include a NUL that is not written: 4 of 5 bytes here, 8 of 9 for the trailer.
    stream.Write(prefix, 4);
    stream.Write(bytes->data(), bytes->size());
    stream.Write(trailer, 8);
    stream.Seek(4, SEEK_SET);
    BMessage m;
    ASSERT_EQ(m.Unflatten(&stream), B_OK);
    ExpectExample(m);
    EXPECT_EQ(stream.Position(), off_t(4 + bytes->size()));
    char next[8];
    ASSERT_EQ(stream.Read(next, 8), 8);
    EXPECT_EQ(std::memcmp(next, trailer, 8), 0);
  }
}

// The same stopping rule on a real file, laid out as a 28-byte header, the flattened settings and
// then page data. The page data can be read straight on only if Unflatten leaves the file at 28 +
// 68 = 96.
TEST(MessageFormat, SpoolFileReadContinuesAfterTheSettings) {
  const char* base = std::getenv("FERLJET_TEST_BUILD_DIR");
  std::string path = std::string(base && base[0] ? base : "/tmp") + "/pcore-spool-XXXXXX";
  // mkstemp overwrites the XXXXXX in place, so it needs the string's writable buffer, and path
  // then holds the real name.
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  // Only the unique name is wanted. BFile opens the path itself, so the descriptor is closed at
  // once.
  close(fd);
  {
    // The inner block ends the writer's lifetime before the same path is opened for reading.
    BFile spool(path.c_str(), B_WRITE_ONLY | B_ERASE_FILE);
    ASSERT_EQ(spool.InitCheck(), B_OK);
    const char header[28] = {};
    spool.Write(header, sizeof(header));
    BMessage settings(FourCC("okok"));
    settings.AddInt32("copies", 2);
    settings.AddRect("paper_rect", BRect(0, 0, 612, 792));
    ASSERT_EQ(settings.Flatten(&spool), B_OK);
    spool.Write("PAGE", 4);
  }
  BFile spool(path.c_str(), B_READ_ONLY);
  ASSERT_EQ(spool.Seek(28, SEEK_SET), 28);
  BMessage settings;
  ASSERT_EQ(settings.Unflatten(&spool), B_OK);
  ExpectExample(settings);
  EXPECT_EQ(spool.Position(), 28 + 68);
  char page[4];
  EXPECT_EQ(spool.Read(page, 4), 4);
  EXPECT_EQ(std::string(page, 4), "PAGE");
  unlink(path.c_str());
}

// Sends one message with an item of each typed kind through a buffer and through a stream, then
// compares both results with the values put in. Most numbers sit at or near the limits of their
// type, to expose sign or width mistakes.
TEST(MessageFields, RoundTripEveryType) {
  BMessage inner(FourCC("innr"));
  inner.AddString("name", "nested");
  const uint8 raw[5] = {0, 1, 2, 0xFE, 0xFF};
  const rgb_color red = {255, 0, 0, 255};

  BMessage m(0x12345678);
  ASSERT_EQ(m.AddInt8("i8", -5), B_OK);
  ASSERT_EQ(m.AddUInt8("u8", 250), B_OK);
  ASSERT_EQ(m.AddInt16("i16", -30000), B_OK);
  ASSERT_EQ(m.AddUInt16("u16", 60000), B_OK);
  ASSERT_EQ(m.AddInt32("i32", INT32_MIN), B_OK);
  // A second add under the same name and type appends item 1 to the field instead of replacing
  // item 0.
  ASSERT_EQ(m.AddInt32("i32", INT32_MAX), B_OK);
  ASSERT_EQ(m.AddUInt32("u32", 0xDEADBEEF), B_OK);
  ASSERT_EQ(m.AddInt64("i64", INT64_MIN), B_OK);
  ASSERT_EQ(m.AddUInt64("u64", UINT64_MAX), B_OK);
  ASSERT_EQ(m.AddBool("yes", true), B_OK);
  ASSERT_EQ(m.AddBool("no", false), B_OK);
  ASSERT_EQ(m.AddFloat("f", 0.25f), B_OK);
  ASSERT_EQ(m.AddDouble("d", -1e300), B_OK);
  ASSERT_EQ(m.AddString("s", ""), B_OK);
  // The pair covers both ends: the empty string is stored as its NUL alone, while 300 characters
  // make the field too big for one-byte sizes and force the full form.
  ASSERT_EQ(m.AddString("s", std::string(300, 'x').c_str()), B_OK);
  ASSERT_EQ(m.AddPoint("p", BPoint(1.5f, -2.5f)), B_OK);
  ASSERT_EQ(m.AddRect("r", BRect(1, 2, 3, 4)), B_OK);
  ASSERT_EQ(m.AddColor("c", red), B_OK);
  ASSERT_EQ(m.AddMessage("msg", &inner), B_OK);
  ASSERT_EQ(m.AddData("raw", B_RAW_TYPE, raw, sizeof(raw)), B_OK);
  // Items of 3 and 5 bytes can share a field only because it is created as variable-size. A
  // fixed-size field would refuse the second one.
  ASSERT_EQ(m.AddData("var", B_RAW_TYPE, raw, 3, false), B_OK);
  ASSERT_EQ(m.AddData("var", B_RAW_TYPE, raw, 5, false), B_OK);

  Bytes flat = FlattenOf(m);
  BMessage back;
  ASSERT_EQ(UnflattenOf(&back, flat, flat.size()), B_OK);
  BMallocIO stream;
  stream.Write(flat.data(), flat.size());
  stream.Seek(0, SEEK_SET);
  BMessage viaStream;
  ASSERT_EQ(viaStream.Unflatten(&stream), B_OK);

  // The source message is checked as well, so a wrong value can be traced to the adding side or to
  // the flattened form.
  for (const BMessage* b : {&back, &viaStream, &m}) {
    EXPECT_EQ(b->what, 0x12345678u);
    EXPECT_EQ(b->GetInt8("i8", 0), -5);
    EXPECT_EQ(b->GetUInt8("u8", 0), 250);
    EXPECT_EQ(b->GetInt16("i16", 0), -30000);
    EXPECT_EQ(b->GetUInt16("u16", 0), 60000);
    EXPECT_EQ(b->GetInt32("i32", 0, 0), INT32_MIN);
    EXPECT_EQ(b->GetInt32("i32", 1, 0), INT32_MAX);
    EXPECT_EQ(b->GetUInt32("u32", 0), 0xDEADBEEFu);
    EXPECT_EQ(b->GetInt64("i64", 0), INT64_MIN);
    EXPECT_EQ(b->GetUInt64("u64", 0), UINT64_MAX);
    EXPECT_TRUE(b->GetBool("yes", false));
    EXPECT_FALSE(b->GetBool("no", true));
    EXPECT_EQ(b->GetFloat("f", 0), 0.25f);
    EXPECT_EQ(b->GetDouble("d", 0), -1e300);
    EXPECT_STREQ(b->GetString("s", 0, "?"), "");
    EXPECT_EQ(std::string(b->GetString("s", 1, "?")), std::string(300, 'x'));
    EXPECT_EQ(b->GetPoint("p", BPoint()), BPoint(1.5f, -2.5f));
    EXPECT_EQ(b->GetRect("r", BRect()), BRect(1, 2, 3, 4));
    EXPECT_EQ(b->GetColor("c", rgb_color{}), red);
    BMessage n;
    ASSERT_EQ(b->FindMessage("msg", &n), B_OK);
    EXPECT_EQ(n.what, FourCC("innr"));
    EXPECT_STREQ(n.GetString("name", ""), "nested");
    const void* data;
    ssize_t size;
    ASSERT_EQ(b->FindData("raw", B_RAW_TYPE, &data, &size), B_OK);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(data, raw, 5), 0);
    ASSERT_EQ(b->FindData("var", B_RAW_TYPE, 1, &data, &size), B_OK);
    EXPECT_EQ(size, 5);
    bool fixed = true;
    type_code type;
    ASSERT_EQ(b->GetInfo("var", &type, &fixed), B_OK);
    EXPECT_FALSE(fixed);
    int32 count;
    ASSERT_EQ(b->GetInfo("i32", &type, &count), B_OK);
    EXPECT_EQ(type, B_INT32_TYPE);
    EXPECT_EQ(count, 2);
  }
  // Identical bytes after a second flattening show that field order, item order and the fixed-size
  // flag survive the trip, including any detail the getters above do not look at.
  EXPECT_EQ(FlattenOf(back), flat);
}

// Each lookup failure has its own status: B_NAME_NOT_FOUND for an absent name, B_BAD_TYPE for
// another type, B_BAD_INDEX for an item outside the field, negative indexes included.
TEST(MessageFields, FindReportsWhatIsWrong) {
  BMessage m;
  m.AddInt32("n", 7);
  int32 i;
  float f;
  BRect r;
  EXPECT_EQ(m.FindInt32("missing", &i), B_NAME_NOT_FOUND);
  EXPECT_EQ(m.FindFloat("n", &f), B_BAD_TYPE);
  EXPECT_EQ(m.FindInt32("n", 1, &i), B_BAD_INDEX);
  EXPECT_EQ(m.FindInt32("n", -1, &i), B_BAD_INDEX);
  EXPECT_EQ(m.AddFloat("n", 1.0f), B_BAD_TYPE);
  EXPECT_EQ(m.ReplaceInt32("missing", 1), B_NAME_NOT_FOUND);
  // Names must be 1 to 255 bytes long, because the R5 format keeps the name length in a single
  // byte. Hence 256 is refused and 255 accepted.
  EXPECT_EQ(m.AddInt32("", 1), B_BAD_VALUE);
  EXPECT_EQ(m.AddInt32(std::string(256, 'n').c_str(), 1), B_BAD_VALUE);
  EXPECT_EQ(m.AddInt32(std::string(255, 'n').c_str(), 1), B_OK);
  EXPECT_EQ(m.AddString("s", static_cast<const char*>(nullptr)), B_BAD_VALUE);
  // Missing keys read as the settings code expects.
  EXPECT_EQ(get_int32_or_zero(&m, "quality"), 0);
  // The result for a missing rect has its right and bottom edges below its left and top, so
  // callers can tell it from a real rect with IsValid.
  EXPECT_EQ(get_rect_or_invalid(&m, "printable_rect"), BRect(0, 0, -1, -1));
  EXPECT_FALSE(get_rect_or_invalid(&m, "printable_rect").IsValid());
  EXPECT_EQ(m.FindRect("printable_rect", &r), B_NAME_NOT_FOUND);
}

// Setting a value repeatedly must leave exactly one item, unlike adding, which would build up a
// list. The steps depend on each other: later checks count on the fields and the order left by
// earlier ones.
TEST(MessageFields, SetReplacesOrAddsAndKeepsOneValue) {
  BMessage m(FourCC("okok"));
  ASSERT_EQ(set_int32(&m, "copies", 1), B_OK);
  ASSERT_EQ(set_int32(&m, "copies", 3), B_OK);
  ASSERT_EQ(set_rect(&m, "paper_rect", BRect(0, 0, 595, 842)), B_OK);
  ASSERT_EQ(set_rect(&m, "paper_rect", BRect(0, 0, 612, 792)), B_OK);
  int32 count;
  type_code type;
  ASSERT_EQ(m.GetInfo("copies", &type, &count), B_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(get_int32_or_zero(&m, "copies"), 3);
  EXPECT_EQ(get_rect_or_invalid(&m, "paper_rect"), BRect(0, 0, 612, 792));
  // A key of another type is replaced by the new type.
  ASSERT_EQ(m.AddString("orientation", "tall"), B_OK);
  // The field was a string until here, so this has to remove it and add an int32 field, where
  // AddInt32 would return B_BAD_TYPE.
  ASSERT_EQ(m.SetInt32("orientation", 1), B_OK);
  EXPECT_EQ(m.GetInt32("orientation", 0), 1);
  ASSERT_EQ(m.SetString("name", "a"), B_OK);
  // The stored item grows from 2 to 12 bytes with its NUL, so replacement cannot rely on the new
  // value fitting the old space.
  ASSERT_EQ(m.SetString("name", "longer text"), B_OK);
  EXPECT_STREQ(m.GetString("name", ""), "longer text");
  // Insertion order survives replacement.
  const char* first;
  ASSERT_EQ(m.GetInfo(B_ANY_TYPE, 0, &first, &type), B_OK);
  EXPECT_STREQ(first, "copies");
  ASSERT_EQ(m.ReplaceInt32("copies", 9), B_OK);
  EXPECT_EQ(m.GetInt32("copies", 0), 9);
  ASSERT_EQ(m.RemoveName("copies"), B_OK);
  EXPECT_EQ(get_int32_or_zero(&m, "copies"), 0);
  // With "copies" gone, the int32 field that remains is "orientation", which began as a string.
  EXPECT_EQ(m.CountNames(B_INT32_TYPE), 1);
  ASSERT_EQ(m.MakeEmpty(), B_OK);
  EXPECT_TRUE(m.IsEmpty());
  // Emptying drops the fields but keeps the what code.
  EXPECT_EQ(m.what, FourCC("okok"));
}

// The flattened inner message lives in a field of outer, and decoding into outer replaces its
// fields. The source bytes must therefore outlive that replacement, or the decode would read
// storage it had just released.
TEST(MessageFields, NestedMessageMayBeFoundIntoItsOwner) {
  BMessage inner(7);
  inner.AddInt32("x", 1);
  BMessage outer(8);
  outer.AddMessage("inner", &inner);
  ASSERT_EQ(outer.FindMessage("inner", &outer), B_OK);
  EXPECT_EQ(outer.what, 7u);
  EXPECT_EQ(outer.GetInt32("x", 0), 1);
}

// Follows a chain of copies, a to b by constructor and b to c by assignment, changing each copy
// afterwards. Shared field storage would let the 2 appear in a. c ends with two items, the copied
// 2 and the added 3.
TEST(MessageFields, CopiesAreIndependent) {
  BMessage a(1);
  a.AddInt32("v", 1);
  BMessage b(a);
  b.ReplaceInt32("v", 2);
  BMessage c;
  c = b;
  c.AddInt32("v", 3);
  EXPECT_EQ(a.GetInt32("v", 0), 1);
  EXPECT_EQ(b.GetInt32("v", 0), 2);
  int32 count;
  type_code type;
  c.GetInfo("v", &type, &count);
  EXPECT_EQ(count, 2);
}

// ---------------------------------------------------------------------------
// Malformed input

Bytes Patched(const Bytes& base, size_t at, std::initializer_list<uint8> bytes) {
  // Works on a copy, so the shared example arrays stay intact. at() throws on an offset past the
  // end, which makes a mistyped patch position fail the test loudly instead of writing outside the
  // array.
  Bytes out = base;
  for (uint8 b : bytes) out.at(at++) = b;
  return out;
}

// Cuts each sample at every length from 0 to one byte short. Either error is accepted, since a
// prefix too short to hold the magic cannot be identified as a message at all.
TEST(MessageMalformed, EveryTruncationIsAnError) {
  for (const Bytes* bytes : {&kExampleMini, &kExampleFull, &kExampleBigEndian, &kExampleNative, &kBigEndianTypes}) {
    for (size_t length = 0; length < bytes->size(); ++length) {
      SCOPED_TRACE(length);
      // Exactly the prefix, on the heap, so the sanitizer sees any overread.
      Bytes prefix(bytes->begin(), bytes->begin() + long(length));
      // Starts with a field already present, so the IsEmpty check proves that a failed decode also
      // discards the old content.
      BMessage m(99);
      m.AddInt32("old", 1);
      status_t st = UnflattenOf(&m, prefix, prefix.size());
      EXPECT_TRUE(st == B_BAD_DATA || st == B_NOT_A_MESSAGE) << st;
      EXPECT_TRUE(m.IsEmpty());
      BMemoryIO stream(prefix.data(), prefix.size());
      BMessage s;
      st = s.Unflatten(&stream);
      EXPECT_TRUE(st == B_BAD_DATA || st == B_NOT_A_MESSAGE) << st;
    }
  }
}

// Each case spoils one property of a valid example and must give the same status from memory and
// from a stream.
TEST(MessageMalformed, BadHeadersAndFieldsAreRejected) {
  struct Case {
    const char* what;
    Bytes bytes;
    status_t expected;
  };
  // In the mini example, 0x08 is the total size, 0x11 the first field's flags, 0x16 its data size,
  // 0x17 its name length, 0x28 the second name length and 0x43 the end marker. In the native one,
  // entries start at 68 and 92 and data at 116, with count at +8, item bytes at +12, offset at +16
  // and next index at +20. For example, item size 0x11 for "paper_rect" needs 11 + 11 + 17 = 39
  // bytes of a 38-byte area.
  const Case cases[] = {
      {"R5 second version", Patched(kExampleMini, 0, {0x32}), B_NOT_A_MESSAGE},
      {"unknown magic", Patched(kExampleMini, 0, {'J', 'U', 'N', 'K'}), B_NOT_A_MESSAGE},
      {"native from a big-endian writer", Patched(kExampleNative, 0, {0x31, 0x46, 0x4D, 0x48}), B_NOT_A_MESSAGE},
      {"size beyond the data", Patched(kExampleMini, 8, {0x45}), B_BAD_DATA},
      {"size huge", Patched(kExampleMini, 8, {0xFF, 0xFF, 0xFF, 0x7F}), B_BAD_DATA},
      {"size negative", Patched(kExampleMini, 8, {0xFF, 0xFF, 0xFF, 0xFF}), B_BAD_DATA},
      {"size cuts a field", Patched(kExampleMini, 8, {0x30}), B_BAD_DATA},
      {"size below a header", Patched(kExampleMini, 8, {0x05}), B_BAD_DATA},
      {"no end marker", Patched(kExampleMini, 0x43, {0x0F}), B_BAD_DATA},
      {"data size zero", Patched(kExampleMini, 0x16, {0x00}), B_BAD_DATA},
      {"int32 item of 3 bytes", Patched(kExampleMini, 0x16, {0x03}), B_BAD_DATA},
      {"name length zero", Patched(kExampleMini, 0x17, {0x00}), B_BAD_DATA},
      {"name length past the end", Patched(kExampleMini, 0x17, {0xFF}), B_BAD_DATA},
      {"name with a NUL", Patched(kExampleMini, 0x18, {0x00}), B_BAD_DATA},
      {"duplicate name", Patched(Patched(kExampleMini, 0x28, {0x06}), 0x29, {'c', 'o', 'p', 'i', 'e', 's'}),
       B_BAD_DATA},
      {"full-form data size huge", Patched(kExampleFull, 0x16, {0xF0, 0xFF, 0xFF, 0x7F}), B_BAD_DATA},
      {"full-form data size negative", Patched(kExampleFull, 0x16, {0xFC, 0xFF, 0xFF, 0xFF}), B_BAD_DATA},
      // Drop SINGLE_ITEM: the count byte is then read from the data size.
      {"count that does not divide", Patched(kExampleMini, 0x11, {0x07}), B_BAD_DATA},
      {"native data size huge", Patched(kExampleNative, 36, {0xF0, 0xFF, 0xFF, 0xFF}), B_BAD_DATA},
      {"native field count huge", Patched(kExampleNative, 40, {0xFF, 0xFF, 0xFF, 0x0F}), B_BAD_DATA},
      {"native hash size huge", Patched(kExampleNative, 44, {0xFF, 0xFF, 0xFF, 0xFF}), B_BAD_DATA},
      {"native not valid", Patched(kExampleNative, 8, {0x00}), B_BAD_DATA},
      {"native shared area", Patched(kExampleNative, 8, {0x81}), B_BAD_DATA},
      {"native name offset out", Patched(kExampleNative, 68 + 16, {0x30}), B_BAD_DATA},
      {"native item size out", Patched(kExampleNative, 92 + 12, {0x11}), B_BAD_DATA},
      {"native next index out", Patched(kExampleNative, 68 + 20, {0x02, 0x00, 0x00, 0x00}), B_BAD_DATA},
      {"native name not terminated", Patched(kExampleNative, 116 + 6, {'!'}), B_BAD_DATA},
      {"native count zero", Patched(kExampleNative, 68 + 8, {0x00}), B_BAD_DATA},
      {"native item of wrong size", Patched(Patched(kExampleNative, 68 + 8, {0x02}), 68 + 12, {0x04}), B_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BMessage m;
    EXPECT_EQ(UnflattenOf(&m, c.bytes, c.bytes.size()), c.expected);
    BMemoryIO stream(c.bytes.data(), c.bytes.size());
    BMessage s;
    EXPECT_EQ(s.Unflatten(&stream), c.expected);
  }
}

// Uses two strings so that an overlong first item can damage the second while still lying inside
// the field.
TEST(MessageMalformed, VariableItemLengthsAreChecked) {
  BMessage m;
  m.AddString("paper", "Letter");
  m.AddString("paper", "A4");
  Bytes flat = FlattenOf(m);
  // Field at 17: flags, type, count, size, name length, "paper", then items.
  size_t firstLength = 17 + 1 + 4 + 1 + 1 + 1 + 5;
  // The first item's 4 + 7 bytes are padded to 16, where the second item begins. A length of 0x0D
  // makes it 4 + 13 = 17 bytes, just over that boundary, while the two largest values would
  // overflow careless signed or 32-bit sums.
  for (uint32 length : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x11u, 0x0Du}) {
    Bytes bad = flat;
    // The length sits at offset 30, which is not a multiple of 4, so it is copied bytewise rather
    // than written through a uint32 pointer.
    std::memcpy(bad.data() + firstLength, &length, 4);
    BMessage back;
    EXPECT_EQ(UnflattenOf(&back, bad, bad.size()), B_BAD_DATA) << length;
  }
  // A string item without its NUL reads as bad data, not past the item.
  Bytes noNul = flat;
  // Skips the 4 length bytes and the six letters to reach the terminating NUL.
  noNul[firstLength + 4 + 6] = 'X';
  BMessage back;
  // Decoding accepts the item because its length is consistent. The NUL is checked when the item
  // is fetched as a string, and GetString turns that error into the default.
  ASSERT_EQ(UnflattenOf(&back, noNul, noNul.size()), B_OK);
  const char* s;
  EXPECT_EQ(back.FindString("paper", &s), B_BAD_DATA);
  EXPECT_STREQ(back.GetString("paper", "default"), "default");
}

TEST(MessageMalformed, ChecksumIsNeverChecked) {
  Bytes bad = Patched(kExampleMini, 4, {0, 0, 0, 0});
  BMessage m;
  ASSERT_EQ(UnflattenOf(&m, bad, bad.size()), B_OK);
  ExpectExample(m);
}

TEST(MessageMalformed, TooManyItemsAreRefused) {
  // One fixed raw field of 2 MiB claiming an item per byte.
  constexpr uint32 kBytes = 2u << 20;
  // The marker, flags and type end at offset 21, so the count lands at 22 and the data size at 26.
  Bytes flat = {0x31, 0x42, 0x4F, 0x46, 0, 0,    0,    0,    0,    0,    0,
                0,    0,    0,    0,    0, 0x01, 0x05, 0x54, 0x57, 0x41, 0x52};  // fixed, several, full form, 'RAWT'
  // Count and data size are both 2,097,152, which divides evenly into one-byte items. Nothing but
  // a limit on the number of items can refuse this field.
  for (uint32 v : {kBytes, kBytes}) {
    uint8 b[4];
    std::memcpy(b, &v, 4);
    flat.insert(flat.end(), b, b + 4);
  }
  flat.push_back(1);
  flat.push_back('r');
  flat.resize(flat.size() + kBytes, 0x55);
  flat.push_back(0);
  // The total size in the header can be filled in only after the payload and the end marker have
  // been appended.
  uint32 size = uint32(flat.size());
  std::memcpy(flat.data() + 8, &size, 4);
  BMessage m;
  EXPECT_EQ(UnflattenOf(&m, flat, flat.size()), B_BAD_DATA);
  // The same bytes as a few large items are fine.
  uint32 four = 4;
  // Rewrites the count alone. Four items of 524,288 bytes each are accepted, so it is the item
  // count and not the field's size that was refused.
  std::memcpy(flat.data() + 22, &four, 4);
  EXPECT_EQ(UnflattenOf(&m, flat, flat.size()), B_OK);
  int32 count;
  type_code type;
  m.GetInfo("r", &type, &count);
  EXPECT_EQ(count, 4);
}

// The header claims 0x0C000000 bytes while the stream holds 68, so the stream runs out long before
// the claimed end and the result must be B_BAD_DATA.
TEST(MessageMalformed, HugeLengthOnAShortStreamFailsQuickly) {
  Bytes header = Patched(kExampleMini, 8, {0x00, 0x00, 0x00, 0x0C});  // 200 MiB claimed
  BMemoryIO stream(header.data(), header.size());
  BMessage m;
  EXPECT_EQ(m.Unflatten(&stream), B_BAD_DATA);
}

TEST(MessageMalformed, RandomDamageNeverCrashes) {
  BMessage m(FourCC("okok"));
  m.AddInt32("copies", 2);
  m.AddRect("paper_rect", BRect(0, 0, 612, 792));
  m.AddString("s", "text");
  m.AddString("s", "more text");
  BMessage inner(3);
  inner.AddBool("b", true);
  m.AddMessage("inner", &inner);
  std::vector<Bytes> seeds = {FlattenOf(m), kExampleFull, kExampleBigEndian, kExampleNative, kBigEndianTypes};
  // The fixed seed makes the damage repeatable, so a failing round can be reproduced.
  std::mt19937 rng(1234);
  for (int round = 0; round < 4000; ++round) {
    // Cycles through the five seeds, 800 rounds each, applying one to four byte changes. About a
    // quarter of the rounds also cut the message short, possibly to nothing.
    Bytes bytes = seeds[size_t(round) % seeds.size()];
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = uint8(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    BMessage back;
    if (UnflattenOf(&back, bytes, bytes.size()) == B_OK) {
      // Whatever was accepted must be usable.
      BMessage nested;
      // The results are ignored on purpose: the damage may have removed or spoiled these fields,
      // and the calls only have to return.
      back.FindMessage("inner", &nested);
      back.GetString("s", 1, "");
      // An accepted message must also flatten without error into bytes the decoder accepts again,
      // so decoding may not let in a field that the writer cannot represent.
      Bytes again = FlattenOf(back);
      BMessage twice;
      EXPECT_EQ(UnflattenOf(&twice, again, again.size()), B_OK);
    }
  }
}

}  // namespace
