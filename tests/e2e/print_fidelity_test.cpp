// SPDX-License-Identifier: GPL-2.0-or-later
// What reaches the paper: documents spooled as `ferljet print` spools them,
// printed through take_job into a file and decoded with the ink each dot
// carries. Black text and hairlines print with black ink alone, ramps from
// white to an ink print that ink alone, and landscape pages come out turned
// the same way whichever way they were asked for.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/document_input.h"
#include "decode/pcl_decoder.h"
#include "job/render_test_support.h"
#include "job/spool_writer.h"
#include "platform/alert.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "printer_folder.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

extern "C" BMessage* take_job(BFile* spoolFile, BNode* printerNode, BMessage* msg);

namespace {

using ferljet::TJobChoices;
using ferljet::TPrinterInfo;

class PrintFidelity : public ::testing::Test {
 protected:
  void SetUp() override { fPrevious = set_alert_presenter(&fAlerts); }
  void TearDown() override { set_alert_presenter(fPrevious); }
  std::string path(const std::string& leaf) const { return fFolder.File(leaf); }
  void setUpPrinter(const char* model, int32 paper) {
    fPrinter.SetText("Comments", model);
    fPrinter.SetText("Printer Name msg", "Fidelity");
    fPrinter.SetText("transport", "Print To File");
    fPrinter.SetText("transport_address", path("out.pcl"));
    fPrinter.SetInt32("paper size", paper);
    std::filesystem::remove(path("out.pcl"));
  }
  // Prints the spool file at `spool`; the decoded pages with their ink.
  TPCLDecodeResult printSpool(const std::string& spool) {
    {
      BFile file(spool.c_str(), B_READ_WRITE);
      BMessage* reply = take_job(&file, fPrinter.Node(), nullptr);
      EXPECT_NE(reply, nullptr);
      if (reply) { EXPECT_EQ(reply->what, FourCC("okok")); }
      delete reply;
    }
    EXPECT_EQ(fAlerts.Count(), 0u);
    std::ifstream in(path("out.pcl"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TPCLDecodeLimits limits;
    limits.fKeepInk = true;
    TPCLDecodeResult r = TPCLDecoder(limits).Render(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(r.fOK) << r.fError;
    return r;
  }
  // The documents spooled for the printer as `ferljet print` would, then printed.
  TPCLDecodeResult printDocuments(const char* model, int32 paper, const std::vector<std::string>& files,
                                  const TJobChoices& choices = {}) {
    setUpPrinter(model, paper);
    BMessage settings;
    std::string why;
    EXPECT_TRUE(ferljet::BuildJobSettings(choices, TPrinterInfo{model, paper}, &settings, &why)) << why;
    int32 pages = 0;
    EXPECT_TRUE(ferljet::SpoolDocuments(files, settings, choices, path("job.spool"), &why, &pages)) << why;
    return printSpool(path("job.spool"));
  }

  TTempFolder fFolder;
  TTempPrinterFolder fPrinter;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
};

// A PDF of one page drawn by `draw` (points, top left origin).
void writePDF(const std::string& file, double width, double height, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// Ink of the sheet's pixels in a box: how many carry any ink, how many
// carry colour ink, and the amount of each ink.
struct TInkCount {
  long inked = 0, coloured = 0;
  double amount[4] = {0, 0, 0, 0};  // k, c, m, y
  double colourShare() const { return inked ? double(coloured) / double(inked) : 0; }
};
TInkCount countInk(const TPCLPageImage& page, int32 x0, int32 y0, int32 x1, int32 y1) {
  TInkCount n;
  for (int32 y = std::max(0, y0); y < std::min(page.fHeight, y1); ++y)
    for (int32 x = std::max(0, x0); x < std::min(page.fWidth, x1); ++x) {
      const uint8_t* k = &page.fInk[(size_t(y) * size_t(page.fWidth) + size_t(x)) * 4];
      if ((k[0] | k[1] | k[2] | k[3]) == 0) continue;
      ++n.inked;
      if (k[1] | k[2] | k[3]) ++n.coloured;
      for (int i = 0; i < 4; ++i) n.amount[i] += k[i];
    }
  return n;
}

TEST_F(PrintFidelity, BlackTextAndHairlinesPrintWithBlackInkAlone) {
  const std::string pdf = path("text.pdf");
  // Lines of text at 6, 8 and 10 points, then hairlines of 1/300 inch,
  // level, slanted and upright.
  writePDF(pdf, 612, 792, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const double sizes[] = {6, 8, 10};
    for (int i = 0; i < 3; ++i) {
      cairo_set_font_size(cr, sizes[i]);
      for (int line = 0; line < 4; ++line) {
        cairo_move_to(cr, 72, 100 + 60 * i + (sizes[i] + 2) * line);
        cairo_show_text(cr, "Pack my box with five dozen liquor jugs: 0123456789 (WAVY) ?!");
      }
    }
    cairo_set_line_width(cr, 72.0 / 300);
    for (int i = 0; i < 6; ++i) {
      cairo_move_to(cr, 72, 320 + 12 * i + 0.3 * i);
      cairo_line_to(cr, 540, 320 + 12 * i + 9 * (i % 3));
    }
    for (int i = 0; i < 6; ++i) {
      cairo_move_to(cr, 100 + 20.4 * i, 420);
      cairo_line_to(cr, 100 + 20.4 * i + 3 * i, 520);
    }
    cairo_stroke(cr);
  });
  // The same text as a text file, drawn from the spool file's strings.
  const std::string txt = path("text.txt");
  std::ofstream(txt) << "Pack my box with five dozen liquor jugs: 0123456789 (WAVY) ?!\n"
                        "The quick brown fox jumps over the lazy dog.\n";
  struct TCase {
    const char* model;
    const char* quality;
    std::string file;
    int32 x0, y0, x1, y1;  // sheet pixels holding the marks
  } cases[] = {
      {"DeskJet 970", "better", pdf, 250, 300, 2300, 2200}, {"DeskJet 970", "faster", pdf, 250, 300, 2300, 2200},
      {"DeskJet 890", "better", pdf, 250, 300, 2300, 2200}, {"DeskJet 690", "better", pdf, 250, 300, 2300, 2200},
      {"DeskJet 970", "better", txt, 0, 0, 2550, 200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.quality + " " + c.file);
    TJobChoices choices;
    ASSERT_TRUE(ferljet::ParseQualityWord(c.quality, &choices.quality));
    TPCLDecodeResult r = printDocuments(c.model, eUSLetter, {c.file}, choices);
    ASSERT_EQ(r.fPages.size(), 1u);
    const TInkCount n = countInk(r.fPages[0], c.x0, c.y0, c.x1, c.y1);
    std::printf("%s %s %s: %ld inked pixels, %.2f%% with colour ink\n", c.model, c.quality,
                c.file.substr(c.file.size() - 3).c_str(), n.inked, 100 * n.colourShare());
    EXPECT_GT(n.inked, c.file == txt ? 2000 : 20000);
    EXPECT_LE(n.colourShare(), 0.05);
  }
}

// Ramps from white to cyan, magenta and yellow (and red, green, blue)
// print with the colour's own inks: any other ink is at most 3 % of theirs.
TEST_F(PrintFidelity, RampsFromWhitePrintWithTheirOwnInksOnly) {
  const int W = 1500, H = 100;
  struct TRamp {
    const char* name;
    int rgb[3];
    bool own[4];  // k, c, m, y
  } ramps[] = {
      {"cyan", {0, 255, 255}, {false, true, false, false}},   {"magenta", {255, 0, 255}, {false, false, true, false}},
      {"yellow", {255, 255, 0}, {false, false, false, true}}, {"red", {255, 0, 0}, {false, false, true, true}},
      {"green", {0, 255, 0}, {false, true, false, true}},     {"blue", {0, 0, 255}, {false, true, true, false}},
  };
  const int kRamps = int(std::size(ramps));
  std::vector<uint32> px(size_t(W) * size_t(H) * kRamps);
  for (int i = 0; i < kRamps; ++i)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double t = double(x) / (W - 1);
        uint32 v = 0xFF000000u;
        for (int k = 0; k < 3; ++k) v |= uint32(std::lround(255 + (ramps[i].rgb[k] - 255) * t)) << (16 - 8 * k);
        px[(size_t(i) * H + size_t(y)) * W + size_t(x)] = v;
      }
  struct TCase {
    const char* model;
    int32 quality;
  } cases[] = {
      {"DeskJet 970", eBetterQuality}, {"DeskJet 970", eFasterQuality}, {"DeskJet 890", eBetterQuality},
      {"DeskJet 880", eBetterQuality}, {"DeskJet 690", eBetterQuality}, {"DeskJet 870", eBetterQuality},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " quality " + std::to_string(c.quality));
    setUpPrinter(c.model, eUSLetter);
    TRenderJob job;
    job.model = c.model;
    job.quality = c.quality;
    {
      BFile file(path("job.spool").c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
      TSpoolWriter writer(&file);
      EXPECT_EQ(writer.writeSettings(MakeJobSettings(job)), B_OK);
      writer.beginPage();
      const BRect rect(0, 0, float(W * 72.0 / 300) - 1, float(H * kRamps * 72.0 / 300) - 1);
      writer.addPicture(BPoint(0, 0), rect, MakePixelsPicture(W, H * kRamps, px));
      writer.endPage();
      EXPECT_EQ(writer.finish(), B_OK);
    }
    TPCLDecodeResult r = printSpool(path("job.spool"));
    ASSERT_EQ(r.fPages.size(), 1u);
    const TPCLPageImage& page = r.fPages[0];
    const int32 lead = 75;  // the page's first row is a quarter inch down
    for (int i = 0; i < kRamps; ++i) {
      SCOPED_TRACE(ramps[i].name);
      const int32 top = lead + i * H + 10;
      const TInkCount n = countInk(page, page.fOriginX, top, page.fOriginX + W, top + H - 20);
      double own = 0, worst = 0;
      for (int k = 0; k < 4; ++k) {
        if (ramps[i].own[k]) own += n.amount[k];
        else worst = std::max(worst, n.amount[k]);
      }
      std::printf("%s quality %d %-7s other ink %.2f%% of its own\n", c.model, c.quality, ramps[i].name,
                  100 * worst / own);
      EXPECT_GT(own, 0);
      EXPECT_LE(worst, 0.03 * own);
    }
  }
}

// A landscape page prints turned a quarter clockwise on the sheet, whether
// it is a landscape PDF page or --landscape: a mark at its top left corner
// lands at the sheet's top right.
TEST_F(PrintFidelity, LandscapePagesTurnOneWayWhicheverWayTheyAreAsked) {
  // A landscape page with a 1-inch square half an inch from its top left.
  const std::string wide = path("wide.pdf");
  writePDF(wide, 792, 612, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 36, 36, 72, 72);
    cairo_fill(cr);
  });
  // A portrait page with the same square.
  const std::string tall = path("tall.pdf");
  writePDF(tall, 612, 792, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 36, 36, 72, 72);
    cairo_fill(cr);
  });
  struct TCase {
    const char* name;
    std::string file;
    bool landscape;
    double side;  // inches, as printed
  } cases[] = {
      {"landscape PDF page", wide, false, 1},
      {"landscape PDF page with --landscape", wide, true, 1},
      // Taller than the landscape sheet, it is fitted to its printable area.
      {"portrait PDF page with --landscape", tall, true, 576.0 / 792},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TJobChoices choices;
    choices.quality = eFasterQuality;
    choices.landscape = c.landscape;
    TPCLDecodeResult r = printDocuments("DeskJet 970", eUSLetter, {c.file}, choices);
    ASSERT_EQ(r.fPages.size(), 1u);
    const TPCLPageImage& page = r.fPages[0];
    // Where the ink is on the sheet.
    int32 left = page.fWidth, right = -1, top = page.fHeight, bottom = -1;
    for (int32 y = 0; y < page.fHeight; ++y)
      for (int32 x = 0; x < page.fWidth; ++x)
        if (page.Pixel(x, y)[0] < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0);
    std::printf("%s: ink from (%d, %d) to (%d, %d)\n", c.name, left, top, right, bottom);
    // Top right quarter of the sheet, a square of the printed size.
    EXPECT_GT(left, page.fWidth / 2);
    EXPECT_LT(bottom, page.fHeight / 2);
    EXPECT_NEAR(right - left + 1, c.side * 300, 8);
    EXPECT_NEAR(bottom - top + 1, c.side * 300, 8);
  }
}

}  // namespace
