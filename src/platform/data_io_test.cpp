// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/data_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/string.h"

namespace {

// Checks the memory streams at their edges, the exact-read loop of BDataIO, and the basic status
// codes, type codes, rectangles and strings. The streams share one convention: a call returns the
// bytes moved or a negative status, and 0 from a read means the end. Calls with an explicit
// position are mixed with calls that use and advance the stream's own position, so the order of
// steps within a test matters.
TEST(MemoryIO, StaysInsideItsBuffer) {
  char buf[8] = "abcdefg";
  BMemoryIO io(buf, 8);
  char out[16] = {};
  EXPECT_EQ(io.ReadAt(6, out, 16), 2);
  EXPECT_EQ(io.ReadAt(8, out, 1), 0);
  EXPECT_EQ(io.ReadAt(-1, out, 1), B_BAD_VALUE);
  EXPECT_EQ(io.Seek(6, SEEK_SET), 6);
  EXPECT_EQ(io.Write("XYZ", 3), 2);  // no growth past the buffer
  EXPECT_EQ(std::string(buf, 8), std::string("abcdefXY", 8));
  // Nine back from the end of 8 bytes would be position -1.
  EXPECT_EQ(io.Seek(-9, SEEK_END), B_BAD_VALUE);
  EXPECT_EQ(io.SetSize(4), B_OK);
  off_t size;
  EXPECT_EQ(io.GetSize(&size), B_OK);
  EXPECT_EQ(size, 4);
  // The limit is the capacity of 8, not the size of 4 set just before.
  EXPECT_EQ(io.SetSize(9), B_BAD_VALUE);

  const char text[] = "read only";
  BMemoryIO readOnly(static_cast<const void*>(text), sizeof(text));
  // The refused write leaves the position at 0, so the read of 4 bytes ends at 4.
  EXPECT_EQ(readOnly.Write("x", 1), B_NOT_ALLOWED);
  EXPECT_EQ(readOnly.Read(out, 4), 4);
  EXPECT_EQ(readOnly.Position(), 4);
}

TEST(MallocIO, GrowsAndFillsGaps) {
  BMallocIO io;
  io.SetBlockSize(3);
  EXPECT_EQ(io.Write("abc", 3), 3);
  // Writing past the end fills bytes 3 to 5 with zeros and leaves the stream position at 3. The
  // length is then 7, not rounded up to a multiple of the block size.
  EXPECT_EQ(io.WriteAt(6, "z", 1), 1);
  EXPECT_EQ(io.BufferLength(), 7u);
  EXPECT_EQ(std::memcmp(io.Buffer(), "abc\0\0\0z", 7), 0);
  EXPECT_EQ(io.Position(), 3);
  EXPECT_EQ(io.Seek(0, SEEK_END), 7);
  EXPECT_EQ(io.SetSize(2), B_OK);
  EXPECT_EQ(io.BufferLength(), 2u);
}

// A stream that gives one byte per call and then ends.
class Trickle : public BDataIO {
 public:
  explicit Trickle(size_t bytes) : fLeft(bytes) {}
  ssize_t Read(void* buffer, size_t size) override {
    // Returning 0 is how the stream reports its end, which ReadExactly() turns into B_BAD_DATA.
    if (!fLeft || !size) return 0;
    *static_cast<char*>(buffer) = 'x';
    --fLeft;
    return 1;
  }

 private:
  size_t fLeft;
};

TEST(DataIO, ExactReadsLoopAndReportShortfalls) {
  Trickle five(5);
  char buf[8];
  size_t moved = 0;
  EXPECT_EQ(five.ReadExactly(buf, 3, &moved), B_OK);
  EXPECT_EQ(moved, 3u);
  // Only 2 of the 5 bytes are left, so the call fails but still reports those 2 as moved.
  EXPECT_EQ(five.ReadExactly(buf, 3, &moved), B_BAD_DATA);
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(five.Write("x", 1), B_NOT_SUPPORTED);
  // The status of the failing Write() comes through unchanged instead of becoming B_IO_ERROR.
  EXPECT_EQ(five.WriteExactly("x", 1), B_NOT_SUPPORTED);
}

TEST(Support, StatusCodesAreDistinctAndTypeCodesReadAsText) {
  // clang-format off
  const status_t codes[] = {B_OK, B_ERROR, B_NO_MEMORY, B_IO_ERROR, B_PERMISSION_DENIED, B_BAD_INDEX, B_BAD_TYPE,
                            B_BAD_VALUE, B_MISMATCHED_VALUES, B_NAME_NOT_FOUND, B_NAME_IN_USE, B_TIMED_OUT,
                            B_INTERRUPTED, B_WOULD_BLOCK, B_CANCELED, B_NO_INIT, B_BUSY, B_NOT_ALLOWED,
                            B_BAD_SEM_ID, B_BAD_THREAD_ID, B_ENTRY_NOT_FOUND, B_FILE_ERROR, B_BUFFER_OVERFLOW,
                            B_FILE_EXISTS, B_NOT_A_MESSAGE, B_BAD_DATA, B_BAD_HANDLER, B_LAUNCH_FAILED,
                            B_BAD_PORT_ID, B_BAD_IMAGE_ID, B_MISSING_SYMBOL, B_NOT_AN_EXECUTABLE, B_NAME_TOO_LONG,
                            B_NOT_A_DIRECTORY, B_DIRECTORY_NOT_EMPTY, B_DEVICE_FULL, B_READ_ONLY_DEVICE,
                            B_IS_A_DIRECTORY, B_LINK_LIMIT, B_NOT_SUPPORTED};
  // clang-format on
  for (size_t i = 0; i < std::size(codes); ++i) {
    // Failures have to be negative, because stream calls return a byte count or a status in the
    // same value.
    if (i > 0) { EXPECT_LT(codes[i], 0) << i; }
    for (size_t j = i + 1; j < std::size(codes); ++j) EXPECT_NE(codes[i], codes[j]) << i << " " << j;
  }
  // The first character lands in the highest byte: 'o' is 0x6F and 'k' is 0x6B.
  EXPECT_EQ(FourCC("okok"), 0x6F6B6F6Bu);
  EXPECT_EQ(B_INT32_TYPE, 0x4C4F4E47u);
  EXPECT_EQ(B_RECT_TYPE, 0x52454354u);
  EXPECT_FALSE(BRect().IsValid());
  EXPECT_EQ(BRect(), BRect(0, 0, -1, -1));
}

TEST(Support, StringBasics) {
  BString s;
  EXPECT_STREQ(s.String(), "");
  s.SetTo("Print");
  s += "/";
  s += BString("transport");
  EXPECT_STREQ(s.String(), "Print/transport");
  EXPECT_EQ(s.Length(), 15);
  s.SetTo("abcdef", 3);
  EXPECT_STREQ(s.String(), "abc");
  // The cast selects the C string assignment; a null pointer empties the string.
  s = static_cast<const char*>(nullptr);
  EXPECT_STREQ(s.String(), "");
  BString t = "x";
  EXPECT_TRUE(t == "x");
  EXPECT_EQ(BString("a, b").FindFirst(", "), 1);
}

}  // namespace
