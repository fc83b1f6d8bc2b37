// SPDX-License-Identifier: GPL-2.0-or-later
#include "service_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "font5x7.h"
#include "imaging/model_rules.h"
#include "pcl/compressor.h"
#include "pcl/model_families.h"
#include "pcl/pcl_cmd_queue.h"
#include "pcl/pcl_encapsulator.h"
#include "runtime/mem_mgr.h"
#include "transport/ferl_io.h"

namespace {

// --- capture of the bytes the queue sends ---

class TStreamSink : public TFerlIO {
 public:
  bool Open() override { return true; }
  void Send(const char* data, long length) override { fBytes.insert(fBytes.end(), data, data + length); }
  void Flush() override {}
  void Close() override {}
  std::vector<uint8_t> fBytes;
};

// Installs the sink (and a memory manager when there is none) for one build.
class TBuildScope {
 public:
  TBuildScope() {
    FJ_ASSERT(gSocket == nullptr);
    if (!gMemMgr) {
      fOwnMemMgr = new MemMgr(8);
      gMemMgr = fOwnMemMgr;
    }
    gSocket = &fSink;
  }
  ~TBuildScope() {
    gSocket = nullptr;
    if (fOwnMemMgr) {
      delete fOwnMemMgr;
      gMemMgr = nullptr;
    }
  }
  std::vector<uint8_t> Take() { return std::move(fSink.fBytes); }

 private:
  TStreamSink fSink;
  MemMgr* fOwnMemMgr = nullptr;
};

// The first model of the add-printer list that the family serves, so that no
// model number is spelled here.
const char* ModelOf(EEncapsulatorFamily family) {
  for (const TModelSeries& series : addPrinterModelList())
    for (const TModelListEntry& m : series.fModels)
      if (encapsulatorFamily(m.fText) == family) return m.fText;
  FJ_ASSERT(!"a model for every family");
  return "";
}

// --- page drawing: black on the black grid, colour levels on the colour grid ---

constexpr int kPageWidth = 2400;   // colour pixels at 300 dpi: 8 inches
constexpr int kPageHeight = 3000;  // 10 inches

enum EInk { eCyan = 0, eMagenta = 1, eYellow = 2 };

class TInkCanvas {
 public:
  // kScale 1: black at 300 dpi; 2: black at 600 dpi.
  explicit TInkCanvas(int kScale, int height = kPageHeight)
      : fKScale(kScale), fWidth(kPageWidth), fHeight(height), fK(size_t(fWidth) * kScale * fHeight * kScale, 0) {
    for (auto& c : fColor) c.assign(size_t(fWidth) * fHeight, 0);
  }

  int KScale() const { return fKScale; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }

  // Rectangles in black-grid dots, [x0, x1) x [y0, y1).
  void Black(int x0, int y0, int x1, int y1) {
    const int W = fWidth * fKScale, H = fHeight * fKScale;
    for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(W, x1); ++x) fK[size_t(y) * W + x] = 1;
  }
  // Rectangles in colour pixels, level 1..3.
  void Color(EInk ink, int x0, int y0, int x1, int y1, uint8_t level = 3) {
    for (int y = std::max(0, y0); y < std::min(fHeight, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(fWidth, x1); ++x)
        fColor[ink][size_t(y) * fWidth + x] = std::max(fColor[ink][size_t(y) * fWidth + x], level);
  }
  // Text in black at (x, y) colour pixels, each font dot `scale` colour pixels.
  void Text(int x, int y, int scale, const char* text) {
    const int s = fKScale;
    for (; *text; ++text, x += 6 * scale) {
      const TGlyph5x7* g = FindGlyph5x7(*text);
      if (!g) continue;
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
          if (g->rows[r][c] == '#')
            Black((x + c * scale) * s, (y + r * scale) * s, (x + (c + 1) * scale) * s, (y + (r + 1) * scale) * s);
    }
  }

  bool KDot(int x, int y) const { return fK[size_t(y) * fWidth * fKScale + x] != 0; }
  uint8_t Level(EInk ink, int x, int y) const { return fColor[ink][size_t(y) * fWidth + x]; }

 private:
  int fKScale, fWidth, fHeight;
  std::vector<uint8_t> fK;
  std::vector<uint8_t> fColor[3];
};

// A raster of `planes` planes of up to `bytes` bytes; planes beyond the first
// are added here, so no capability rules are needed for the tool.
std::unique_ptr<TRaster> MakeRaster(ERasterType type, int planes, long bytes) {
  auto r = std::make_unique<TRaster>(eKRaster, bytes * 8);
  r->fType = type;
  for (int i = 1; i < planes; ++i) {
    r->fPlane[i].fCapacity = static_cast<int32>(bytes);
    r->fPlane[i].fBits = static_cast<uint8*>(gMemMgr->AllocBlock(bytes, __FILE__, __LINE__, "", 1, 24));
    FJ_ASSERT(r->fPlane[i].fBits);
  }
  r->fNumPlanes = planes;
  return r;
}

void PackBits(TRasterPlane& plane, int width, const std::function<bool(int)>& on) {
  const int bytes = (width + 7) / 8;
  std::memset(plane.fBits, 0, bytes);
  for (int x = 0; x < width; ++x)
    if (on(x)) plane.fBits[x >> 3] |= static_cast<uint8>(0x80 >> (x & 7));
  plane.fLength = bytes;
}

// Fills the planes of colour row y; false when the row is blank.
// eKCMYRaster: K, C, M, Y one bit each. eKKCMY2Raster: two black rows at
// 600 dpi, then the low and high bit of C, M and Y.
bool FillRow(const TInkCanvas& cv, ERasterType type, int y, TRaster& r) {
  const int W = cv.Width();
  int p = 0;
  if (type == eKKCMY2Raster) {
    for (int s = 0; s < 2; ++s) PackBits(r.fPlane[p++], W * 2, [&](int x) { return cv.KDot(x, y * 2 + s); });
    for (EInk ink : {eCyan, eMagenta, eYellow}) {
      PackBits(r.fPlane[p++], W, [&](int x) { return (cv.Level(ink, x, y) & 1) != 0; });
      PackBits(r.fPlane[p++], W, [&](int x) { return (cv.Level(ink, x, y) & 2) != 0; });
    }
  } else {
    PackBits(r.fPlane[p++], W, [&](int x) { return cv.KDot(x, y); });
    if (type == eKCMYRaster)
      for (EInk ink : {eCyan, eMagenta, eYellow})
        PackBits(r.fPlane[p++], W, [&](int x) { return cv.Level(ink, x, y) != 0; });
  }
  for (int i = 0; i < p; ++i)
    for (int b = 0; b < r.fPlane[i].fLength; ++b)
      if (r.fPlane[i].fBits[b]) return true;
  return false;
}

// One page through the encapsulator: page start, the printed rows, form feed.
void EncapsulatedPage(TPCL_encapsulator& e, const TInkCanvas& cv, ERasterType type) {
  const int planes = type == eKKCMY2Raster ? 8 : type == eKCMYRaster ? 4 : 1;
  auto raster = MakeRaster(type, planes, long(cv.Width()) * cv.KScale() / 8);
  e.startPage();
  for (int y = 0; y < cv.Height(); ++y)
    if (FillRow(cv, type, y, *raster)) e.printRasters(*raster, y);
  e.endPage();
}

// Method 3 (delta row) for the result page of the older families.
long DeltaRow(const uint8_t* cur, const uint8_t* seed, long width, uint8_t* out) {
  uint8_t* o = out;
  long pos = 0, x = 0;
  while (x < width) {
    if (cur[x] == seed[x]) {
      ++x;
      continue;
    }
    long n = 0;
    while (x + n < width && n < 8 && cur[x + n] != seed[x + n]) ++n;
    const long offset = x - pos;
    *o++ = static_cast<uint8_t>(((n - 1) << 5) | std::min(offset, 31L));
    if (offset >= 31) TPCL_Compressor::outputVLIBytes(offset - 31, o);
    std::memcpy(o, cur + x, n);
    o += n;
    x += n;
    pos = x;
  }
  return o - out;
}

// A page written row by row through the queue, for the compression methods
// the encapsulator does not use (3), or that its family does not use (2).
void DirectPage(TPCL_Cmd_Queue& q, const TInkCanvas& cv, int method) {
  FJ_ASSERT(cv.KScale() == 1);
  const long bytes = cv.Width() / 8;
  auto raster = MakeRaster(eKCMYRaster, 4, bytes);
  std::vector<std::vector<uint8_t>> seed(4, std::vector<uint8_t>(bytes, 0));
  std::vector<uint8_t> out(2 * bytes + 16);
  TPCL_Compressor packBits(bytes, eMode2Compression);
  char cmd[32];
  q.sendCStringCMD("\x1b*r1A");                         // start raster graphics
  std::snprintf(cmd, sizeof cmd, "\x1b*b%dM", method);  // compression method
  q.sendCStringCMD(cmd);
  long last = -1;
  for (int y = 0; y < cv.Height(); ++y) {
    if (!FillRow(cv, eKCMYRaster, y, *raster)) continue;
    if (y != last + 1) {
      std::snprintf(cmd, sizeof cmd, "\x1b*b%ldY", y - last - 1);  // skip blank rows
      q.sendCStringCMD(cmd);
      for (auto& s : seed) std::fill(s.begin(), s.end(), 0);
    }
    last = y;
    for (int p = 0; p < 4; ++p) {
      uint8_t* data = out.data();
      int32 len = 0;
      if (method == 3) {
        len = static_cast<int32>(DeltaRow(raster->fPlane[p].fBits, seed[p].data(), bytes, data));
      } else {
        packBits.compressRaster(raster->fPlane[p].fBits, nullptr, bytes, &data, &len);
      }
      std::memcpy(seed[p].data(), raster->fPlane[p].fBits, bytes);
      std::snprintf(cmd, sizeof cmd, p < 3 ? "\x1b*b%dV" : "\x1b*b%dW", len);  // one plane; W ends the row
      q.sendCStringCMD(cmd, data, len);
    }
  }
}

// --- page content ---

// One set of alignment patterns: count patterns side by side, each with black
// lines above and colour lines below that are offset by (i - middle) * step
// colour pixels across (vertical lines) or down (horizontal lines).
void PatternSet(TInkCanvas& cv, int top, bool verticalLines, int count, EInk ink, const char* labelPrefix,
                bool letters) {
  const int s = cv.KScale();
  const int box = 150, gap = 60;
  const int middle = count / 2;
  const int left = (kPageWidth - (count * box + (count - 1) * gap)) / 2;
  for (int i = 0; i < count; ++i) {
    const int x0 = left + i * (box + gap);
    const int offset = i - middle;  // one step is one colour pixel
    if (verticalLines) {
      for (int lx = 6; lx + 3 <= box - 6; lx += 12) {
        cv.Black((x0 + lx) * s, top * s, (x0 + lx + 3) * s, (top + box / 2) * s);
        cv.Color(ink, x0 + lx + offset, top + box / 2, x0 + lx + 3 + offset, top + box);
      }
    } else {
      for (int ly = 6; ly + 3 <= box - 6; ly += 12) {
        cv.Black(x0 * s, (top + ly) * s, (x0 + box / 2) * s, (top + ly + 3) * s);
        cv.Color(ink, x0 + box / 2, top + ly + offset, x0 + box, top + ly + 3 + offset);
      }
    }
    char label[24];
    if (letters && !labelPrefix[0]) std::snprintf(label, sizeof label, "%c", 'A' + i);
    else std::snprintf(label, sizeof label, "%s%d", labelPrefix, i + 1);
    const int scale = 3;
    const int textWidth = int(std::strlen(label)) * 6 * scale - scale;
    cv.Text(x0 + (box - textWidth) / 2, top + box + 20, scale, label);
  }
}

// The result page: a square and a cross whose black and colour halves meet.
void ResultShapes(TInkCanvas& cv) {
  const int s = cv.KScale();
  const int t = 6;  // line thickness, colour pixels
  // Square: top and left black, bottom and right cyan.
  const int x0 = 400, y0 = 300, side = 600;
  cv.Black(x0 * s, y0 * s, (x0 + side) * s, (y0 + t) * s);
  cv.Black(x0 * s, y0 * s, (x0 + t) * s, (y0 + side) * s);
  cv.Color(eCyan, x0, y0 + side - t, x0 + side, y0 + side);
  cv.Color(eCyan, x0 + side - t, y0, x0 + side, y0 + side);
  // Cross: left and upper arms black, right and lower arms magenta.
  const int cx = 1700, cy = 600, arm = 300;
  cv.Black((cx - arm) * s, (cy - t / 2) * s, cx * s, (cy + t / 2) * s);
  cv.Black((cx - t / 2) * s, (cy - arm) * s, (cx + t / 2) * s, cy * s);
  cv.Color(eMagenta, cx, cy - t / 2, cx + arm, cy + t / 2);
  cv.Color(eMagenta, cx - t / 2, cy, cx + t / 2, cy + arm);
}

TInkCanvas TwoSetPage(int kScale, bool numbers, bool letters) {
  TInkCanvas cv(kScale, 1200);
  if (numbers) PatternSet(cv, 150, true, 11, eCyan, "", false);
  if (letters) PatternSet(cv, numbers ? 650 : 150, false, 11, eCyan, "", true);
  return cv;
}

TInkCanvas TestPageCanvas() {
  TInkCanvas cv(2, 1900);
  cv.Text(300, 100, 8, "FERLJET TEST PAGE");
  // Solid bars: black, cyan, magenta, yellow, red, green, blue.
  const int barTop = 300, barH = 250, barW = 250;
  for (int i = 0; i < 7; ++i) {
    const int x = 150 + i * (barW + 50);
    switch (i) {
      case 0: cv.Black(x * 2, barTop * 2, (x + barW) * 2, (barTop + barH) * 2); break;
      case 1: cv.Color(eCyan, x, barTop, x + barW, barTop + barH); break;
      case 2: cv.Color(eMagenta, x, barTop, x + barW, barTop + barH); break;
      case 3: cv.Color(eYellow, x, barTop, x + barW, barTop + barH); break;
      case 4:
        cv.Color(eMagenta, x, barTop, x + barW, barTop + barH);
        cv.Color(eYellow, x, barTop, x + barW, barTop + barH);
        break;
      case 5:
        cv.Color(eCyan, x, barTop, x + barW, barTop + barH);
        cv.Color(eYellow, x, barTop, x + barW, barTop + barH);
        break;
      case 6:
        cv.Color(eCyan, x, barTop, x + barW, barTop + barH);
        cv.Color(eMagenta, x, barTop, x + barW, barTop + barH);
        break;
    }
  }
  // Ramps: each colour in its three levels and a dithered black ramp.
  const int rampTop = 700, rampH = 150, rampW = 2100;
  int row = 0;
  for (EInk ink : {eCyan, eMagenta, eYellow}) {
    const int y = rampTop + row++ * (rampH + 50);
    for (int level = 1; level <= 3; ++level)
      cv.Color(ink, 150 + (level - 1) * (rampW / 3), y, 150 + level * (rampW / 3), y + rampH,
               static_cast<uint8_t>(level));
  }
  const int ky = rampTop + 3 * (rampH + 50);
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = ky * 2; y < (ky + rampH) * 2; ++y)
    for (int x = 300; x < (150 + rampW) * 2; ++x) {
      const int amount = (x - 300) * 17 / ((150 + rampW) * 2 - 300);  // 0..16
      if (kBayer[y & 3][x & 3] < amount) cv.Black(x, y, x + 1, y + 1);
    }
  cv.Text(150, 1600, 4, "BLACK 600 DPI  COLOUR 300 DPI");
  return cv;
}

// --- stream building blocks ---

void Cmd(TPCL_Cmd_Queue& q, const char* c) { q.sendCStringCMD(c); }
void Block(TPCL_Cmd_Queue& q, const char* text) { q.sendBlock(text, long(std::strlen(text))); }
void Zeros(TPCL_Cmd_Queue& q, int n) {
  const std::string z(n, '\0');
  q.sendBlock(z.data(), n);
}

const unsigned char kOidAlign1[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x05};
const unsigned char kOidAlign2[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x06};
const unsigned char kOidAlign3[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x01, 0x07};
const unsigned char kOidAlign4[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x07};

void PML(TPCL_Cmd_Queue& q, const unsigned char* oid, int oidLength, uint8 type, long value, int valueLength) {
  unsigned char buf[48];
  const long n = buildPMLRequest(oid, oidLength, type, value, valueLength, buf, sizeof buf);
  q.sendBlock(reinterpret_cast<const char*>(buf), n);
}

void LetterPageSetup(TPCL_Cmd_Queue& q) {
  Cmd(q, "\x1b&l2A");    // US Letter
  Cmd(q, "\x1b&l0L");    // perforation skip off
  Cmd(q, "\x1b&l0E");    // top margin 0
  Cmd(q, "\x1b&u300D");  // units: 300 per inch
}

void Configure(TPCL_encapsulator& e, int kRes, int kLevels, int colorLevels, ePQSettingsType pq) {
  e.setKResAndLevels(kRes, kRes, kLevels);
  e.setColorResAndLevels(300, 300, colorLevels);
  e.setPenType(ePenTypeDefault);
  e.setMediaSurfaceType(ePlainPaper);
  e.setMediaSizeType(eUSLetter);
  e.setPrintQuality(pq);
}

using TEncap = std::unique_ptr<TPCL_encapsulator>;

TEncap Family(EEncapsulatorFamily f, int32 quality) {
  return TEncap(setUpPCLEncapsulator(TPCLJobTraits::Make(ModelOf(f), quality)));
}

// Two alignment values cleared, as the older families' pattern pages begin.
void ClearTwoValues(TPCL_Cmd_Queue& q) {
  PML(q, kOidAlign1, 7, 0x08, 0, 0);
  PML(q, kOidAlign2, 7, 0x08, 0, 0);
}

void PatternPage850(TPCL_encapsulator& e) {
  TPCL_Cmd_Queue& q = *e.CmdQueue();
  Cmd(q, "\x1b"
         "E");  // reset
  ClearTwoValues(q);
  Cmd(q, "\x1b"
         "E");  // reset
  LetterPageSetup(q);
  Configure(e, 300, 2, 2, ePQNormal);
}

std::vector<uint8_t> Build(int id) {
  TBuildScope scope;
  {
    switch (id) {
      case 0: {  // alignment patterns, 850 and 870 families
        TEncap e = Family(e850Family, eFasterQuality);
        PatternPage850(*e);
        EncapsulatedPage(*e, TwoSetPage(1, true, true), eKCMYRaster);
        Cmd(*e->CmdQueue(), "\x1b"
                            "E");  // reset
        Block(*e->CmdQueue(), "\n");
        break;
      }
      case 1: {  // alignment result, 850, 870 and 890 families, method 3
        TEncap e = Family(e850Family, eFasterQuality);
        TPCL_Cmd_Queue& q = *e->CmdQueue();
        Cmd(q, "\x1b"
               "E");           // reset
        Cmd(q, "\x1b&l0O");    // portrait
        Cmd(q, "\x1b&l2A");    // US Letter
        Cmd(q, "\x1b&l0M");    // plain paper
        Cmd(q, "\x1b&l60P");   // page length 60 lines
        Cmd(q, "\x1b*t300R");  // raster resolution 300 dpi
        Cmd(q, "\x1b*r-4U");   // four planes: K, C, M, Y
        TInkCanvas cv(1, 1000);
        ResultShapes(cv);
        DirectPage(q, cv, 3);
        Cmd(q, "\x1b*rB");  // end raster graphics
        Cmd(q, "\x1b"
               "E");  // reset: prints the page
        break;
      }
      case 2: {  // alignment patterns, 890 family: a method 9 and a method 2 page
        TEncap e = Family(e890Family, eFasterQuality);
        TPCL_Cmd_Queue& q = *e->CmdQueue();
        Cmd(q, "\x1b%-12345X");                   // universal exit language
        Block(q, "@PJL ENTER LANGUAGE = PCL\n");  // switch to PCL
        PatternPage850(*e);
        EncapsulatedPage(*e, TwoSetPage(1, true, false), eKCMYRaster);
        Cmd(q, "\x1b*p0X");  // cursor to the left edge
        Cmd(q, "\x1b*p0Y");  // and to the top
        DirectPage(q, TwoSetPage(1, false, true), 2);
        Cmd(q, "\x1b*rC");  // end raster graphics
        Cmd(q, "\f");       // print the page
        Cmd(q, "\x1b"
               "E");  // reset
        Block(q, "\n");
        break;
      }
      case 3: {  // test page, 895 and 970 families
        TEncap e = Family(e895Family, eBetterQuality);
        TPCL_Cmd_Queue& q = *e->CmdQueue();
        Zeros(q, 600);
        Cmd(q, "\x1b"
               "E");                                // reset
        Cmd(q, "\x1b%-12345X");                     // universal exit language
        Block(q, "@PJL ENTER LANGUAGE=PCL3GUI\n");  // switch to PCL3GUI
        LetterPageSetup(q);
        Configure(*e, 600, 2, 4, ePQNormal);
        EncapsulatedPage(*e, TestPageCanvas(), eKKCMY2Raster);
        Cmd(q, "\x1b"
               "E");             // reset
        Cmd(q, "\x1b%-12345X");  // universal exit language
        break;
      }
      case 4: {  // alignment patterns, 895 family: four sets at 600 dpi black
        TEncap e = Family(e895Family, eBetterQuality);
        TPCL_Cmd_Queue& q = *e->CmdQueue();
        Zeros(q, 600);
        Block(q, "\x1b%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n");  // exit language, switch to PCL3GUI
        PML(q, kOidAlign1, 7, 0x08, 0, 1);
        PML(q, kOidAlign2, 7, 0x08, 0, 1);
        PML(q, kOidAlign3, 7, 0x08, 0, 1);
        PML(q, kOidAlign4, 7, 0x08, 0, 1);
        LetterPageSetup(q);
        Configure(*e, 600, 2, 4, ePQNormal);
        TInkCanvas cv(2, 2100);
        PatternSet(cv, 150, true, 11, eCyan, "A", false);
        PatternSet(cv, 650, false, 11, eCyan, "B", false);
        PatternSet(cv, 1150, true, 5, eMagenta, "C", false);
        PatternSet(cv, 1650, false, 5, eMagenta, "D", false);
        // The printer's own alignment commands go between the pattern bands.
        auto raster = MakeRaster(eKKCMY2Raster, 8, long(cv.Width()) * 2 / 8);
        e->startPage();
        const char* const kSetNotes[] = {"CO\"ALIGN SET A\";", "CO\"ALIGN SET B\";", "CO\"ALIGN SET C\";",
                                         "CO\"ALIGN SET D\";"};
        for (int y = 0; y < cv.Height(); ++y) {
          if (y % 500 == 100) {
            Block(q, "\x1b%P");  // printer-internal alignment command follows
            Block(q, kSetNotes[y / 500]);
          }
          if (FillRow(cv, eKKCMY2Raster, y, *raster)) e->printRasters(*raster, y);
        }
        e->endPage();
        Cmd(q, "\x1b"
               "E");             // reset
        Cmd(q, "\x1b%-12345X");  // universal exit language
        break;
      }
      case 5: {  // alignment result, 895 family
        TEncap e = Family(e895Family, eBetterQuality);
        TPCL_Cmd_Queue& q = *e->CmdQueue();
        Block(q, "\x1b%P");  // download of the printer's result marks
        Block(q, "CO\"ALIGNMENT RESULT\";");
        Block(q, "\x1b%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n");  // exit language, switch to PCL3GUI
        LetterPageSetup(q);
        Configure(*e, 600, 2, 4, ePQNormal);
        TInkCanvas cv(2, 1000);
        ResultShapes(cv);
        EncapsulatedPage(*e, cv, eKKCMY2Raster);
        Cmd(q, "\x1b*c0F");      // clear the download
        Cmd(q, "\x1b%-12345X");  // universal exit language
        break;
      }
      case 6: {  // automatic alignment, 970 family
        TEncap e = Family(e970Family, eBetterQuality);
        static const unsigned char kOid[] = {0x01, 0x01, 0x05, 0x02};
        PML(*e->CmdQueue(), kOid, 4, 0x04, 1100, 2);
        Cmd(*e->CmdQueue(), "\x1b%-12345X");  // universal exit language
        break;
      }
      case 7: {  // cleaning, 970 family, first request
        TEncap e = Family(e970Family, eBetterQuality);
        static const unsigned char kOid[] = {0x01, 0x01, 0x02, 0x0B};
        PML(*e->CmdQueue(), kOid, 4, 0x04, 1, 1);
        Cmd(*e->CmdQueue(), "\x1b%-12345X");  // universal exit language
        break;
      }
      case 8: {  // cleaning, 970 family, second request
        TEncap e = Family(e970Family, eBetterQuality);
        static const unsigned char kOid[] = {0x01, 0x04, 0x01, 0x05, 0x01, 0x01};
        PML(*e->CmdQueue(), kOid, 6, 0x04, 300, 2);
        Cmd(*e->CmdQueue(), "\x1b%-12345X");  // universal exit language
        break;
      }
      case 9: {  // alignment patterns, 670 family
        TEncap e = Family(e670Family, eFasterQuality);
        TPCL_Cmd_Queue& q = *e->CmdQueue();
        Block(q, "\x1b%-12345X@PJL SET JOBNAME=INTERNAL BIDIR ALIGN 1\n");  // exit language, job name
        Block(q, "@PJL ENTER LANGUAGE=PCL\n");                              // switch to PCL
        LetterPageSetup(q);
        PML(q, kOidAlign1, 7, 0x08, 0, 1);
        PML(q, kOidAlign2, 7, 0x08, 0, 1);
        Configure(*e, 300, 2, 2, ePQNormal);
        EncapsulatedPage(*e, TwoSetPage(1, true, true), eKCMYRaster);
        Cmd(q, "\x1bL");  // end of the internal job
        Cmd(q, "\x1b"
               "E");  // reset
        break;
      }
      case 10: {  // alignment result, 670 family
        TEncap e = Family(e670Family, eFasterQuality);
        TPCL_Cmd_Queue& q = *e->CmdQueue();
        Cmd(q, "\x1b"
               "E");         // reset
        Cmd(q, "\x1b&l0O");  // portrait
        Cmd(q, "\x1b*o1M");  // print quality
        Configure(*e, 300, 2, 2, ePQNormal);
        TInkCanvas cv(1, 1000);
        ResultShapes(cv);
        EncapsulatedPage(*e, cv, eKCMYRaster);
        Cmd(q, "\x1bL");  // end of the internal job
        Cmd(q, "\x1b"
               "E");  // reset
        break;
      }
      default: FJ_ASSERT(!"service stream id");
    }
  }
  return scope.Take();
}

}  // namespace

std::vector<uint8_t> BuildServiceStream(int id) {
  FJ_ASSERT(id >= 0 && id < kServiceStreamCount);
  return Build(id);
}
