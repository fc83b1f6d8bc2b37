// SPDX-License-Identifier: GPL-2.0-or-later
// The committed service streams (resources/cat1): how each begins and ends,
// and what the decoder finds in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/pcl_decoder.h"
#include "pcl_test_support.h"
#include "printer_folder.h"

namespace {

// Checks the stream files in resources/cat1 against fixed bytes and against what the decoder makes
// of them. Stream() reads one file by its number, and a test skips itself when the first stream it
// needs is empty, as it is before the resources are generated. The short requests are compared
// byte for byte. The page streams are compared at both ends and then rendered, to check pages,
// width, compression methods and PML requests; stream 4 is also dumped as text to look at its
// commands.
const std::string kE = "\x1b";

std::string Stream(int id) { return ReadFileBytes(SourceDir() + "/resources/cat1/" + std::to_string(id) + ".bin"); }

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
// The size is tested first, because the unsigned subtraction would wrap for a string shorter than
// the ending.
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The number before W counts the bytes that follow it. For stream 6 that is 4 for "PML " and 11 of
// data, 15 in all; with the 6 bytes of the command before them and the 9 of the closing sequence
// the stream has 30. A changed data byte count must change the number too.
TEST(ServiceStreams, RequestsAreExact) {
  if (Stream(6).empty()) GTEST_SKIP() << "resources/cat1 has not been generated";
  const std::string uel = kE + "%-12345X";
  EXPECT_EQ(Stream(6), kE + "&b15WPML " + Bytes({4, 0, 4, 1, 1, 5, 2, 4, 2, 0x04, 0x4C}) + uel);
  EXPECT_EQ(Stream(7), kE + "&b14WPML " + Bytes({4, 0, 4, 1, 1, 2, 0x0B, 4, 1, 1}) + uel);
  EXPECT_EQ(Stream(8), kE + "&b17WPML " + Bytes({4, 0, 6, 1, 4, 1, 5, 1, 1, 4, 2, 0x01, 0x2C}) + uel);
  EXPECT_EQ(Stream(6).size(), 30u);
  EXPECT_EQ(Stream(7).size(), 29u);
  EXPECT_EQ(Stream(8).size(), 32u);
}

TEST(ServiceStreams, PagesBeginEndAndDecode) {
  if (Stream(0).empty()) GTEST_SKIP() << "resources/cat1 has not been generated";
  const std::string zeros(600, '\0');
  const std::string clearValue = kE + "&b16WPML ";  // an alignment value without a value byte
  const std::string zeroValue = kE + "&b17WPML ";   // with one value byte
  // What is expected of one page stream. `methods` lists the raster compression methods that must
  // occur, and together they must account for every raster row; `pml` is the exact number of PML
  // requests.
  struct Case {
    int id;
    std::string begin, end;
    size_t pages;
    std::vector<int> methods;
    size_t pml;
  };
  const std::vector<Case> cases = {
      {0, kE + "E" + clearValue, kE + "E\n", 1, {9}, 2},
      {1, kE + "E" + kE + "&l0o2a0m60P", kE + "*rB" + kE + "E", 1, {3}, 0},
      {2, kE + "%-12345X@PJL ENTER LANGUAGE = PCL\n" + kE + "E" + clearValue, kE + "E\n", 2, {9, 2}, 2},
      {3,
       zeros + kE + "E" + kE + "%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n",
       "\f" + kE + "E" + kE + "%-12345X",
       1,
       {2},
       0},
      {4,
       zeros + kE + "%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n" + zeroValue,
       "\f" + kE + "E" + kE + "%-12345X",
       1,
       {2},
       4},
      {5, kE + "%P", kE + "*c0F" + kE + "%-12345X", 1, {2}, 0},
      {9,
       kE + "%-12345X@PJL SET JOBNAME=INTERNAL BIDIR ALIGN 1\n@PJL ENTER LANGUAGE=PCL\n",
       kE + "L" + kE + "E",
       1,
       {9},
       2},
      {10, kE + "E" + kE + "&l0O" + kE + "*o1M", kE + "L" + kE + "E", 1, {9}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stream " + std::to_string(c.id));
    const std::string s = Stream(c.id);
    EXPECT_TRUE(StartsWith(s, c.begin)) << Printable(s.substr(0, 80));
    // The minimum keeps the start position within a stream shorter than 40 bytes.
    EXPECT_TRUE(EndsWith(s, c.end)) << Printable(s.substr(s.size() - std::min<size_t>(s.size(), 40)));
    TPCLDecodeResult r = TPCLDecoder().Render(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    // Stops the test here, since the page and row checks below mean nothing for a stream that did
    // not decode.
    ASSERT_TRUE(r.fOK) << r.fError;
    ASSERT_EQ(r.fPages.size(), c.pages);
    for (const TPCLPageImage& page : r.fPages) {
      EXPECT_FALSE(page.IsBlank());
      EXPECT_EQ(page.fWidth, 2550);  // US Letter at 300 dpi
    }
    // Each listed method must have at least one row and their sum must equal the total. For stream
    // 2 the rows of methods 9 and 2 are added; a single row in another method would leave the sum
    // too small.
    size_t rows = 0;
    for (int m : c.methods) {
      EXPECT_GT(r.fStats.fRowsByMethod[m], 0u) << "method " << m;
      rows += r.fStats.fRowsByMethod[m];
    }
    EXPECT_EQ(rows, r.fStats.fRasterRows) << "no other compression method";
    EXPECT_EQ(r.fStats.fPMLRequests, c.pml);
  }
}

// The 895 family's pattern page: 600-dpi black, colour in two bits, and the
// printer's own alignment commands between the pattern bands.
TEST(ServiceStreams, FourSetPatternPageOfThe895Family) {
  const std::string s = Stream(4);
  if (s.empty()) GTEST_SKIP() << "resources/cat1 has not been generated";
  std::vector<std::string> lines;
  TPCLDecoder().Dump(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
                     [&](const std::string& l) { lines.push_back(l); });
  // The dump gives one line per command and writes the escape character as \e. The first search
  // wants the whole line to match, the second only a part of it, so other details in the
  // configuration line may vary.
  size_t internal = 0, config = 0;
  for (const std::string& l : lines) {
    if (l == "\\e%P") ++internal;
    if (l.find("configure raster data, 4 components: 600x600/2 300x300/4 300x300/4 300x300/4") != std::string::npos)
      ++config;
  }
  EXPECT_EQ(internal, 4u);
  EXPECT_EQ(config, 1u);
}

}  // namespace
