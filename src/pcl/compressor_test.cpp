// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/compressor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pcl_test_support.h"

namespace {

using Row = std::vector<unsigned char>;

Row R(std::initializer_list<int> b) { return Row(b.begin(), b.end()); }
// The parentheses matter: they choose the count-and-value constructor, where braces would ask for
// a list of bytes.
Row Rep(int n, int v) { return Row(n, static_cast<unsigned char>(v)); }
Row Cat(Row a, const Row& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Independent decoders, written from the formats, not from the encoders.
bool DecodePackBits(const Row& in, size_t width, Row& out) {
  out.clear();
  size_t i = 0;
  while (i < in.size()) {
    // 0 to 127 announce c + 1 literal bytes, and -1 to -127 announce 1 - c copies of the next
    // byte: 0xFD is -3, hence four copies.
    int c = static_cast<int8_t>(in[i++]);  // a signed count
    if (c >= 0) {
      if (i + c + 1 > in.size()) return false;
      out.insert(out.end(), in.begin() + i, in.begin() + i + c + 1);
      i += c + 1;
    } else {
      // The encoder's run counts are 257 - k for k from 2 to 128, that is 129 to 255, so 128 (-128
      // when signed) in its output is an error.
      if (c == -128 || i >= in.size()) return false;
      out.insert(out.end(), 1 - c, in[i++]);
    }
  }
  // PackBits data carries no row length, so a stream that stops early shows only in this
  // comparison.
  return out.size() == width;
}

// Adds to v instead of setting it, because the caller has already loaded the field's maximum. A
// byte of 255 promises another one, so an exact 255 arrives as 0xFF, 0x00.
bool ReadExt(const Row& in, size_t& i, long& v) {
  for (;;) {
    if (i >= in.size()) return false;
    unsigned char b = in[i++];
    v += b;
    if (b != 0xFF) return true;
  }
}

bool DecodeDeltaRow(const Row& in, const Row& seed, Row& out) {
  // Starting from the seed row gives skipped bytes their value. Commands may stop before the row's
  // end, since an unchanged tail is not sent; hence there is no final width check.
  out = seed;
  size_t pos = 0, i = 0;
  while (i < in.size()) {
    unsigned char cmd = in[i++];
    long offset, count;
    // The top bit selects a repeat. 0xE2 is 1 11 00010: offset field 3, so an extension byte
    // follows, and count 2 + 2 = 4.
    if (cmd & 0x80) {
      offset = (cmd >> 5) & 3;
      count = (cmd & 31) + 2;
      // The order is fixed: the offset's extension bytes come before those of the count, and the
      // data follows both.
      if (offset == 3 && !ReadExt(in, i, offset)) return false;
      if ((cmd & 31) == 31 && !ReadExt(in, i, count)) return false;
      // Offsets count from the end of the previous command, not from the start of the row.
      pos += offset;
      if (i >= in.size() || pos + count > out.size()) return false;
      std::fill(out.begin() + pos, out.begin() + pos + count, in[i++]);
    } else {
      offset = (cmd >> 3) & 15;
      count = (cmd & 7) + 1;
      if (offset == 15 && !ReadExt(in, i, offset)) return false;
      if ((cmd & 7) == 7 && !ReadExt(in, i, count)) return false;
      pos += offset;
      if (i + count > in.size() || pos + count > out.size()) return false;
      std::copy(in.begin() + i, in.begin() + i + count, out.begin() + pos);
      i += count;
    }
    pos += count;
  }
  return true;
}

class CompressorTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so it outlives
  // the compressors made there.
  TPCLTestEnv fEnv;

  // The row is taken by value because the scan writes a sentinel into it. An empty seed stands for
  // a row of zeros.
  Row Compress(eCompressionModeType mode, Row cur, Row seed = {}) {
    if (seed.empty()) seed.assign(cur.size(), 0);
    TPCL_Compressor c(675, mode);
    unsigned char* data = nullptr;
    int32 len = -1;
    const Row before = cur;
    c.compressRaster(cur.data(), seed.data(), static_cast<long>(cur.size()), &data, &len);
    EXPECT_EQ(cur, before) << "the row's last byte was not restored";
    EXPECT_LE(len, static_cast<int32>(2 * cur.size()));
    // The bytes are copied out here because data points into the compressor's own buffer, which is
    // freed when c goes out of scope.
    return Row(data, data + len);
  }
};

struct Case {
  const char* name;
  Row cur;
  Row expected;
  Row seed;  // empty: all zero
};

// The two isolated-byte cases sit on either side of the encoder's limit. After six literal bytes
// the seed-equal byte ends the literal; after seven it is taken in, giving ten bytes: 0x0F for
// offset 1 and a full count field, then 10 - 8 = 2.
TEST_F(CompressorTest, Mode9Table) {
  const std::vector<Case> cases = {
      {"equal to seed", Rep(8, 0), {}, {}},
      {"repeat with offset", R({0, 0, 0, 5, 5, 5, 5, 0, 0, 0}), R({0xE2, 0x00, 0x05}), {}},
      {"repeat then last byte", R({0, 0, 0, 5, 5, 5, 5, 0, 0, 9}), R({0xE2, 0x00, 0x05, 0x10, 0x09}), {}},
      {"literal then seed tail", R({1, 2, 3, 4, 0, 0, 0, 0}), R({0x03, 1, 2, 3, 4}), {}},
      {"run through last byte", Rep(8, 7), R({0x86, 0x07}), {}},
      {"long run count extension", Rep(40, 4), R({0x9F, 0x07, 0x04}), {}},
      {"isolated seed byte ends short literal",
       R({1, 2, 0, 3, 4, 5, 6, 7, 8, 0, 9, 10, 11}),
       R({0x01, 1, 2, 0x0D, 3, 4, 5, 6, 7, 8, 0x0A, 9, 10, 11}),
       {}},
      {"isolated seed byte absorbed by long literal",
       R({1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11}),
       R({0x01, 1, 2, 0x0F, 0x02, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11}),
       {}},
      {"only last byte differs", Cat(Rep(300, 0), R({1})), R({0x78, 0xFF, 0x1E, 0x01}), {}},
      // Field limits: literal offset 15 and count 8, repeat offset 3 and count 33.
      {"literal offset exactly 15", Cat(Rep(15, 0), R({1, 0, 0})), R({0x78, 0x00, 0x01}), {}},
      {"literal count exactly 8",
       Cat(R({1, 2, 3, 4, 5, 6, 7, 8}), Rep(3, 0)),
       R({0x07, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}),
       {}},
      {"repeat offset exactly 3", Cat(Rep(3, 0), Cat(Rep(4, 6), Rep(2, 0))), R({0xE2, 0x00, 0x06}), {}},
      {"repeat count exactly 33", Cat(Rep(33, 6), Rep(2, 0)), R({0x9F, 0x00, 0x06}), {}},
      {"repeat count 33 + 255", Cat(Rep(288, 6), Rep(2, 0)), R({0x9F, 0xFF, 0x00, 0x06}), {}},
      {"literal offset 15 + 255", Cat(Rep(270, 0), R({1, 0, 0})), R({0x78, 0xFF, 0x00, 0x01}), {}},
      // A literal that reaches the byte before the last runs through the last byte.
      {"against a non-zero seed", R({5, 5, 9, 5}), R({0x11, 0x09, 0x05}), R({5, 5, 5, 5})},
      // Rows too short for the sentinel scan, coded directly.
      {"one byte, differs", R({7}), R({0x00, 0x07}), {}},
      {"one byte, equal", R({7}), {}, R({7})},
      {"two bytes", R({0, 3}), R({0x08, 0x03}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row seed = c.seed.empty() ? Row(c.cur.size(), 0) : c.seed;
    EXPECT_EQ(Compress(eMode9Compression, c.cur, seed), c.expected);
  }
}

// A run is cut at 128 bytes: 300 = 128 + 128 + 44 gives 0x81 twice and then 257 - 44 = 0xD5. A
// pair at the very end stays in the literal before it, because the sentinel hides it from the
// scan.
TEST_F(CompressorTest, Mode2Table) {
  const std::vector<Case> cases = {
      {"run of four", R({5, 5, 5, 5}), R({0xFD, 0x05}), {}},
      {"run then lone last byte", R({5, 5, 5, 6}), R({0xFE, 0x05, 0x00, 0x06}), {}},
      {"literal keeps last pair", R({1, 2, 3, 3}), R({0x03, 1, 2, 3, 3}), {}},
      {"pair is a run", R({1, 1, 2, 3}), R({0xFF, 0x01, 0x01, 2, 3}), {}},
      {"300 equal bytes", Rep(300, 9), R({0x81, 9, 0x81, 9, 0xD5, 9}), {}},
      {"129 equal then literal", Cat(Rep(129, 9), R({1, 2})), R({0x81, 9, 0x00, 9, 0x01, 1, 2}), {}},
      {"three bytes", R({1, 2, 3}), R({0x02, 1, 2, 3}), {}},
      {"run of 128 is one piece", Cat(Rep(128, 4), R({1})), R({0x81, 4, 0x00, 1}), {}},
      {"literal of 130 in two pieces",
       [] {
         Row r;
         for (int i = 0; i < 130; ++i) r.push_back(uint8(i));
         return r;
       }(),
       [] {
         Row r{0x7F};
         for (int i = 0; i < 128; ++i) r.push_back(uint8(i));
         r.push_back(0x01);
         r.push_back(128);
         r.push_back(129);
         return r;
       }(),
       {}},
      // Rows too short for the sentinel scan, coded directly.
      {"one byte", R({7}), R({0x00, 0x07}), {}},
      {"two equal bytes", R({7, 7}), R({0xFF, 0x07}), {}},
      {"two different bytes", R({7, 8}), R({0x01, 0x07, 0x08}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compress(eMode2Compression, c.cur), c.expected);
  }
}

TEST_F(CompressorTest, Mode0PassesTheRowThrough) {
  Row cur = R({1, 2, 3});
  TPCL_Compressor c(675, eNoCompression);
  unsigned char* data = nullptr;
  int32 len = 0;
  // Mode 0 reads no seed, so null is allowed. Equal pointers prove that the row is handed back
  // without a copy.
  c.compressRaster(cur.data(), nullptr, 3, &data, &len);
  EXPECT_EQ(data, cur.data());
  EXPECT_EQ(len, 3);
}

TEST_F(CompressorTest, VLIExtension) {
  const std::vector<std::pair<long, Row>> cases = {
      {0, R({0x00})}, {254, R({0xFE})}, {255, R({0xFF, 0x00})}, {600, R({0xFF, 0xFF, 0x5A})}};
  for (const auto& [value, expected] : cases) {
    unsigned char buf[8];
    unsigned char* out = buf;
    // The call advances out past what it wrote, so buf to out is exactly the encoded value; the
    // longest here, 600, takes three bytes: 255 + 255 + 90.
    TPCL_Compressor::outputVLIBytes(value, out);
    EXPECT_EQ(Row(buf, out), expected) << value;
  }
}

// Random rows of every width against random and related seed rows; the
// independent decoders must give the row back.
TEST_F(CompressorTest, RoundTripProperty) {
  // The generator's sequence is fixed by the C++ standard, so a failing width fails again on every
  // run.
  std::mt19937 rng(20261218);
  // Both compressors serve all widths, so bytes left in their buffers by an earlier row must not
  // affect a later one.
  TPCL_Compressor m2(675, eMode2Compression);
  TPCL_Compressor m9(675, eMode9Compression);
  for (int width = 1; width <= 675; ++width) {
    for (int trial = 0; trial < 6; ++trial) {
      Row seed(width), cur(width);
      // Two or four byte values make chance repeats and matches with the seed frequent; 256 values
      // make them rare, which favours literals.
      const int alphabet = trial % 3 == 0 ? 2 : (trial % 3 == 1 ? 4 : 256);
      for (auto& b : seed) b = static_cast<unsigned char>(rng() % alphabet);
      // Mix of: seed copied with sparse edits, runs and noise.
      for (int i = 0; i < width; ++i) {
        // In trials 0 to 2 about 60 percent of the bytes copy the seed, 20 percent repeat their
        // neighbour and the rest are random. In trials 3 to 5 about 80 percent repeat, which gives
        // long runs.
        int r = int(rng() % 10);
        if (trial < 3 && r < 6) cur[i] = seed[i];
        else if (r < 8 && i > 0) cur[i] = cur[i - 1];
        else cur[i] = static_cast<unsigned char>(rng() % alphabet);
      }
      const Row original = cur;
      unsigned char* data = nullptr;
      int32 len = 0;
      Row decoded;

      m2.compressRaster(cur.data(), seed.data(), width, &data, &len);
      // The mode 9 pass below reads the same row, so a sentinel left behind by mode 2 would spoil
      // its input too.
      ASSERT_EQ(cur, original);
      // Two bytes per input byte is what the constructor reserves, so a longer result at full
      // width would overrun the buffer.
      ASSERT_LE(len, 2 * width);
      ASSERT_TRUE(DecodePackBits(Row(data, data + len), width, decoded)) << "width " << width;
      ASSERT_EQ(decoded, original) << "mode 2, width " << width;

      m9.compressRaster(cur.data(), seed.data(), width, &data, &len);
      ASSERT_EQ(cur, original);
      ASSERT_LE(len, 2 * width);
      ASSERT_TRUE(DecodeDeltaRow(Row(data, data + len), seed, decoded)) << "width " << width;
      ASSERT_EQ(decoded, original) << "mode 9, width " << width;
    }
  }
}

}  // namespace
