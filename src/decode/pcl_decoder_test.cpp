// SPDX-License-Identifier: GPL-2.0-or-later
#include "decode/pcl_decoder.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pcl/pcl_test_support.h"
#include "printer_folder.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Golden(const char* name) { return ReadFile(SourceDir() + "/tests/golden/" + name); }

TPCLDecodeResult RenderBytes(const std::string& s) {
  return TPCLDecoder().Render(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::vector<std::string> DumpBytes(const std::string& s, TPCLDecodeResult* result = nullptr) {
  std::vector<std::string> lines;
  TPCLDecodeResult r = TPCLDecoder().Dump(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
                                          [&](const std::string& l) { lines.push_back(l); });
  if (result) *result = r;
  return lines;
}

bool IsWhite(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }
bool IsBlack(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

TEST(PCLDecoder, BlackGoldenPageRendersItsRows) {
  TPCLDecodeResult r = RenderBytes(Golden("deskjet690_black_page.pcl"));
  ASSERT_TRUE(r.fOK) << r.fError;
  ASSERT_EQ(r.fPages.size(), 1u);
  const TPCLPageImage& p = r.fPages[0];
  EXPECT_EQ(p.fWidth, 2550);
  EXPECT_EQ(p.fHeight, 3300);
  EXPECT_EQ(r.fStats.fRowsByMethod[9], 3u);
  // Rows 0 and 1: pixels 16..39 black; row 5: every fourth pixel of 64 black.
  for (int y : {0, 1}) {
    EXPECT_TRUE(IsWhite(p.RasterPixel(15, y)));
    EXPECT_TRUE(IsBlack(p.RasterPixel(16, y)));
    EXPECT_TRUE(IsBlack(p.RasterPixel(39, y)));
    EXPECT_TRUE(IsWhite(p.RasterPixel(40, y)));
  }
  for (int y : {2, 3, 4, 6}) EXPECT_TRUE(IsWhite(p.RasterPixel(16, y))) << y;
  EXPECT_TRUE(IsBlack(p.RasterPixel(3, 5)));
  EXPECT_TRUE(IsWhite(p.RasterPixel(4, 5)));
}

TEST(PCLDecoder, ColourGoldenPageMapsPlanesToInks) {
  TPCLDecodeResult r = RenderBytes(Golden("deskjet895_colour_page.pcl"));
  ASSERT_TRUE(r.fOK) << r.fError;
  ASSERT_EQ(r.fPages.size(), 1u);
  const TPCLPageImage& p = r.fPages[0];
  EXPECT_EQ(p.fXDpi, 300);  // 600-dpi black is drawn on the 300-dpi colour grid
  EXPECT_EQ(r.fStats.fRowsByMethod[2], 2u);
  // Black pixels 16..39 of the first 600-dpi row are 8..19 at 300 dpi, each
  // covered by two of its four dots; row 3 repeats row 0.
  for (int y : {0, 3}) {
    for (int x : {8, 19}) {
      EXPECT_EQ(p.RasterPixel(x, y)[0], 127) << x << "," << y;
      EXPECT_EQ(p.RasterPixel(x, y)[2], 127) << x << "," << y;
    }
    EXPECT_TRUE(IsWhite(p.RasterPixel(20, y))) << y;
  }
  EXPECT_TRUE(IsWhite(p.RasterPixel(8, 1)));
}

// A hand-made colour row: one component each, levels from bit planes.
TEST(PCLDecoder, LevelsAndInks) {
  std::string s = "\x1b*g26W";
  const unsigned char crd[26] = {2, 4, 1, 44, 1, 44, 0, 2, 1, 44, 1, 44, 0, 4, 1, 44, 1, 44, 0, 4, 1, 44, 1, 44, 0, 4};
  s.append(reinterpret_cast<const char*>(crd), 26);
  // K plane, C low/high, M low/high, Y low/high; method 0.
  s += "\x1b*r1A\x1b*b0m";
  // clang-format off
  s += "1v"; s += '\x00';                  // no black
  s += "1v"; s += '\x80';                  // cyan level 1 at pixel 0
  s += "1v"; s += '\x80';                  // cyan level 3 at pixel 0
  s += "1v"; s += '\x40';                  // magenta level 1 at pixel 1
  s += "1v"; s += '\x00';
  s += "1v"; s += '\x00';
  s += "1W"; s += '\x20';                  // yellow level 2 at pixel 2
  // clang-format on
  s += "\f";
  TPCLDecodeResult r = RenderBytes(s);
  ASSERT_TRUE(r.fOK) << r.fError;
  ASSERT_EQ(r.fPages.size(), 1u);
  const TPCLPageImage& p = r.fPages[0];
  EXPECT_EQ(p.RasterPixel(0, 0)[0], 0);  // full cyan: no red
  EXPECT_EQ(p.RasterPixel(0, 0)[1], 255);
  EXPECT_EQ(p.RasterPixel(1, 0)[1], 170);  // a third of magenta
  EXPECT_EQ(p.RasterPixel(2, 0)[2], 85);   // two thirds of yellow
  EXPECT_TRUE(IsWhite(p.RasterPixel(3, 0)));
}

TEST(PCLDecoder, Method3DeltaRow) {
  // Row 0: bytes 0..1 = FF FF; row 1: one replacement of byte 1 = 00.
  std::string s = "\x1b*r1A\x1b*b3m3W";
  s += std::string("\x20\xFF\xFF", 3);
  s += "\x1b*b2W";
  s += std::string("\x01\x00", 2);
  s += "\f";
  TPCLDecodeResult r = RenderBytes(s);
  ASSERT_TRUE(r.fOK) << r.fError;
  const TPCLPageImage& p = r.fPages.at(0);
  EXPECT_TRUE(IsBlack(p.RasterPixel(15, 0)));
  EXPECT_TRUE(IsBlack(p.RasterPixel(7, 1)));
  EXPECT_TRUE(IsWhite(p.RasterPixel(8, 1)));
}

TEST(PCLDecoder, DumpListsCommandsAndDecodesPML) {
  std::string s = std::string(3, '\0') + "\x1b"
                                         "E\x1b%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n";
  s += std::string("\x1b&b17WPML \x04\x00\x07\x01\x04\x01\x05\x03\x02\x05\x08\x01\xE8", 23);
  s += "\x1b*b2m3V";
  s += std::string("\x00\x01\x02", 3);
  s += "0W\f";
  TPCLDecodeResult r;
  const std::vector<std::string> lines = DumpBytes(s, &r);
  ASSERT_TRUE(r.fOK) << r.fError;
  const std::vector<std::string> expected = {
      "3 zero bytes",
      "\\eE",
      "\\e%-12345X",
      "PJL \"@PJL ENTER LANGUAGE=PCL3GUI\\n\"",
      "\\e&b17W [17 bytes] PML request, object 01.04.01.05.03.02.05, type 08, value E8 (-24)",
      "\\e*b2M",
      "\\e*b3V [3 bytes]",
      "\\e*b0W [0 bytes]",
      "\\f",
  };
  EXPECT_EQ(lines, expected);
}

// Garbage never crashes the decoder; broken structure is reported.
TEST(PCLDecoder, MalformedStreams) {
  struct Case {
    const char* name;
    std::string bytes;
    int ok;  // 1 decodes, 0 reports an error, -1 either
  };
  const std::string crd = std::string("\x1b*g26W\x02\x04", 8);
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"lone escape at the end", "\x1b", false},
      {"unterminated parameter", "\x1b*b12", false},
      {"group left open at the end", "\x1b*r1A\x1b*b0m1w\x01", true},
      {"group left open before an escape", "\x1b*r1A\x1b*b0m1w\x01\x1b*rC\f", true},
      {"data longer than the stream", "\x1b*b500W\x01\x02", false},
      {"number too long", "\x1b*b99999999999999999W", false},
      {"bad character in a command", std::string("\x1b*b1\x01", 5), false},
      {"configuration too short", crd + std::string(18, '\0'), false},
      {"configuration with zero resolution", "\x1b*g8W" + std::string("\x02\x01\x00\x00\x00\x00\x00\x02", 8), false},
      {"unknown compression method", std::string("\x1b*b7M\x1b*r1A\x1b*b1W\x00", 16), false},
      {"huge skip", "\x1b*r1A\x1b*b999999999Y\x1b*b0m1W\x01\f", true},
      {"method 9 offsets past the row", "\x1b*r1A\x1b*b9m6W" + std::string("\x7F\xFF\xFF\xFF\xFF\x01", 6) + "\f", true},
      {"method 2 run past the row",
       "\x1b*r1A\x1b*b2m" +
           [] {
             std::string s;
             for (int i = 0; i < 400; ++i) s += std::string("\x1b*b2v\x81\x55", 7);
             return s;
           }() +
           "\x1b*b0W\f",
       true},
      {"random bytes",
       [] {
         std::string s;
         unsigned x = 7;
         for (int i = 0; i < 20000; ++i) {
           x = x * 1103515245 + 12345;
           s += char((x >> 16) & 0xFF);
         }
         return s;
       }(),
       -1},
  };
  // Small pages keep the many pages of random input cheap.
  TPCLDecodeLimits limits;
  limits.fMaxWidth = 64;
  limits.fMaxHeight = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPCLDecodeResult r = TPCLDecoder(limits).Render(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    if (c.ok >= 0) { EXPECT_EQ(r.fOK, c.ok == 1) << r.fError; }
    if (!r.fOK) { EXPECT_FALSE(r.fError.empty()); }
    TPCLDecodeResult d;
    DumpBytes(c.bytes, &d);  // must not crash either
  }
}

// How other writers phrase rows: what each variant must print.
TEST(PCLDecoder, VariantRowPhrasings) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t row;  // the row looked at, its first pixel
    uint8_t rgb[3];
  };
  // Three planes (C, M, Y) of one byte each, all dots set: a black row.
  const std::string blackRow =
      "\x1b*b2v" + std::string("\x00\xff", 2) + "2v" + std::string("\x00\xff", 2) + "2W" + std::string("\x00\xff", 2);
  const std::vector<Case> cases = {
      {"rows go on after an upper-case skip", "\x1b*r1A\x1b*b0m\x1b*b2Y1w\xff\x1b*rC\f", 2, {0, 0, 0}},
      {"delta row: planes not sent repeat their seed",
       "\x1b*r-3U\x1b*r1A\x1b*b3m" + blackRow + "\x1b*b0W\x1b*rC\f",
       1,
       {0, 0, 0}},
      {"replacement row: planes not sent are blank",
       "\x1b*r-3U\x1b*r1A\x1b*b0m\x1b*b1v\xff"
       "1v\xff"
       "1W\xff\x1b*b0W\x1b*rC\f",
       1,
       {255, 255, 255}},
  };
  TPCLDecodeLimits limits;
  limits.fMaxWidth = 96;  // the raster starts 75 pixels in
  limits.fMaxHeight = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPCLDecodeResult r = TPCLDecoder(limits).Render(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    ASSERT_TRUE(r.fOK) << r.fError;
    ASSERT_EQ(r.fPages.size(), 1u);
    const uint8_t* px = r.fPages[0].RasterPixel(0, c.row);
    EXPECT_EQ(px[0], c.rgb[0]);
    EXPECT_EQ(px[1], c.rgb[1]);
    EXPECT_EQ(px[2], c.rgb[2]);
  }
}

// The first inked pixel of a page (reading order), in sheet pixels.
struct TInk {
  int32_t x = -1, y = -1;
};
TInk FirstInk(const TPCLPageImage& p, int32_t fromRow = 0) {
  for (int32_t y = fromRow; y < p.fHeight; ++y)
    for (int32_t x = 0; x < p.fWidth; ++x)
      if (!IsWhite(p.Pixel(x, y))) return {x, y};
  return {};
}

// Rows land where the printer prints them: the raster's column 0 at the
// logical page's left edge (0.25 inch on US Letter, 3.4 mm on A4), rows at
// the cursor, which moves between rows too, in the stream's units.
TEST(PCLDecoder, RowsLandAtTheCursorFromThePrintersOrigin) {
  const std::string row = std::string("\x1b*b1W\x80", 6);  // one dot at raster column 0
  struct Case {
    const char* name;
    std::string bytes;
    int32_t dpi;
    TInk first, second;  // the second: first ink at or below first.y + 2
  } cases[] = {
      {"Letter: column 0 at 0.25 inch", "\x1b*r1A" + row, 300, {75, 0}, {}},
      {"A4: column 0 at 3.4 mm", "\x1b&l26A\x1b*r1A" + row, 300, {40, 0}, {}},
      {"cursor before the raster", "\x1b*p300Y\x1b*r1A" + row, 300, {75, 300}, {}},
      {"cursor moves between rows", "\x1b*r1A\x1b*p100Y" + row + "\x1b*p600Y" + row, 300, {75, 100}, {75, 600}},
      {"relative moves", "\x1b*r1A\x1b*p100Y" + row + "\x1b*p+50Y" + row, 300, {75, 100}, {75, 151}},
      {"decipoints", "\x1b&a720V\x1b*r1A" + row, 300, {75, 300}, {}},
      {"in units of 600 per inch", "\x1b&u600D\x1b*p600Y\x1b*r1A" + row, 300, {75, 300}, {}},
      {"below a top margin of 4/48 inch", "\x1b&l48D\x1b&l4E\x1b&l6D\x1b*p262Y\x1b*r1A" + row, 300, {75, 287}, {}},
      {"raster at the cursor column", "\x1b*p300X\x1b*r1A" + row, 300, {375, 0}, {}},
      {"raster at the left edge", "\x1b*p300X\x1b*r0A" + row, 300, {75, 0}, {}},
      // clang-format off
      {"a 600-dpi stream at its resolution", "\x1b&u600D\x1b*t600R\x1b*p600Y\x1b*p600X\x1b*r1A" + row, 600,
       {750, 600}, {}},
      {"a print mode command carries no data", "\x1b&k1W\x1b*b2M\x1b*r1A\x1b*b2W" + std::string("\x00\x80", 2), 300,
       {75, 0}, {}},
      // clang-format on
  };
  TPCLDecodeLimits limits;  // the top left of the sheet is enough
  limits.fMaxWidth = 1000;
  limits.fMaxHeight = 800;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.bytes += "\x1b*rC\f";
    TPCLDecodeResult r = TPCLDecoder(limits).Render(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    ASSERT_TRUE(r.fOK) << r.fError;
    ASSERT_EQ(r.fPages.size(), 1u);
    const TPCLPageImage& p = r.fPages[0];
    EXPECT_EQ(p.fXDpi, c.dpi);
    const TInk first = FirstInk(p);
    EXPECT_EQ(first.x, c.first.x);
    EXPECT_EQ(first.y, c.first.y);
    const TInk second = FirstInk(p, first.y + 2);
    EXPECT_EQ(second.x, c.second.x);
    EXPECT_EQ(second.y, c.second.y);
  }
}

TEST(PCLDecoder, PageLimitIsEnforced) {
  TPCLDecodeLimits limits;
  limits.fMaxPages = 3;
  limits.fMaxWidth = 8;
  limits.fMaxHeight = 8;
  const std::string s(10, '\f');
  TPCLDecodeResult r = TPCLDecoder(limits).Render(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  EXPECT_FALSE(r.fOK);
  EXPECT_EQ(r.fPages.size(), 3u);
}

// The command-line tools: dump to a stream, render PNG files, clean errors.
TEST(PCLDecoder, DumpAndRenderFiles) {
  TTempFolder dir;
  const std::string golden = SourceDir() + "/tests/golden/deskjet690_black_page.pcl";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  auto text = [](std::FILE* f) {
    std::string s;
    std::rewind(f);
    for (int ch; (ch = std::fgetc(f)) != EOF;) s += char(ch);
    return s;
  };
  EXPECT_EQ(PCLDumpFile(golden, out, err), 0);
  const std::string dump = text(out);
  EXPECT_EQ(dump.substr(0, 19), "645 zero bytes\n\\eE\n");
  EXPECT_NE(dump.find("\\e*g8W [8 bytes] configure raster data, 1 components: 300x300/2\n"), std::string::npos) << dump;

  EXPECT_EQ(PCLRenderFile(golden, dir.File("page"), out, err), 0);
  const std::string png = ReadFile(dir.File("page-1.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_TRUE(ReadFile(dir.File("page-2.png")).empty());

  EXPECT_EQ(PCLDumpFile(dir.File("missing.pcl"), out, err), 1);
  EXPECT_EQ(PCLRenderFile(golden, dir.File("no/such/folder/page"), out, err), 1);
  const std::string errors = text(err);
  EXPECT_NE(errors.find("cannot open"), std::string::npos) << errors;
  EXPECT_NE(errors.find("cannot write"), std::string::npos) << errors;
  std::fclose(out);
  std::fclose(err);
}

// 2400 dpi on a ledger sheet: refused before any page memory is taken.
TEST(PCLDecoder, OversizedPageIsRefused) {
  const std::string s =
      "\x1b*g8W" + std::string("\x02\x01\x09\x60\x09\x60\x00\x02", 8) + "\x1b&l6A\x1b*r1A\x1b*b0m1W\x01\f";
  TPCLDecodeResult r = RenderBytes(s);
  EXPECT_FALSE(r.fOK);
  EXPECT_NE(r.fError.find("page too large"), std::string::npos) << r.fError;
  EXPECT_TRUE(r.fPages.empty());
}

TEST(PCLDecoder, PNGHasSignatureAndSize) {
  TPCLPageImage page;
  page.fWidth = 3;
  page.fHeight = 2;
  page.fRGB.assign(18, 200);
  const std::vector<uint8_t> png = EncodePNG(page);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(png[19], 3);  // width, big-endian
  EXPECT_EQ(png[23], 2);  // height
}

// Ghostscript's DeskJet devices as another writer of the streams we read.
bool FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Mean colour of a square of the page, to read halftoned areas.
struct TMean {
  int r, g, b;
};
TMean MeanColour(const TPCLPageImage& p, int cx, int cy, int half = 20) {
  long sum[3] = {0, 0, 0}, n = 0;
  for (int y = cy - half; y < cy + half; ++y)
    for (int x = cx - half; x < cx + half; ++x) {
      const uint8_t* px = p.Pixel(x, y);
      for (int i = 0; i < 3; ++i) sum[i] += px[i];
      ++n;
    }
  return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}

TEST(PCLDecoder, ReadsGhostscriptDeskJetStreams) {
  if (!FindOnPath("gs")) GTEST_SKIP() << "ghostscript is not installed";
  TTempFolder dir;
  const std::string ps = dir.File("page.ps");
  {
    std::ofstream out(ps);
    out << "%!PS\n/inch {72 mul} def\n"
           "1 0 0 setrgbcolor 1 inch 8 inch 2 inch 1 inch rectfill\n"      // red bar
           "0 1 0 setrgbcolor 3.5 inch 8 inch 2 inch 1 inch rectfill\n"    // green bar
           "0 0 1 setrgbcolor 6 inch 8 inch 1.5 inch 1 inch rectfill\n"    // blue bar
           "0 setgray 1 inch 5 inch 3 inch 0.5 inch rectfill\n"            // black bar
           "1 1 0 setrgbcolor 4.25 inch 3 inch 1.5 inch 0 360 arc fill\n"  // yellow disc
           "showpage\n";
  }
  for (const char* device : {"cdj970", "cdj670"}) {
    SCOPED_TRACE(device);
    const std::string pcl = dir.File(std::string(device) + ".pcl");
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", std::string("-sDEVICE=") + device, "-r300",
                          "-sPAPERSIZE=letter", "-sOutputFile=" + pcl, ps}),
              0);
    const std::string bytes = ReadFile(pcl);
    ASSERT_FALSE(bytes.empty());
    TPCLDecodeResult r = RenderBytes(bytes);
    ASSERT_TRUE(r.fOK) << r.fError;
    ASSERT_EQ(r.fPages.size(), 1u);
    const TPCLPageImage& p = r.fPages[0];
    EXPECT_EQ(p.fXDpi, 300);
    EXPECT_NEAR(p.fWidth, 2550, 120);
    EXPECT_NEAR(p.fHeight, 3300, 120);
    EXPECT_GT(p.fRowsPrinted, 900);
    // Centres of the shapes, in 300-dpi pixels from the top left of the sheet.
    const TMean red = MeanColour(p, 600, 750), green = MeanColour(p, 1350, 750), blue = MeanColour(p, 2025, 750);
    const TMean black = MeanColour(p, 750, 1725), yellow = MeanColour(p, 1275, 2400), white = MeanColour(p, 1275, 1200);
    EXPECT_GT(red.r, 160);
    EXPECT_LT(red.g, 100);
    EXPECT_LT(red.b, 100);
    EXPECT_GT(green.g, 160);
    EXPECT_LT(green.b, 100);
    EXPECT_GT(blue.b, 160);
    EXPECT_LT(blue.r, blue.b - 60);
    EXPECT_LT(black.r + black.g + black.b, 150);
    EXPECT_GT(yellow.r, 160);
    EXPECT_GT(yellow.g, 160);
    EXPECT_LT(yellow.b, yellow.r - 60);
    EXPECT_EQ(white.r + white.g + white.b, 3 * 255);
  }
}

// The top left corner of the ink near (x, y) (sheet pixels), searched in a
// window around it; {-1, -1} when there is none.
TInk InkCorner(const TPCLPageImage& p, int32_t x, int32_t y, int32_t reach = 60) {
  TInk corner{INT32_MAX, INT32_MAX};
  for (int32_t yy = std::max(0, y - reach); yy < std::min(p.fHeight, y + reach); ++yy)
    for (int32_t xx = std::max(0, x - reach); xx < std::min(p.fWidth, x + reach); ++xx)
      if (p.Pixel(xx, yy)[0] < 128) {
        corner.x = std::min(corner.x, xx);
        corner.y = std::min(corner.y, yy);
      }
  return corner.x == INT32_MAX ? TInk{} : corner;
}

// HP's own driver (hpijs, through Ghostscript) moves the cursor before each
// group of rows and keeps its own top margin: its marks land where the
// page puts them, across the sheet to the dot and down it as one block.
TEST(PCLDecoder, PlacesTheRowsOfHPsDriverWhereTheyBelong) {
  if (!FindOnPath("gs")) GTEST_SKIP() << "ghostscript is not installed";
  if (!FindOnPath("hpijs")) GTEST_SKIP() << "hpijs is not installed (package printer-driver-hpijs)";
  TTempFolder dir;
  struct Paper {
    const char* name;
    int widthPoints, heightPoints;
  } papers[] = {{"letter", 612, 792}, {"a4", 595, 842}};
  // 10-point squares, their top left corners in points from the sheet's top left.
  const int marks[][2] = {{72, 72}, {300, 382}, {500, 682}};
  for (const Paper& paper : papers) {
    SCOPED_TRACE(paper.name);
    const std::string ps = dir.File(std::string(paper.name) + ".ps");
    {
      std::ofstream out(ps);
      out << "%!PS\n0 setgray\n";
      for (const auto& m : marks) out << m[0] << " " << paper.heightPoints - m[1] - 10 << " 10 10 rectfill\n";
      out << "showpage\n";
    }
    const std::string pcl = dir.File(std::string(paper.name) + ".pcl");
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ijs", "-sIjsServer=hpijs",
                          "-sDeviceManufacturer=HEWLETT-PACKARD", "-sDeviceModel=DESKJET 970", "-dIjsUseOutputFD",
                          std::string("-sPAPERSIZE=") + paper.name, "-dFIXEDMEDIA", "-sOutputFile=" + pcl, ps}),
              0);
    TPCLDecodeResult r = RenderBytes(ReadFile(pcl));
    ASSERT_TRUE(r.fOK) << r.fError;
    ASSERT_EQ(r.fPages.size(), 1u);
    const TPCLPageImage& p = r.fPages[0];
    int32_t drop = 0;
    for (size_t i = 0; i < std::size(marks); ++i) {
      SCOPED_TRACE(i);
      const int32_t x = int32_t(std::lround(marks[i][0] * 300 / 72.0));
      const int32_t y = int32_t(std::lround(marks[i][1] * 300 / 72.0));
      const TInk corner = InkCorner(p, x, y);
      ASSERT_GE(corner.x, 0);
      EXPECT_NEAR(corner.x, x, 1);
      // The driver expects the printer's first row a little below the
      // sheet's edge (1/24 inch): every mark is that much higher, none moves.
      if (i == 0) drop = y - corner.y;
      EXPECT_NEAR(y - corner.y, drop, 1);
    }
    EXPECT_GE(drop, 0);
    EXPECT_LE(drop, 15);
  }
}

// A real document through Ghostscript's DeskJet devices, held against
// Ghostscript's own rendering of the same page: the decoder has to read
// streams it was not written beside.
struct TRGBImage {
  int32_t fWidth = 0, fHeight = 0;
  std::vector<uint8_t> fRGB;
  const uint8_t* Pixel(int32_t x, int32_t y) const { return &fRGB[(size_t(y) * fWidth + x) * 3]; }
};

bool ReadPPM(const std::string& path, TRGBImage* image) {
  const std::string s = ReadFile(path);
  size_t i = 0;
  auto token = [&]() {
    for (;;) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      if (i < s.size() && s[i] == '#') {
        while (i < s.size() && s[i] != '\n') ++i;
        continue;
      }
      break;
    }
    const size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  };
  if (token() != "P6") return false;
  image->fWidth = std::atoi(token().c_str());
  image->fHeight = std::atoi(token().c_str());
  if (token() != "255" || image->fWidth <= 0 || image->fHeight <= 0) return false;
  ++i;
  const size_t n = size_t(image->fWidth) * image->fHeight * 3;
  if (i > s.size() || s.size() - i < n) return false;
  image->fRGB.assign(s.begin() + i, s.begin() + i + n);
  return true;
}

// Box blur of radius r, standing for the eye at reading distance: halftone
// dots and error diffusion become the tones they print.
TRGBImage Blur(const TRGBImage& in, int r) {
  const int32_t w = in.fWidth, h = in.fHeight;
  std::vector<uint16_t> rows(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int c = 0; c < 3; ++c) {
      long sum = 0;
      int count = 0;
      for (int32_t x = 0; x < std::min(w, r + 1); ++x, ++count) sum += in.Pixel(x, y)[c];
      for (int32_t x = 0; x < w; ++x) {
        rows[(size_t(y) * w + x) * 3 + c] = uint16_t(sum / count);
        if (x + r + 1 < w) sum += in.Pixel(x + r + 1, y)[c], ++count;
        if (x - r >= 0) sum -= in.Pixel(x - r, y)[c], --count;
      }
    }
  }
  TRGBImage out;
  out.fWidth = w;
  out.fHeight = h;
  out.fRGB.resize(size_t(w) * h * 3);
  for (int32_t x = 0; x < w; ++x) {
    for (int c = 0; c < 3; ++c) {
      long sum = 0;
      int count = 0;
      auto at = [&](int32_t y) { return rows[(size_t(y) * w + x) * 3 + c]; };
      for (int32_t y = 0; y < std::min(h, r + 1); ++y, ++count) sum += at(y);
      for (int32_t y = 0; y < h; ++y) {
        out.fRGB[(size_t(y) * w + x) * 3 + c] = uint8_t(sum / count);
        if (y + r + 1 < h) sum += at(y + r + 1), ++count;
        if (y - r >= 0) sum -= at(y - r), --count;
      }
    }
  }
  return out;
}

TRGBImage FromPage(const TPCLPageImage& page) {
  TRGBImage image;
  image.fWidth = page.fWidth;
  image.fHeight = page.fHeight;
  image.fRGB = page.fRGB;
  return image;
}

int Darkness(const uint8_t* p) { return 765 - p[0] - p[1] - p[2]; }

// The shift that lines up a profile of ink (per row or per column) with the
// reference's: the printer puts the raster at its own margins.
int BestShift(const std::vector<long>& ours, const std::vector<long>& reference, int range) {
  int best = 0;
  double bestError = -1;
  for (int shift = -range; shift <= range; ++shift) {
    double error = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      const long j = long(i) - shift;
      const long v = (j >= 0 && j < long(ours.size())) ? ours[j] : 0;
      error += std::abs(double(v - reference[i]));
    }
    if (bestError < 0 || error < bestError) bestError = error, best = shift;
  }
  return best;
}

struct TComparison {
  int fShiftX = 0, fShiftY = 0;
  double fMeanError = 0;       // per channel, 0..255, over the whole page
  double fInkedMeanError = 0;  // per channel, over what the reference inks
  double fInkFound = 0;        // share of the reference's ink that we ink too
  double fStrayInk = 0;        // share of the reference's paper that we ink
  double fInkAgreement = 0;    // mean cosine of the ink vectors where both ink
};

constexpr int kBlurRadius = 6;  // a 13-pixel box: 1/23 inch at 300 dpi

// Ours against the blurred reference.
TComparison Compare(const TRGBImage& ours, const TRGBImage& b) {
  TComparison result;
  const TRGBImage a = Blur(ours, kBlurRadius);
  std::vector<long> aRows(a.fHeight), bRows(b.fHeight), aCols(a.fWidth), bCols(b.fWidth);
  for (int32_t y = 0; y < a.fHeight; ++y)
    for (int32_t x = 0; x < a.fWidth; ++x) {
      aRows[y] += Darkness(a.Pixel(x, y));
      aCols[x] += Darkness(a.Pixel(x, y));
    }
  for (int32_t y = 0; y < b.fHeight; ++y)
    for (int32_t x = 0; x < b.fWidth; ++x) {
      bRows[y] += Darkness(b.Pixel(x, y));
      bCols[x] += Darkness(b.Pixel(x, y));
    }
  result.fShiftX = BestShift(aCols, bCols, 150);
  result.fShiftY = BestShift(aRows, bRows, 150);
  static const uint8_t kWhite[3] = {255, 255, 255};
  double total = 0, inkedTotal = 0, cosines = 0;
  long both = 0;
  long inked = 0, found = 0, paper = 0, stray = 0;
  for (int32_t y = 0; y < b.fHeight; ++y)
    for (int32_t x = 0; x < b.fWidth; ++x) {
      const int32_t ax = x - result.fShiftX, ay = y - result.fShiftY;
      const uint8_t* p = (ax >= 0 && ay >= 0 && ax < a.fWidth && ay < a.fHeight) ? a.Pixel(ax, ay) : kWhite;
      const uint8_t* q = b.Pixel(x, y);
      const double e = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
      total += e;
      if (Darkness(q) > 90) {
        ++inked;
        inkedTotal += e;
        if (Darkness(p) > 30) {
          ++found;
          const double u[3] = {255.0 - p[0], 255.0 - p[1], 255.0 - p[2]};
          const double v[3] = {255.0 - q[0], 255.0 - q[1], 255.0 - q[2]};
          cosines += (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) /
                     std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
          ++both;
        }
      } else if (Darkness(q) < 6) {
        ++paper;
        if (Darkness(p) > 90) ++stray;
      }
    }
  result.fMeanError = total / (3.0 * b.fWidth * b.fHeight);
  result.fInkedMeanError = inked ? inkedTotal / (3.0 * double(inked)) : 0;
  result.fInkFound = inked ? double(found) / double(inked) : 1;
  result.fStrayInk = paper ? double(stray) / double(paper) : 0;
  result.fInkAgreement = both ? cosines / double(both) : 0;
  return result;
}

TEST(PCLDecoder, ReadsGhostscriptStreamsOfARealDocument) {
  const std::string pdf = "/usr/share/doc/ghostscript/GS9_Color_Management.pdf";
  if (!FindOnPath("gs")) GTEST_SKIP() << "ghostscript is not installed";
  if (access(pdf.c_str(), R_OK) != 0) GTEST_SKIP() << pdf << " is missing (package ghostscript-doc)";
  TTempFolder dir;
  // A page of photographs, colour shapes and coloured text.
  const std::string page = "19";
  const std::vector<std::string> common = {
      "gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-r300", "-dFirstPage=" + page, "-dLastPage=" + page};
  auto gs = [&](const std::string& device, const std::string& out) {
    std::vector<std::string> args = common;
    args.push_back("-sDEVICE=" + device);
    args.push_back("-sOutputFile=" + out);
    args.push_back(pdf);
    return RunProgram(args);
  };
  TRGBImage reference;
  ASSERT_EQ(gs("ppmraw", dir.File("reference.ppm")), 0);
  ASSERT_TRUE(ReadPPM(dir.File("reference.ppm"), &reference));
  const TRGBImage blurredReference = Blur(reference, kBlurRadius);
  for (const char* device : {"cdj970", "cdj670"}) {
    SCOPED_TRACE(device);
    const std::string pcl = dir.File(std::string(device) + ".pcl");
    ASSERT_EQ(gs(device, pcl), 0);
    TPCLDecodeResult r = RenderBytes(ReadFile(pcl));
    ASSERT_TRUE(r.fOK) << r.fError;
    ASSERT_EQ(r.fPages.size(), 1u);
    const TPCLPageImage& p = r.fPages[0];
    EXPECT_EQ(p.fWidth, reference.fWidth);
    EXPECT_EQ(p.fHeight, reference.fHeight);
    const TComparison c = Compare(FromPage(p), blurredReference);
    std::printf("%s: shift %d,%d; mean error %.2f, on ink %.1f; ink found %.3f, stray %.4f; ink agreement %.3f\n",
                device, c.fShiftX, c.fShiftY, c.fMeanError, c.fInkedMeanError, c.fInkFound, c.fStrayInk,
                c.fInkAgreement);
    // Lighter than the reference: the device thins its dots for ink spread
    // and leaves black to the colour inks in dark colours; hue and place hold.
    EXPECT_LT(std::abs(c.fShiftX), 100);
    EXPECT_LT(std::abs(c.fShiftY), 100);
    EXPECT_LT(c.fMeanError, 8.0);
    EXPECT_LT(c.fInkedMeanError, 80.0);
    EXPECT_GT(c.fInkFound, 0.93);
    EXPECT_LT(c.fStrayInk, 0.002);
    EXPECT_GT(c.fInkAgreement, 0.88);
  }
}

}  // namespace
