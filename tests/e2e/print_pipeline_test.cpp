// SPDX-License-Identifier: GPL-2.0-or-later
// Whole jobs: spool files printed through take_job into the "Print To File"
// transport, the PCL decoded again and compared with the source images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "decode/pcl_decoder.h"
#include "job/band_renderer.h"
#include "job/flip_window.h"
#include "job/page_geometry.h"
#include "job/render_test_support.h"
#include "job/spool_writer.h"
#include "job/status_monitor.h"
#include "platform/alert.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "printer_folder.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "transport/ferl_io.h"

extern "C" BMessage* take_job(BFile* spoolFile, BNode* printerNode, BMessage* msg);

// Text drawing goes through fontconfig, whose cache lives until the end.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr double kDots = 300.0 / 72.0;

// --- source images (B_RGB32 as uint32 0xAARRGGBB) ---

struct TImage {
  int32 w = 0;
  int32 h = 0;
  std::vector<uint32> px;
  uint32 at(int32 x, int32 y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

uint32 rgb(int r, int g, int b) { return 0xFF000000u | uint32(r) << 16 | uint32(g) << 8 | uint32(b); }

// Ramps from white to full red, green, blue, cyan, magenta, yellow and
// black, one bar each.
TImage colourChart(int32 w, int32 h) {
  TImage img{w, h, std::vector<uint32>(size_t(w) * size_t(h))};
  const int full[7][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {0, 255, 255},
                          {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  for (int32 y = 0; y < h; ++y) {
    int bar = int(y * 7 / h);
    for (int32 x = 0; x < w; ++x) {
      double t = double(x) / (w - 1);
      int c[3];
      for (int k = 0; k < 3; ++k) c[k] = int(std::lround(255 + (full[bar][k] - 255) * t));
      img.px[size_t(y) * size_t(w) + size_t(x)] = rgb(c[0], c[1], c[2]);
    }
  }
  return img;
}

// Smooth colour fields, like a photograph seen from afar.
TImage photo(int32 w, int32 h) {
  TImage img{w, h, std::vector<uint32>(size_t(w) * size_t(h))};
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      int r = int(128 + 100 * std::sin(x / 170.0));
      int g = int(128 + 100 * std::sin(y / 130.0 + 1));
      int b = int(128 + 90 * std::cos((x + y) / 210.0));
      img.px[size_t(y) * size_t(w) + size_t(x)] = rgb(r, g, b);
    }
  }
  return img;
}

BPicture pictureOf(const TImage& img) { return MakePixelsPicture(img.w, img.h, img.px); }
BRect rectOf(const TImage& img) { return BRect(0, 0, float(img.w / kDots) - 1, float(img.h / kDots) - 1); }

// --- the job ---

struct TPagePictures {
  std::vector<BPicture> pictures;
  std::vector<BPoint> points;
  std::vector<BRect> rects;
};

class PrintPipeline : public ::testing::Test {
 protected:
  void SetUp() override { fPrevious = set_alert_presenter(&fAlerts); }
  void TearDown() override {
    set_alert_presenter(fPrevious);
    gStatusPresenterFactory = nullptr;
    gFlipPresenterFactory = nullptr;
  }
  std::string output() const { return fFolder.File("out.pcl"); }

  // Prints the pages as a job of `job`; returns the spool status.
  std::string print(const TRenderJob& job, std::vector<TPagePictures>& pages) {
    return print(MakeJobSettings(job), job, pages);
  }
  // The same with the job's settings message given; `wantReply`: the reply
  // the job must give.
  std::string print(const BMessage& settings, const TRenderJob& job, std::vector<TPagePictures>& pages,
                    uint32 wantReply = FourCC("okok")) {
    fPrinter.SetText("Comments", job.model);
    fPrinter.SetText("Printer Name msg", "E2E");
    fPrinter.SetText("transport", "Print To File");
    fPrinter.SetText("transport_address", output());
    fPrinter.SetInt32("paper size", job.paper);
    std::filesystem::remove(output());
    std::string path = fFolder.File("job.spool");
    {
      BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
      TSpoolWriter writer(&file);
      EXPECT_EQ(writer.writeSettings(settings), B_OK);
      for (TPagePictures& page : pages) {
        writer.beginPage();
        for (size_t i = 0; i < page.pictures.size(); ++i)
          writer.addPicture(page.points[i], page.rects[i], page.pictures[i]);
        writer.endPage();
      }
      EXPECT_EQ(writer.finish(), B_OK);
    }
    BFile spool(path.c_str(), B_READ_WRITE);
    BMessage* reply = take_job(&spool, fPrinter.Node(), nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply) { EXPECT_EQ(reply->what, wantReply); }
    delete reply;
    char status[32] = {};
    spool.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof status - 1);
    EXPECT_EQ(gMemMgr, nullptr);
    EXPECT_EQ(gSocket, nullptr);
    EXPECT_EQ(gStatusWindow, nullptr);
    if (wantReply == FourCC("okok")) { EXPECT_EQ(fAlerts.Count(), 0u); }
    return status;
  }

  // `ink`: how the printer's dots look on paper.
  // `file`: the job's file; a job that ended early leaves output() + ".incomplete".
  TPCLDecodeResult decode(const inkmodel::TInkModel& ink = {}, const std::string& file = {}) const {
    std::ifstream in(file.empty() ? output() : file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TPCLDecoder decoder({}, ink);
    return decoder.Render(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // The PCL a job that ended early kept (only under a name that says so),
  // decoded; it must still end as a page and a job.
  TPCLDecodeResult decodeIncompleteJob() const {
    EXPECT_FALSE(std::filesystem::exists(output()));
    const std::string incomplete = output() + ".incomplete";
    std::ifstream in(incomplete, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string end = "\f\x1b"
                            "E\x1b%-12345X";
    EXPECT_TRUE(bytes.size() >= end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0)
        << "the kept PCL does not end with the page's and the job's end";
    return decode({}, incomplete);
  }

  TTempFolder fFolder;
  TTempPrinterFolder fPrinter;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
};

// --- comparing ---

// Box blur over (2r+1)^2 pixels, standing for viewing distance.
struct TBlurred {
  int32 w, h;
  std::vector<double> c[3];
};

TBlurred blur(int32 w, int32 h, const std::function<void(int32, int32, int*)>& pixel, int32 r) {
  TBlurred out{w, h, {}};
  for (int k = 0; k < 3; ++k) {
    std::vector<double> sat(size_t(w + 1) * size_t(h + 1), 0.0);
    for (int32 y = 0; y < h; ++y) {
      double row = 0;
      for (int32 x = 0; x < w; ++x) {
        int v[3];
        pixel(x, y, v);
        row += v[k];
        sat[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] = sat[size_t(y) * size_t(w + 1) + size_t(x + 1)] + row;
      }
    }
    out.c[k].assign(size_t(w) * size_t(h), 0.0);
    for (int32 y = 0; y < h; ++y) {
      for (int32 x = 0; x < w; ++x) {
        int32 x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
        int32 y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
        double s = sat[size_t(y1) * size_t(w + 1) + size_t(x1)] - sat[size_t(y0) * size_t(w + 1) + size_t(x1)] -
                   sat[size_t(y1) * size_t(w + 1) + size_t(x0)] + sat[size_t(y0) * size_t(w + 1) + size_t(x0)];
        out.c[k][size_t(y) * size_t(w) + size_t(x)] = s / double((x1 - x0) * (y1 - y0));
      }
    }
  }
  return out;
}

struct TComparison {
  double meanError = 0;  // mean |difference| per channel, 0..255
  // The same after the printed colour of each source colour (fitted from
  // this page) is taken out: what is left is misplacement, noise and seams.
  double residual = 0;
  double worstRow = 0;   // the worst row's mean error
  double worstSeam = 0;  // how far rows at a band boundary stand out from their neighbours
};

// `expected(x, y, rgb)` gives the source colour that should appear at page
// raster (x, y), or false outside the image. `gray`: compare luminance.
TComparison compare(const TPCLPageImage& page, int32 x0, int32 y0, int32 w, int32 h,
                    const std::function<bool(int32, int32, int*)>& expected, bool gray) {
  const int32 r = 5;
  auto lum = [](int* v) {
    int l = (30 * v[0] + 59 * v[1] + 11 * v[2]) / 100;
    v[0] = v[1] = v[2] = l;
  };
  TBlurred want = blur(
      w, h,
      [&](int32 x, int32 y, int* v) {
        if (!expected(x0 + x, y0 + y, v)) v[0] = v[1] = v[2] = 255;
        if (gray) lum(v);
      },
      r);
  TBlurred got = blur(
      w, h,
      [&](int32 x, int32 y, int* v) {
        int32 px = x0 + x, py = y0 + y;
        if (px < 0 || py < 0 || px >= page.fWidth - page.fOriginX || py >= page.fHeight) {
          v[0] = v[1] = v[2] = 255;
        } else {
          const uint8_t* p = page.RasterPixel(px, py);
          v[0] = p[0];
          v[1] = p[1];
          v[2] = p[2];
        }
        if (gray) lum(v);
      },
      r);
  // The printed colour of each source colour (cells of 16 levels per
  // channel): any colour transform the tables make is taken out this way.
  auto cellOf = [&](size_t i) {
    int cell = 0;
    for (int k = 0; k < 3; ++k) cell = cell * 16 + std::clamp(int(want.c[k][i]) / 16, 0, 15);
    return cell;
  };
  std::vector<double> sum(size_t{4096} * 3, 0.0), count(4096, 0.0);
  for (int32 y = r; y < h - r; ++y) {
    for (int32 x = r; x < w - r; ++x) {
      size_t i = size_t(y) * size_t(w) + size_t(x);
      int cell = cellOf(i);
      for (int k = 0; k < 3; ++k) sum[size_t(cell) * 3 + size_t(k)] += got.c[k][i];
      count[size_t(cell)] += 1;
    }
  }
  TComparison c;
  double total = 0, residual = 0;
  size_t n = 0;
  std::vector<double> rowError(size_t(h), -1.0);
  for (int32 y = r; y < h - r; ++y) {
    double rowResidual = 0;
    size_t rowN = 0;
    for (int32 x = r; x < w - r; ++x) {
      size_t i = size_t(y) * size_t(w) + size_t(x);
      int cell = cellOf(i);
      for (int k = 0; k < 3; ++k) {
        total += std::fabs(want.c[k][i] - got.c[k][i]);
        rowResidual += std::fabs(sum[size_t(cell) * 3 + size_t(k)] / count[size_t(cell)] - got.c[k][i]);
      }
      rowN += 3;
    }
    rowError[size_t(y)] = rowResidual / double(rowN);
    residual += rowResidual;
    n += rowN;
    c.worstRow = std::max(c.worstRow, rowError[size_t(y)]);
  }
  c.meanError = total / double(n);
  c.residual = residual / double(n);
  // Rows at each band boundary against rows a little further away (beyond
  // the blur's reach).
  for (int32 y = r + 12; y < h - r - 12; ++y) {
    if ((y0 + y) % 300 != 0) continue;
    double seam = std::max(rowError[size_t(y - 1)], rowError[size_t(y)]);
    double around = 0;
    int aroundCount = 0;
    for (int32 d = 7; d <= 12; ++d) {
      around += rowError[size_t(y) - size_t(d)] + rowError[size_t(y) + size_t(d)];
      aroundCount += 2;
    }
    c.worstSeam = std::max(c.worstSeam, seam - around / aroundCount);
  }
  return c;
}

void unpack(uint32 p, int* v) {
  v[0] = int((p >> 16) & 0xFF);
  v[1] = int((p >> 8) & 0xFF);
  v[2] = int(p & 0xFF);
}

// --- the cases ---

struct TQualityCase {
  const char* name;
  const char* model;
  int32 paper;
  int32 orientation;
  int32 quality;
  int table;                // the colour table the model and quality print with
  double maxMean;           // what the tables achieve, with a margin
  bool photograph = false;  // the photograph-like page instead of the colour chart
};

TEST_F(PrintPipeline, PagesMatchTheirSourceAtEveryQualityPaperAndOrientation) {
  const TQualityCase cases[] = {
      {"970 letter portrait better", "DeskJet 970", eUSLetter, ePortrait, eBetterQuality, 7, 6},
      {"970 letter portrait better photo", "DeskJet 970", eUSLetter, ePortrait, eBetterQuality, 7, 9, true},
      {"970 letter portrait faster", "DeskJet 970", eUSLetter, ePortrait, eFasterQuality, 6, 10},
      {"970 letter portrait gray", "DeskJet 970", eUSLetter, ePortrait, eFaxGrayScaleQuality, 0, 7},
      {"970 a4 portrait better", "DeskJet 970", eA4, ePortrait, eBetterQuality, 7, 6},
      {"970 letter landscape better", "DeskJet 970", eUSLetter, eLandscape, eBetterQuality, 7, 6},
      {"970 a4 landscape faster", "DeskJet 970", eA4, eLandscape, eFasterQuality, 6, 10},
      {"890 letter portrait better", "DeskJet 890", eUSLetter, ePortrait, eBetterQuality, 2, 10},
      {"690 a4 portrait better", "DeskJet 690", eA4, ePortrait, eBetterQuality, 5, 12},
  };
  // Placed off the printable origin so that the placement counts.
  const BPoint where(24, 48);
  for (const TQualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRenderJob job;
    job.model = c.model;
    job.paper = c.paper;
    job.orientation = c.orientation;
    job.quality = c.quality;
    bool landscape = c.orientation == eLandscape;
    TImage img = c.quality == eFaxGrayScaleQuality ? photo(1000, 1300) : colourChart(1400, 1050);
    if (c.quality == eFasterQuality || c.photograph) img = photo(1300, 1000);
    std::vector<TPagePictures> pages(1);
    pages[0].pictures.push_back(pictureOf(img));
    pages[0].points.push_back(where);
    pages[0].rects.push_back(rectOf(img));
    ASSERT_EQ(print(job, pages), "Completed");
    TPCLDecodeResult result = decode(inkmodel::inkModelForTable(c.table));
    ASSERT_TRUE(result.fOK) << result.fError;
    ASSERT_EQ(result.fPages.size(), 1u);
    const TPCLPageImage& page = result.fPages[0];

    TPageGeometry g = pageSetupGeometry(c.paper, landscape, false, c.model);
    int32 lead = int32(std::lround((landscape ? g.fPrintableRect.left : g.fPrintableRect.top) * kDots));
    int32 W =
        (int32(std::floor((landscape ? g.fPrintableRect.Height() : g.fPrintableRect.Width()) * kDots + 0.5)) + 7) / 8 *
        8;
    int32 ox = int32(std::lround(where.x * kDots));
    int32 oy = int32(std::lround(where.y * kDots));
    // `wrong` turns the image by half a turn: the metric must tell it apart.
    bool wrong = false;
    auto sample = [&](int32 sx, int32 sy, int* v) {
      if (sx < 0 || sy < 0 || sx >= img.w || sy >= img.h) return false;
      unpack(wrong ? img.at(img.w - 1 - sx, img.h - 1 - sy) : img.at(sx, sy), v);
      return true;
    };
    std::function<bool(int32, int32, int*)> expected;
    int32 x0, y0, w, h;
    if (!landscape) {
      // Raster (x, y) shows the picture's (x - ox, y - lead - oy).
      expected = [&](int32 x, int32 y, int* v) { return sample(x - ox, y - lead - oy, v); };
      x0 = ox - 20;
      y0 = lead + oy - 20;
      w = img.w + 40;
      h = img.h + 40;
    } else {
      // Turned clockwise: raster (j, R) shows the landscape page's
      // (R - lead, W - j).
      expected = [&](int32 j, int32 R, int* v) { return sample(R - lead - ox, W - j - oy, v); };
      x0 = W - oy - img.h - 20;
      y0 = lead + ox - 20;
      w = img.h + 40;
      h = img.w + 40;
    }
    bool gray = c.quality == eFaxGrayScaleQuality;
    TComparison cmp = compare(page, x0, y0, w, h, expected, gray);
    wrong = true;
    TComparison turned = compare(page, x0, y0, w, h, expected, gray);
    std::printf("%-30s mean %.2f residual %.2f (turned %.2f) worst row %.2f seam %.2f\n", c.name, cmp.meanError,
                cmp.residual, turned.residual, cmp.worstRow, cmp.worstSeam);
    // Decoded with the ink model the tables were made for, the page shows
    // the source's colours; the pinned corners of some tables (weak blue,
    // tinted primaries) leave a little. The tone-corrected error bounds
    // misplacement, noise and seams.
    EXPECT_LT(cmp.meanError, c.maxMean);
    EXPECT_LT(cmp.residual, 6.0);
    EXPECT_GT(turned.residual, cmp.residual * 2.5);
    // A gap or overlap between bands shows up as rows far off the rest.
    EXPECT_LT(cmp.worstSeam, 2.0);
  }
}

// The ink's bounding box in a window of the sheet (pixels from its top
// left); left < 0 when there is none.
struct TBox {
  int32 left = -1, top = -1, right = -1, bottom = -1;
};
TBox inkBox(const TPCLPageImage& page, int32 x0, int32 y0, int32 x1, int32 y1) {
  TBox b{INT32_MAX, INT32_MAX, -1, -1};
  for (int32 y = std::max(0, y0); y < std::min(page.fHeight, y1); ++y)
    for (int32 x = std::max(0, x0); x < std::min(page.fWidth, x1); ++x)
      if (page.Pixel(x, y)[0] < 128) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b.right < 0 ? TBox{} : b;
}

// Black squares at known places of the page land there on the sheet, to
// the dot: the printers put raster column 0 at 0.25 inch from a Letter
// sheet's edge and 3.4 mm from an A4 one's, and landscape pages are turned
// a quarter clockwise (the page's top along the sheet's right edge).
TEST_F(PrintPipeline, MarksLandWhereThePagePutsThem) {
  struct TCase {
    const char* name;
    int32 paper;
    int32 orientation;
    BRect printable;  // as the job's settings carry it; empty: page setup's
    double slack;     // dots
  } cases[] = {
      {"letter portrait", eUSLetter, ePortrait, {}, 1},
      {"letter landscape", eUSLetter, eLandscape, {}, 1},
      {"a4 portrait", eA4, ePortrait, {}, 1},
      {"a4 landscape", eA4, eLandscape, {}, 1},
      // Settings saved before the Letter area was mended still print, with
      // the document where that rectangle put it (8.4 points right).
      {"letter, the earlier rectangle", eUSLetter, ePortrait, {9.63792f, 18, 585.63792f, 756}, 36},
  };
  constexpr float kSide = 10;  // points (a rectangle of 0 to 9 covers 10)
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool landscape = c.orientation == eLandscape;
    TRenderJob job;
    job.paper = c.paper;
    job.orientation = c.orientation;
    job.quality = eFasterQuality;
    TPageGeometry g = pageSetupGeometry(c.paper, landscape, false, job.model);
    BRect printable = c.printable.IsValid() ? c.printable : g.fPrintableRect;
    // Page positions (points from the page's top left).
    std::vector<BPoint> at = {{72, 72}, {300, 400}, {500, 650}};
    if (landscape) at = {{72, 72}, {400, 300}, {700, 500}};
    std::vector<TPagePictures> pages(1);
    for (const BPoint& p : at) {
      pages[0].pictures.push_back(MakeRectPicture(BRect(0, 0, kSide - 1, kSide - 1), rgb_color{0, 0, 0, 255}));
      pages[0].points.push_back(BPoint(p.x - printable.left, p.y - printable.top));
      pages[0].rects.push_back(BRect(0, 0, kSide - 1, kSide - 1));
    }
    BMessage settings = MakeJobSettings(job);
    if (c.printable.IsValid()) settings.ReplaceRect(settings_key::kPrintableRect, c.printable);
    ASSERT_EQ(print(settings, job, pages), "Completed");
    TPCLDecodeResult r = decode();
    ASSERT_TRUE(r.fOK) << r.fError;
    ASSERT_EQ(r.fPages.size(), 1u);
    const TPCLPageImage& page = r.fPages[0];
    const double sheetWidth = c.paper == eA4 ? 595.27557 : 612;
    for (const BPoint& p : at) {
      SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
      // The square's top left corner on the sheet.
      const double x = landscape ? sheetWidth - p.y - kSide : p.x;
      const double y = landscape ? p.x : p.y;
      const int32 wantX = int32(std::lround(x * kDots)), wantY = int32(std::lround(y * kDots));
      const TBox box = inkBox(page, wantX - 60, wantY - 60, wantX + 100, wantY + 100);
      ASSERT_GE(box.left, 0);
      EXPECT_NEAR(box.left, wantX, c.slack);
      EXPECT_NEAR(box.top, wantY, 1);
      EXPECT_NEAR(box.right - box.left + 1, kSide * kDots, 2);
      EXPECT_NEAR(box.bottom - box.top + 1, kSide * kDots, 2);
    }
  }
}

// Page n carries a black mark at a position of its own.
TPagePictures markedPage(int n) {
  TPagePictures p;
  p.pictures.push_back(MakeRectPicture(BRect(0, 0, 29, 29), rgb_color{0, 0, 0, 255}));
  p.points.push_back(BPoint(float(40 * n), 100));
  p.rects.push_back(BRect(0, 0, 29, 29));
  return p;
}

// The page number read back from the marks; 0 for an empty page, -1 when
// unreadable.
int markOf(const TPCLPageImage& page, int32 lead) {
  int found = 0;
  for (int n = 1; n <= 9; ++n) {
    int32 x = int32((40 * n + 15) * kDots);
    int32 y = int32((100 + 15) * kDots) + lead;
    if (x >= page.fWidth - page.fOriginX || y >= page.fHeight) continue;
    if (page.RasterPixel(x, y)[0] < 80) {
      if (found) return -1;
      found = n;
    }
  }
  return found;
}

std::vector<int> marks(const TPCLDecodeResult& r) {
  std::vector<int> out;
  for (const TPCLPageImage& p : r.fPages) out.push_back(markOf(p, 75));
  return out;
}

TEST_F(PrintPipeline, CopiesAndReverseOrderPrintPagesInTheRightOrder) {
  struct Case {
    int32 copies;
    int32 reverse;
    std::vector<int> order;
  } cases[] = {
      {1, 0, {3, 2, 1}},
      {1, 1, {1, 2, 3}},
      {2, 0, {3, 2, 1, 3, 2, 1}},
      {2, 1, {1, 2, 3, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "copies " << c.copies << " reverse " << c.reverse);
    TRenderJob job;
    job.copies = c.copies;
    job.reverse = c.reverse;
    job.quality = eFasterQuality;
    std::vector<TPagePictures> pages;
    for (int n = 1; n <= 3; ++n) pages.push_back(markedPage(n));
    ASSERT_EQ(print(job, pages), "Completed");
    TPCLDecodeResult r = decode();
    ASSERT_TRUE(r.fOK) << r.fError;
    EXPECT_EQ(marks(r), c.order);
  }
}

// Answers the flip prompt at once, noting how many pages had reached the
// printer by then.
struct TFlipAnswer : TFlipPresenter {
  static inline std::string sOutput;
  static inline int sPagesAtFlip = -1;
  static inline int sShown = 0;
  void Show(TFlipWindow& window) override {
    ++sShown;
    std::ifstream in(sOutput, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TPCLDecoder decoder;
    sPagesAtFlip = int(decoder.Render(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).fPages.size());
    BMessage m(1);
    window.MessageReceived(&m);
  }
  void Beep() override {}
  void Quit(TFlipWindow&) override {}
};

TEST_F(PrintPipeline, ManualTwoSidedStopsForTheFlipThenPrintsTheEvenPages) {
  struct Case {
    int pages;
    std::vector<int> order;  // 0: the empty back of the last sheet
    int beforeFlip;
  } cases[] = {
      {3, {3, 1, 2, 0}, 2},
      {4, {3, 1, 2, 4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    TFlipAnswer::sOutput = output();
    TFlipAnswer::sShown = 0;
    gFlipPresenterFactory = [] { return static_cast<TFlipPresenter*>(new TFlipAnswer); };
    TRenderJob job;
    job.duplexEngaged = 1;
    job.useAutoDuplexer = 0;
    job.quality = eFasterQuality;
    std::vector<TPagePictures> pages;
    for (int n = 1; n <= c.pages; ++n) pages.push_back(markedPage(n));
    ASSERT_EQ(print(job, pages), "Completed");
    TPCLDecodeResult r = decode();
    ASSERT_TRUE(r.fOK) << r.fError;
    EXPECT_EQ(marks(r), c.order);
    EXPECT_EQ(TFlipAnswer::sShown, 1);
    // The first sides were flushed to the printer before the prompt.
    EXPECT_EQ(TFlipAnswer::sPagesAtFlip, c.beforeFlip);
  }
}

TEST_F(PrintPipeline, AutomaticBackSidesArriveTurnedByHalfATurn) {
  TRenderJob job;
  job.duplexEngaged = 1;
  job.useAutoDuplexer = 1;
  job.quality = eFasterQuality;
  TImage img = photo(900, 700);
  const BPoint where(30, 60);
  std::vector<TPagePictures> pages(3);
  for (TPagePictures& p : pages) {
    p.pictures.push_back(pictureOf(img));
    p.points.push_back(where);
    p.rects.push_back(rectOf(img));
  }
  ASSERT_EQ(print(job, pages), "Completed");
  TPCLDecodeResult r = decode(inkmodel::inkModelForTable(6));  // the 970's faster table
  ASSERT_TRUE(r.fOK) << r.fError;
  ASSERT_EQ(r.fPages.size(), 3u);
  const int32 lead = 75, W = 2400, rows = 11 * 300;
  int32 ox = int32(std::lround(where.x * kDots)), oy = int32(std::lround(where.y * kDots));
  auto front = [&](int32 x, int32 y, int* v) {
    int32 sx = x - ox, sy = y - lead - oy;
    if (sx < 0 || sy < 0 || sx >= img.w || sy >= img.h) return false;
    unpack(img.at(sx, sy), v);
    return true;
  };
  // A back side: the front page turned about the band block's centre.
  auto back = [&](int32 x, int32 y, int* v) { return front(W - x, rows - y, v); };
  auto frontRegion = [&](const TPCLPageImage& page, const std::function<bool(int32, int32, int*)>& e) {
    return compare(page, ox - 20, lead + oy - 20, img.w + 40, img.h + 40, e, false);
  };
  auto backRegion = [&](const TPCLPageImage& page, const std::function<bool(int32, int32, int*)>& e) {
    return compare(page, W - ox - img.w - 20, rows - lead - oy - img.h - 20, img.w + 40, img.h + 40, e, false);
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TPCLPageImage& page = r.fPages[size_t(i)];
    bool turned = i == 1;
    TComparison right = turned ? backRegion(page, back) : frontRegion(page, front);
    // The other reading of the page fits far worse.
    TComparison other = turned ? frontRegion(page, front) : backRegion(page, back);
    std::printf("page %d mean %.2f residual %.2f other %.2f\n", i + 1, right.meanError, right.residual,
                other.meanError);
    EXPECT_LT(right.meanError, 17.0);
    EXPECT_LT(right.residual, 6.0);
    EXPECT_LT(right.worstSeam, 2.0);
    EXPECT_GT(other.meanError, right.meanError * 2);
  }
}

// Cancels once the first band has been reported.
struct TCancelAfterABand : TStatusPresenter {
  void Show(TStatusWindow&) override {}
  void Changed(TStatusWindow& w, uint32) override {
    if (w.fBandCounter >= 1) gUserCancel = true;
  }
  void Beep() override {}
  void Quit(TStatusWindow&) override {}
};

TEST_F(PrintPipeline, CancelAfterABandEndsThePageAndTheJobCleanly) {
  gStatusPresenterFactory = [] { return static_cast<TStatusPresenter*>(new TCancelAfterABand); };
  TRenderJob job;
  job.quality = eFasterQuality;
  // Black everywhere, so that every band would send rows.
  std::vector<TPagePictures> pages(2);
  for (TPagePictures& p : pages) {
    p.pictures.push_back(MakeRectPicture(BRect(0, -18, 575, 737), rgb_color{0, 0, 0, 255}));
    p.points.push_back(BPoint(0, 0));
    p.rects.push_back(BRect(0, -18, 575, 737));
  }
  ASSERT_EQ(print(job, pages), "Cancelled");
  // What was sent is kept under a name that says the job is incomplete.
  TPCLDecodeResult r = decodeIncompleteJob();
  ASSERT_TRUE(r.fOK) << r.fError;
  ASSERT_EQ(r.fPages.size(), 1u);
  // Only the band in progress was sent.
  EXPECT_EQ(r.fPages[0].fRowsPrinted, 300);
}

TEST_F(PrintPipeline, WhitePagesSendNoRowsButThePageMessageIfOneIsBuiltIn) {
  TRenderJob job;
  job.quality = eFasterQuality;
  job.reverse = 1;
  std::vector<TPagePictures> pages(2);
  pages[0] = markedPage(1);
  pages[1].pictures.push_back(MakeRectPicture(BRect(0, 0, 500, 500), rgb_color{255, 255, 255, 255}));
  pages[1].points.push_back(BPoint(0, 0));
  pages[1].rects.push_back(BRect(0, 0, 500, 500));
  ASSERT_EQ(print(job, pages), "Completed");
  TPCLDecodeResult r = decode();
  ASSERT_TRUE(r.fOK) << r.fError;
  EXPECT_EQ(marks(r), (std::vector<int>{1, 0}));
  ASSERT_EQ(r.fPages.size(), 2u);
  char message[128];
  decipherPageMessage(message);
  if (message[0] == '\0') {
    // The driver ships without a message: the page prints as it is.
    EXPECT_EQ(r.fPages[1].fRowsPrinted, 0);
  } else {
    // Only the page message's rows carry ink.
    EXPECT_GT(r.fPages[1].fRowsPrinted, 0);
    EXPECT_LT(r.fPages[1].fRowsPrinted, 60);
  }
}

TEST_F(PrintPipeline, APageWithoutPicturesPrintsEmpty) {
  TRenderJob job;
  job.quality = eFasterQuality;
  job.reverse = 1;
  std::vector<TPagePictures> pages(3);
  pages[0] = markedPage(1);
  pages[2] = markedPage(3);
  ASSERT_EQ(print(job, pages), "Completed");
  TPCLDecodeResult r = decode();
  ASSERT_TRUE(r.fOK) << r.fError;
  EXPECT_EQ(marks(r), (std::vector<int>{1, 0, 3}));
}

// Grey patches printed and decoded with the ink model of their table come
// back at their own tone: exactly (up to the dither's noise) from mid grey
// up, where the model and the tables' grey axis meet; darker, the pinned
// black points of some tables leave dark greys a little light, but darker
// sources still print darker.
TEST_F(PrintPipeline, GreyPatchesPrintTheirTone) {
  struct TCase {
    const char* model;
    int32 paper;
    int32 quality;
    int table;
  } cases[] = {
      {"DeskJet 970", eUSLetter, eBetterQuality, 7},       {"DeskJet 970", eUSLetter, eFasterQuality, 6},
      {"DeskJet 970", eUSLetter, eFaxGrayScaleQuality, 0}, {"DeskJet 890", eUSLetter, eBetterQuality, 2},
      {"DeskJet 880", eUSLetter, eFasterQuality, 3},       {"DeskJet 690", eA4, eBetterQuality, 5},
  };
  const int P = 80, kGreys = 7;
  TImage img{P * kGreys, P, std::vector<uint32>(size_t(P) * P * kGreys)};
  for (int32 y = 0; y < img.h; ++y)
    for (int32 x = 0; x < img.w; ++x) {
      const int v = 32 * (x / P + 1);
      img.px[size_t(y) * size_t(img.w) + size_t(x)] = rgb(v, v, v);
    }
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " quality " + std::to_string(c.quality));
    TRenderJob job;
    job.model = c.model;
    job.paper = c.paper;
    job.quality = c.quality;
    std::vector<TPagePictures> pages(1);
    pages[0].pictures.push_back(pictureOf(img));
    pages[0].points.push_back(BPoint(0, 0));
    pages[0].rects.push_back(rectOf(img));
    ASSERT_EQ(print(job, pages), "Completed");
    TPCLDecodeResult result = decode(inkmodel::inkModelForTable(c.table));
    ASSERT_TRUE(result.fOK) << result.fError;
    ASSERT_EQ(result.fPages.size(), 1u);
    const TPCLPageImage& page = result.fPages[0];
    const int32 lead = int32(std::lround(pageSetupGeometry(c.paper, false, false, c.model).fPrintableRect.top * kDots));
    double previous = -1;
    for (int i = 0; i < kGreys; ++i) {
      double sum = 0;
      int n = 0;
      for (int32 y = 16; y < P - 16; ++y)
        for (int32 x = i * P + 16; x < (i + 1) * P - 16; ++x, ++n) {
          const uint8_t* p = page.RasterPixel(x, y + lead);
          sum += (30 * p[0] + 59 * p[1] + 11 * p[2]) / 100.0;
        }
      const double got = sum / n, want = 32 * (i + 1);
      EXPECT_NEAR(got, want, want >= 128 ? 10 : 32) << want;
      EXPECT_GT(got, previous + 10) << want;
      previous = got;
    }
  }
}

}  // namespace

// The same jobs printed with every stage on the job thread and with the band
// pipeline (black and colour dithered on threads of their own, a sender
// compressing and sending): byte for byte the
// same PCL, for a model of every family and halftoner kind at every quality,
// and for the turned paths (landscape, automatic back sides).
TEST_F(PrintPipeline, ThreadsLeaveEveryByteAsOnOneThread) {
  struct TThreadsGuard {
    int32 saved = gBandThreads;
    ~TThreadsGuard() { gBandThreads = saved; }
  } guard;
  TImage img = photo(700, 420);
  TImage chart = colourChart(600, 280);
  auto pageOf = [&](BPoint a, BPoint b) {
    TPagePictures p;
    p.pictures.push_back(pictureOf(img));
    p.points.push_back(a);
    p.rects.push_back(rectOf(img));
    p.pictures.push_back(pictureOf(chart));
    p.points.push_back(b);
    p.rects.push_back(rectOf(chart));
    // Black text-like bars across a band boundary.
    p.pictures.push_back(MakeRectPicture(BRect(0, 0, 400, 3), rgb_color{0, 0, 0, 255}));
    p.points.push_back(BPoint(40, 142));
    p.rects.push_back(BRect(0, 0, 400, 3));
    return p;
  };
  auto bytesOf = [&](const TRenderJob& job, int32 pageCount, int32 threads) {
    gBandThreads = threads;
    std::vector<TPagePictures> pages;
    pages.reserve(size_t(pageCount));
    for (int32 i = 0; i < pageCount; ++i) pages.push_back(pageOf(BPoint(20, float(30 + 40 * i)), BPoint(300, 110)));
    EXPECT_EQ(print(job, pages), "Completed");
    std::ifstream in(output(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::vector<std::pair<std::string, TRenderJob>> jobs;
  for (const char* model :
       {"DeskJet 970", "DeskJet 895", "DeskJet 890", "DeskJet 870", "DeskJet 850", "DeskJet 690", "Apple CSW 6500"}) {
    for (int32 quality : {eBetterQuality, eFasterQuality, eFaxGrayScaleQuality}) {
      TRenderJob job;
      job.model = model;
      job.quality = quality;
      jobs.emplace_back(std::string(model) + " quality " + std::to_string(quality), job);
    }
  }
  TRenderJob landscape;
  landscape.orientation = eLandscape;
  jobs.emplace_back("landscape", landscape);
  TRenderJob duplex;
  duplex.duplexEngaged = 1;
  duplex.useAutoDuplexer = 1;
  jobs.emplace_back("automatic two-sided", duplex);
  for (const auto& [label, job] : jobs) {
    SCOPED_TRACE(label);
    const int32 pageCount = job.duplexEngaged ? 2 : 1;
    std::string one = bytesOf(job, pageCount, 1);
    EXPECT_GT(one.size(), 1000u);
    // Fewer threads allowed than the pipeline has, as many, and more.
    for (int32 threads : {2, 4, 8}) {
      std::string several = bytesOf(job, pageCount, threads);
      EXPECT_TRUE(one == several) << threads << " threads: sizes " << one.size() << " and " << several.size();
    }
  }
}

// Shows the status window's thumbnail: the page's pictures are then read
// whole before the page prints.
struct TThumbnailShown : TStatusPresenter {
  void Show(TStatusWindow&) override {}
  void Changed(TStatusWindow&, uint32) override {}
  void Beep() override {}
  void Quit(TStatusWindow&) override {}
};

// Without a thumbnail to draw, each picture is read when the first band that
// shows it is drawn and let go after the last: the same PCL as pictures read
// whole, with pictures inside one band, across band boundaries, taller than a
// band, off the page, in the turned paths (landscape bands run along the
// page's width, automatic back sides from the last band up) and on pages
// after the first.
TEST_F(PrintPipeline, PicturesReadBandByBandPrintAsPicturesReadWhole) {
  TImage img = photo(300, 900);
  TImage chart = colourChart(200, 100);
  auto pageOf = [&](float shift) {
    TPagePictures p;
    auto add = [&](const BPicture& picture, BPoint at, BRect rect) {
      p.pictures.push_back(picture);
      p.points.push_back(at);
      p.rects.push_back(rect);
    };
    add(pictureOf(img), BPoint(20 + shift, 30), rectOf(img));        // several bands
    add(pictureOf(chart), BPoint(300, 140 + shift), rectOf(chart));  // across a boundary
    add(MakeRectPicture(BRect(0, 0, 50, 20), rgb_color{0, 0, 0, 255}), BPoint(400, 600), BRect(0, 0, 50, 20));
    add(MakeRectPicture(BRect(0, 0, 50, 20), rgb_color{0, 0, 255, 255}), BPoint(40, 5000), BRect(0, 0, 50, 20));
    add(MakeRectPicture(BRect(0, 0, 575, 2), rgb_color{200, 0, 0, 255}), BPoint(0, 71), BRect(0, 0, 575, 2));
    return p;
  };
  auto bytesOf = [&](const TRenderJob& job, bool thumbnail) {
    gStatusPresenterFactory = nullptr;
    if (thumbnail) gStatusPresenterFactory = [] { return static_cast<TStatusPresenter*>(new TThumbnailShown); };
    std::vector<TPagePictures> pages = {pageOf(0), pageOf(35)};
    EXPECT_EQ(print(job, pages), "Completed");
    std::ifstream in(output(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  TRenderJob portrait;
  TRenderJob landscape;
  landscape.orientation = eLandscape;
  TRenderJob duplex;
  duplex.duplexEngaged = 1;
  duplex.useAutoDuplexer = 1;
  TRenderJob gray;
  gray.quality = eFaxGrayScaleQuality;
  const std::pair<const char*, TRenderJob> kJobs[] = {
      {"portrait", portrait}, {"landscape", landscape}, {"automatic two-sided", duplex}, {"gray", gray}};
  for (const auto& [label, job] : kJobs) {
    SCOPED_TRACE(label);
    const std::string whole = bytesOf(job, true);
    EXPECT_GT(whole.size(), 1000u);
    const std::string byBand = bytesOf(job, false);
    EXPECT_TRUE(whole == byBand) << "sizes " << whole.size() << " and " << byBand.size();
  }
}

// Cuts the spool file short once the first band is under way, as if someone
// truncated it while it printed: pictures the later bands need can no longer
// be read.
struct TSpoolCutAfterABand : TStatusPresenter {
  static inline std::string sPath;
  void Show(TStatusWindow&) override {}
  void Changed(TStatusWindow& w, uint32) override {
    if (w.fBandCounter < 1 || sPath.empty()) return;
    std::filesystem::resize_file(sPath, std::filesystem::file_size(sPath) - 10);
    sPath.clear();
  }
  void Beep() override {}
  void Quit(TStatusWindow&) override {}
  bool ShowsThumbnail() const override { return false; }
};

// A picture that cannot be read when its band comes (the file changed after
// it was checked) ends the page and the job cleanly, and the job is not
// reported as printed.
TEST_F(PrintPipeline, APictureThatCannotBeReadAtItsBandFailsTheJob) {
  TRenderJob job;
  job.quality = eFasterQuality;
  std::vector<TPagePictures> pages(1);
  TPagePictures& p = pages[0];
  p.pictures.push_back(MakeRectPicture(BRect(0, 0, 300, 40), rgb_color{0, 0, 0, 255}));
  p.points.push_back(BPoint(20, 10));
  p.rects.push_back(BRect(0, 0, 300, 40));
  // The file's last record, first needed five bands down.
  p.pictures.push_back(MakeRectPicture(BRect(0, 0, 300, 40), rgb_color{0, 0, 0, 255}));
  p.points.push_back(BPoint(20, 400));
  p.rects.push_back(BRect(0, 0, 300, 40));
  TSpoolCutAfterABand::sPath = fFolder.File("job.spool");
  gStatusPresenterFactory = [] { return static_cast<TStatusPresenter*>(new TSpoolCutAfterABand); };
  EXPECT_EQ(print(MakeJobSettings(job), job, pages, FourCC("baad")), "Cancelled");
  EXPECT_TRUE(TSpoolCutAfterABand::sPath.empty()) << "the file was never cut";
  // The user is told why.
  ASSERT_EQ(fAlerts.Count(), 1u);
  EXPECT_NE(fAlerts.Records()[0].request.text.find("damaged"), std::string::npos) << fAlerts.Records()[0].request.text;
  // What was sent, the first picture's band, ends as a page and a job.
  TPCLDecodeResult r = decodeIncompleteJob();
  ASSERT_TRUE(r.fOK) << r.fError;
  ASSERT_EQ(r.fPages.size(), 1u);
  EXPECT_GT(r.fPages[0].fRowsPrinted, 0);
}
