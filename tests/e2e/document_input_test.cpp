// SPDX-License-Identifier: GPL-2.0-or-later
// The document spooler: settings as the dialogs write them, text
// pagination, bitmap pages cut at band boundaries with white bands left out.
#include "app/document_input.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "job/page_index.h"
#include "job/spool_file.h"
#include "job/spool_file_stream.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

namespace {

using ferljet::EDuplexChoice;
using ferljet::EPaperChoice;
using ferljet::TJobChoices;

// A red-to-blue gradient with no white in it, drawn here so that the test
// needs no image tools.
bool writeGradientPNG(const std::string& path, int w, int h) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 0, 1);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// A w x h PNG written row by row (large ones cost no memory here): a
// red-to-blue ramp down the image. Only the header and the first row when
// headerOnly.
bool writeRampPNG(const std::string& path, png_uint_32 w, png_uint_32 h, bool headerOnly = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(size_t(w) * 3);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < (headerOnly ? 1 : h); ++y) {
      for (png_uint_32 x = 0; x < w; ++x) {
        png_byte* p = row.data() + size_t(x) * 3;
        p[0] = png_byte(255 - 255 * y / h);
        p[1] = 0;
        p[2] = png_byte(255 * y / h);
      }
      png_write_row(png, row.data());
    }
    if (headerOnly) png_write_flush(png);
    else png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// The bytes of a 300 x 200 picture saved by gdk-pixbuf as "jpeg" or "bmp".
std::string savedImage(const char* type) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 200);
  gdk_pixbuf_fill(p, 0x3080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &buffer, &size, type, nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(p);
  return bytes;
}

// A PDF of `pages` pages of w x h points, each filled black to its edges.
void writeFilledPDF(const std::string& path, double w, double h, int pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w, h);
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
using ferljet::TPrinterInfo;

TEST(DocumentSettings, AsThePageSetupAndPrintDialogsWriteThem) {
  struct Case {
    const char* name;
    const char* model;
    int32 printerPaper;
    TJobChoices choices;
    int32 orientation, paper, quality, duplex, autoDuplexer, safe;
    BRect printable;
  };
  auto choices = [](auto f) {
    TJobChoices c;
    f(c);
    return c;
  };
  const Case cases[] = {
      {"defaults", "DeskJet 970", eUSLetter, TJobChoices{}, 1, 2, 0, 0, 1, 0, {18, 18, 594, 756}},
      {"printer's A4", "DeskJet 890", eA4, TJobChoices{}, 1, 26, 0, 0, 0, 0, {9.63792f, 18, 585.63792f, 805.88977f}},
      {"landscape gray",
       "DeskJet 690",
       eUSLetter,
       choices([](TJobChoices& c) {
         c.landscape = true;
         c.quality = eFaxGrayScaleQuality;
       }),
       2,
       2,
       2,
       0,
       0,
       0,
       {18, 18, 748.8f, 594}},
      {"auto duplex",
       "DeskJet 970",
       eUSLetter,
       choices([](TJobChoices& c) { c.duplex = EDuplexChoice::eAuto; }),
       1,
       2,
       0,
       1,
       1,
       0,
       {18, 18, 594, 756}},
      {"manual duplex",
       "DeskJet 970",
       eUSLetter,
       choices([](TJobChoices& c) {
         c.duplex = EDuplexChoice::eManual;
         c.quality = eFasterQuality;
       }),
       1,
       2,
       -1,
       1,
       0,
       0,
       {18, 18, 594, 756}},
      {"manual duplex, no module",
       "DeskJet 890",
       eUSLetter,
       choices([](TJobChoices& c) { c.duplex = EDuplexChoice::eManual; }),
       1,
       2,
       0,
       1,
       0,
       0,
       {18, 18, 594, 756}},
      {"safe margins",
       "DeskJet 970",
       eA4,
       choices([](TJobChoices& c) {
         c.safeMargins = true;
         c.paper = EPaperChoice::eLetter;
       }),
       1,
       2,
       0,
       0,
       1,
       1,
       {18, 50.4f, 594, 741.6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BMessage m;
    std::string why;
    ASSERT_TRUE(ferljet::BuildJobSettings(c.choices, TPrinterInfo{c.model, c.printerPaper}, &m, &why)) << why;
    EXPECT_EQ(m.what, FourCC("okok"));
    EXPECT_EQ(m.GetInt32(settings_key::kOrientation, -1), c.orientation);
    EXPECT_EQ(m.GetInt32(settings_key::kPaperSizeType, -1), c.paper);
    EXPECT_EQ(m.GetInt32(settings_key::kQuality, -9), c.quality);
    EXPECT_EQ(m.GetInt32(settings_key::kDuplexEngaged, -1), c.duplex);
    EXPECT_EQ(m.GetInt32(settings_key::kUseAutoDuplexer, -1), c.autoDuplexer);
    EXPECT_EQ(m.GetInt32(settings_key::kSafeMargins, -1), c.safe);
    EXPECT_EQ(m.GetInt32(settings_key::kXRes, 0), 300);
    EXPECT_EQ(m.GetInt32(settings_key::kFirstPage, -1), 0);
    EXPECT_EQ(m.GetInt32(settings_key::kLastPage, -1), 2147483647);
    EXPECT_EQ(m.GetInt32(settings_key::kCopies, -1), 1);
    BRect r;
    ASSERT_EQ(m.FindRect(settings_key::kPrintableRect, &r), B_OK);
    EXPECT_FLOAT_EQ(r.top, c.printable.top);
    EXPECT_FLOAT_EQ(r.right, c.printable.right);
    EXPECT_FLOAT_EQ(r.bottom, c.printable.bottom);
  }
}

TEST(DocumentSettings, RefusesWhatThePrinterCannotDo) {
  struct Case {
    const char* model;
    TJobChoices choices;
    const char* reason;
  };
  auto choices = [](auto f) {
    TJobChoices c;
    f(c);
    return c;
  };
  const Case cases[] = {
      {"DeskJet 890", choices([](TJobChoices& c) { c.duplex = EDuplexChoice::eAuto; }), "no two-sided printing module"},
      {"DeskJet 970", choices([](TJobChoices& c) { c.quality = EPrintQuality(5); }), "unknown quality"},
      {"DeskJet 970", choices([](TJobChoices& c) { c.paper = EPaperChoice(7); }), "unknown paper size"},
      {"DeskJet 970", choices([](TJobChoices& c) { c.duplex = EDuplexChoice(3); }), "unknown two-sided mode"},
      {"DeskJet 970", choices([](TJobChoices& c) { c.copies = 0; }), "--copies"},
      {"LaserJet 4", TJobChoices{}, "not supported"},
  };
  for (const Case& c : cases) {
    BMessage m;
    std::string why;
    EXPECT_FALSE(ferljet::BuildJobSettings(c.choices, TPrinterInfo{c.model, eUSLetter}, &m, &why)) << c.reason;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// The command line's words for the choices, both ways; anything else
// (another word, another letter case, nothing) is no choice.
TEST(DocumentSettings, ChoiceWords) {
  const struct {
    const char* word;
    int paper, quality, duplex;  // -99: not a word of that choice
  } cases[] = {
      {"letter", int(EPaperChoice::eLetter), -99, -99},
      {"a4", int(EPaperChoice::eA4), -99, -99},
      {"better", -99, eBetterQuality, -99},
      {"faster", -99, eFasterQuality, -99},
      {"gray", -99, eFaxGrayScaleQuality, -99},
      {"off", -99, -99, int(EDuplexChoice::eOff)},
      {"auto", -99, -99, int(EDuplexChoice::eAuto)},
      {"manual", -99, -99, int(EDuplexChoice::eManual)},
      {"legal", -99, -99, -99},
      {"best", -99, -99, -99},
      {"A4", -99, -99, -99},
      {"Gray", -99, -99, -99},
      {"", -99, -99, -99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EPaperChoice paper = EPaperChoice::ePrinterDefault;
    EPrintQuality quality = eBetterQuality;
    EDuplexChoice duplex = EDuplexChoice::eOff;
    ASSERT_EQ(ferljet::ParsePaperWord(c.word, &paper), c.paper != -99);
    ASSERT_EQ(ferljet::ParseQualityWord(c.word, &quality), c.quality != -99);
    ASSERT_EQ(ferljet::ParseDuplexWord(c.word, &duplex), c.duplex != -99);
    if (c.paper != -99) {
      EXPECT_EQ(int(paper), c.paper);
      EXPECT_STREQ(ferljet::PaperWord(paper), c.word);
    }
    if (c.quality != -99) {
      EXPECT_EQ(quality, c.quality);
      EXPECT_STREQ(ferljet::QualityWord(quality), c.word);
    }
    if (c.duplex != -99) {
      EXPECT_EQ(int(duplex), c.duplex);
      EXPECT_STREQ(ferljet::DuplexWord(duplex), c.word);
    }
  }
  EXPECT_STREQ(ferljet::PaperWord(EPaperChoice::ePrinterDefault), "");
}

TEST(DocumentSettings, PageRanges) {
  struct Case {
    const char* text;
    bool ok;
    int first, last;
  } cases[] = {{"2-5", true, 2, 5},  {"3", true, 3, 3},     {"4-4", true, 4, 4},
               {"5-2", false, 0, 0}, {"0-3", false, 0, 0},  {"a-b", false, 0, 0},
               {"2-", false, 0, 0},  {"2-3x", false, 0, 0}, {"", false, 0, 0}};
  for (const Case& c : cases) {
    int first = 0, last = 0;
    EXPECT_EQ(ferljet::ParsePageRange(c.text, &first, &last), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(last, c.last) << c.text;
    }
  }
}

class Spooling : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ferljet-docin-XXXXXX";
    fDir = mkdtemp(tmpl);
    gMemMgr = new MemMgr(8);
  }
  void TearDown() override {
    delete gMemMgr;
    gMemMgr = nullptr;
    std::filesystem::remove_all(fDir);
  }
  std::string file(const std::string& leaf, const std::string& bytes) {
    std::string path = fDir + "/" + leaf;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  struct TPage {
    std::vector<BPoint> points;
    std::vector<BRect> rects;
  };
  // Spools and reads the page records back.
  std::vector<TPage> spool(const std::vector<std::string>& files, const TJobChoices& choices = {},
                           const ferljet::TManyPagesConsent& consent = {}) {
    BMessage settings;
    std::string why;
    EXPECT_TRUE(ferljet::BuildJobSettings(choices, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
    std::string out = fDir + "/out.spool";
    int32 pages = 0;
    EXPECT_TRUE(ferljet::SpoolDocuments(files, settings, choices, out, &why, &pages, nullptr, consent)) << why;
    std::vector<TPage> result;
    BFile f(out.c_str(), B_READ_ONLY);
    char problem[256];
    EXPECT_TRUE(TPageIndex::verifySpoolFile(&f, problem, sizeof problem)) << problem;
    TPageIndex index(&f);
    EXPECT_EQ(index.getTotalPageCount(), pages);
    for (int32 i = 0; i < index.getTotalPageCount(); ++i) {
      spool_page_header header;
      off_t at = index.getPageOffsetInSpoolFile(i);
      EXPECT_TRUE(read_page_header(&f, at, &header));
      f.Seek(at + off_t(kSpoolPageHeaderSize), SEEK_SET);
      TPage page;
      for (int32 p = 0; p < header.pictureCount; ++p) {
        BPoint where;
        BRect rect;
        BPicture picture;
        EXPECT_TRUE(read_picture_record(&f, &where, &rect, &picture, problem, sizeof problem)) << problem;
        page.points.push_back(where);
        page.rects.push_back(rect);
      }
      result.push_back(page);
    }
    return result;
  }
  std::string fDir;
};

TEST_F(Spooling, TextIsPaginatedAndFormFeedsStartPages) {
  std::string text;
  for (int i = 0; i < 130; ++i) text += "line " + std::to_string(i) + "\n";
  text += "\fafter the form feed\n";
  std::vector<TPage> pages = spool({file("long.txt", text)});
  // 61 lines of 12 points fit the 738-point printable height.
  ASSERT_EQ(pages.size(), 4u);
  for (const TPage& p : pages) {
    ASSERT_EQ(p.points.size(), 1u);
    EXPECT_EQ(p.points[0], BPoint(0, 0));
  }
  TJobChoices range;
  range.firstPage = 2;
  range.lastPage = 3;
  EXPECT_EQ(spool({file("long.txt", text)}, range).size(), 2u);
}

TEST_F(Spooling, ImagePagesAreCutAtBandsAndWhiteBandsLeftOut) {
  // A 1000 x 400 PNG: fitted to the 2400-dot width, it is 960 dots high and
  // centred on the page, so it touches four of the page's bands.
  std::string png = fDir + "/wide.png";
  ASSERT_TRUE(writeGradientPNG(png, 1000, 400));
  std::vector<TPage> pages = spool({png});
  ASSERT_EQ(pages.size(), 1u);
  const TPage& p = pages[0];
  ASSERT_EQ(p.points.size(), 4u);
  for (size_t i = 0; i < p.points.size(); ++i) {
    SCOPED_TRACE(i);
    // Strips follow one another; all but the first start on a band
    // boundary (72 points apart, the first band beginning 18 points above
    // the printable area); crops fall on whole points.
    float top = p.points[i].y;
    float lastBottom = i > 0 ? p.points[i - 1].y + p.rects[i - 1].bottom + 1 : top;
    EXPECT_FLOAT_EQ(top, lastBottom);
    if (i > 0) { EXPECT_FLOAT_EQ(std::fmod(top + 18.0f, 72.0f), 0); }
    EXPECT_FLOAT_EQ(std::fmod(top, 6.0f), 0);
    EXPECT_FLOAT_EQ(p.points[i].x, 0);
    EXPECT_FLOAT_EQ(p.rects[i].right, 575);
  }
  // 960 dots in all, centred in the 3075-dot printable height: rows
  // 1057 to 2016, cropped to 25-dot steps from their bands' starts.
  EXPECT_FLOAT_EQ(p.points[0].y, 252);
  float bottom = p.points.back().y + p.rects.back().bottom + 1;
  EXPECT_FLOAT_EQ(bottom, 486);
}

// A picture keeps the inked part of its strip, cut on whole points (25
// dots): wherever the first and the last inked dot of a row fall, at the
// row's ends, inside or across a group of dots the scan takes together, or
// alone, the cut holds them and no more.
TEST_F(Spooling, StripsAreCutToTheirInkedDots) {
  const struct {
    int first, last;  // the inked columns of a 2400-dot row
  } cases[] = {{0, 0},   {1, 1},      {3, 3},       {4, 4},    {5, 7},       {24, 25},
               {26, 99}, {100, 2399}, {2375, 2396}, {7, 2392}, {2399, 2399}, {1199, 1200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dots " << c.first << " to " << c.last);
    // 2400 dots wide: the image fills the printable width at 1:1.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2400, 50);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, c.first, 20, 1, 1);
    cairo_rectangle(cr, c.last, 30, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    const std::string png = fDir + "/dots.png";
    ASSERT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    std::vector<TPage> pages = spool({png});
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].points.size(), 1u);
    // Whole cells of 25 dots: from the start of the first dot's cell to the
    // end of the last one's.
    const int firstCell = c.first / 25, lastCell = c.last / 25;
    const float from = float(firstCell * 25) * 0.24f;
    const float to = float((lastCell + 1) * 25) * 0.24f;
    EXPECT_FLOAT_EQ(pages[0].points[0].x, from);
    EXPECT_FLOAT_EQ(pages[0].rects[0].right + 1, to - from);
  }
}

TEST_F(Spooling, RefusesBinaryAndEmptyInputsWithoutLeavingAFile) {
  BMessage settings;
  std::string why;
  TJobChoices choices;
  ASSERT_TRUE(ferljet::BuildJobSettings(choices, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
  struct Case {
    std::string bytes;
    const char* reason;
  };
  std::vector<Case> cases = {
      {std::string("text\0more", 9), "nor UTF-8 text"},
      {"caf\xC3", "nor UTF-8 text"},
      {"\xC0\xAF", "nor UTF-8 text"},
      {"", "have no pages"},
      {"%PDF-1.4 not really", "PDF"},
      // Printer command streams are never printed as their text.
      {"\x1B"
       "E\x1B&l0O hello\f\x1B"
       "E",
       "printer commands"},
      {"\x1B%-12345X@PJL ENTER LANGUAGE=PCL\r\n", "printer commands"},
      {"@PJL JOB\nhello\n", "printer commands"},
      {std::string(2000, 'a') + "\x1B[31m red", "printer commands"},
      // Damaged images are refused, not printed with a grey band.
      {savedImage("jpeg").substr(0, 1500), "damaged JPEG"},
      {savedImage("bmp").substr(0, 20000), "damaged BMP"},
      {std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), "damaged BMP"},
      {"%!PS\n/foo undefinedname\n", "damaged PostScript"},
      // Ghostscript's memory is bounded.
      {"%!PS\n/l [ 0 1 10000 { pop 1000000 string } for ] def\nshowpage\n", "needs more memory"}};
  std::string png = fDir + "/cut.png";
  ASSERT_TRUE(writeRampPNG(png, 200, 100));
  std::string pngBytes;
  {
    std::ifstream in(png, std::ios::binary);
    pngBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string huge = fDir + "/huge.png";
  ASSERT_TRUE(writeRampPNG(huge, 30000, 30000, true));
  std::string hugeBytes;
  {
    std::ifstream in(huge, std::ios::binary);
    hugeBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  cases.push_back({pngBytes.substr(0, pngBytes.size() / 2), "damaged PNG"});
  // A palette count the decoder would allocate gigabytes for.
  std::string palette = savedImage("bmp");
  palette.replace(46, 4, "\xB7\xB7\xB7\xB7");
  cases.push_back({palette, "palette colours"});
  // Absurd dimensions are refused before anything is decoded.
  cases.push_back({hugeBytes, "30000 x 30000 pixels is too large to print"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string out = fDir + "/refused.spool";
    int32 pages = 0;
    EXPECT_FALSE(ferljet::SpoolDocuments({file("in.dat", c.bytes)}, settings, choices, out, &why, &pages));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
  }
}

// Every input is known by its content: the name says nothing.
TEST_F(Spooling, InputsAreRecognisedByTheirContent) {
  std::string png = fDir + "/ramp.png";
  ASSERT_TRUE(writeRampPNG(png, 200, 100));
  std::string pdf = fDir + "/two.pdf";
  writeFilledPDF(pdf, 612, 792, 2);
  auto copy = [&](const std::string& from, const std::string& leaf) {
    std::string to = fDir + "/" + leaf;
    std::filesystem::copy_file(from, to);
    return to;
  };
  struct Case {
    std::string path;
    size_t pages;
  } cases[] = {
      {copy(png, "picture.txt"), 1},
      {copy(pdf, "report.png"), 2},
      {file("letter.pdf", "%PDF is how a PDF starts\n"), 1},
      {file("car.txt", "BMW and others\n"), 1},
      {file("three.ps", "%!PS-Adobe-3.0\n/Helvetica findfont 20 scalefont setfont\n"
                        "1 1 3 { 72 700 moveto (Page) show showpage } for\n"),
       3},
      {file("ctrl-d.ps", "\x04%!PS\n72 72 moveto 200 200 lineto stroke showpage\n"), 1},
      {file("figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 300 200\n100 100 200 100 rectfill\n"), 1},
      {file("photo.dat", savedImage("jpeg")), 1},
      {file("photo.bin", savedImage("bmp")), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<TPage> pages = spool({c.path});
    EXPECT_EQ(pages.size(), c.pages);
    for (const TPage& p : pages) EXPECT_FALSE(p.points.empty());
  }
}

// An image far larger than the page is averaged down while it is decoded
// and prints fitted like any other.
TEST_F(Spooling, LargeImagesAreDecodedAtTheirPrintedSize) {
  std::string png = fDir + "/large.png";
  ASSERT_TRUE(writeRampPNG(png, 6000, 4800));
  std::vector<TPage> pages = spool({png});
  ASSERT_EQ(pages.size(), 1u);
  // 2400 x 1920 dots, centred in the 3075-dot height: rows 577 to 2496.
  const TPage& p = pages[0];
  ASSERT_FALSE(p.points.empty());
  EXPECT_FLOAT_EQ(p.points[0].x, 0);
  EXPECT_FLOAT_EQ(p.rects[0].right, 575);
  EXPECT_NEAR(p.points[0].y, 577 / (300.0 / 72), 6.1);
  EXPECT_NEAR(p.points.back().y + p.rects.back().bottom + 1, 2497 / (300.0 / 72), 6.1);
}

// A photograph taken on its side (Exif orientation 6, turn a quarter
// clockwise) prints upright: 300 x 200 stored, 200 x 300 shown.
TEST_F(Spooling, ImagesFollowTheirEmbeddedOrientation) {
  const std::string exif("\xFF\xE1\x00\x22"
                         "Exif\0\0"
                         "II*\0\x08\0\0\0"
                         "\x01\0"
                         "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                         "\0\0\0\0",
                         36);
  std::string jpeg = savedImage("jpeg");
  std::string turned = jpeg.substr(0, 2) + exif + jpeg.substr(2);
  std::vector<TPage> upright = spool({file("turned.jpg", turned)});
  std::vector<TPage> plain = spool({file("plain.jpg", jpeg)});
  ASSERT_EQ(upright.size(), 1u);
  ASSERT_EQ(plain.size(), 1u);
  // Stored shape: the full 2400-dot width. Shown shape: 2050 dots wide
  // (the full height), centred 175 dots in.
  EXPECT_FLOAT_EQ(plain[0].points[0].x, 0);
  EXPECT_FLOAT_EQ(upright[0].points[0].x, 175 / (300.0f / 72));
  EXPECT_FLOAT_EQ(upright[0].points[0].y, 0);
}

// A PostScript program that never ends stops with the job.
TEST_F(Spooling, EndlessPostScriptStopsWhenInterrupted) {
  BMessage settings;
  std::string why;
  TJobChoices choices;
  ASSERT_TRUE(ferljet::BuildJobSettings(choices, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
  std::atomic<bool> interrupted{false};
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    interrupted = true;
  });
  int32 pages = 0;
  std::string out = fDir + "/loop.spool";
  EXPECT_FALSE(ferljet::SpoolDocuments({file("loop.ps", "%!PS\n{ } loop\n")}, settings, choices, out, &why, &pages,
                                       &interrupted));
  stop.join();
  EXPECT_EQ(why, "interrupted");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A document of more than 500 pages needs consent; without a way to ask it
// is refused.
TEST_F(Spooling, RunawayDocumentsNeedConsent) {
  std::string text;
  for (int i = 0; i < 61 * 501; ++i) text += "x\n";
  std::string path = file("long.txt", text);
  BMessage settings;
  std::string why;
  TJobChoices choices;
  ASSERT_TRUE(ferljet::BuildJobSettings(choices, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
  std::string out = fDir + "/long.spool";
  int32 pages = 0;
  std::vector<std::string> asked;
  auto answer = [&](bool yes) {
    return ferljet::TManyPagesConsent([&asked, yes](const std::string& q) {
      asked.push_back(q);
      return yes;
    });
  };
  EXPECT_FALSE(ferljet::SpoolDocuments({path}, settings, choices, out, &why, &pages));
  EXPECT_NE(why.find("would print 501 pages"), std::string::npos) << why;
  EXPECT_NE(why.find("--no-page-limit"), std::string::npos) << why;
  EXPECT_FALSE(ferljet::SpoolDocuments({path}, settings, choices, out, &why, &pages, nullptr, answer(false)));
  EXPECT_FALSE(std::filesystem::exists(out));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("501 pages"), std::string::npos) << asked[0];
  // A range of 500 pages or fewer of it needs no one's consent.
  TJobChoices range;
  range.firstPage = 2;
  range.lastPage = 501;
  EXPECT_EQ(spool({path}, range).size(), 500u);
  EXPECT_EQ(spool({path}, {}, answer(true)).size(), 501u);
  EXPECT_EQ(asked.size(), 2u);
}

// A4 pages on Letter paper: fitted into the printable area, centred, not
// cut at its bottom; said once for the whole job.
TEST_F(Spooling, PagesLargerThanThePaperAreFittedToThePrintableArea) {
  std::string a4 = fDir + "/a4.pdf";
  writeFilledPDF(a4, 595.276, 841.89, 2);
  BMessage settings;
  std::string why;
  ASSERT_TRUE(ferljet::BuildJobSettings({}, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
  BRect printable;
  ASSERT_EQ(settings.FindRect(settings_key::kPrintableRect, &printable), B_OK);
  testing::internal::CaptureStderr();
  std::vector<TPage> pages = spool({a4, a4});
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(pages.size(), 4u);
  const std::string notice = "pages larger than the paper are shrunk to fit its printable area";
  ASSERT_NE(said.find(notice), std::string::npos) << said;
  EXPECT_EQ(said.find(notice), said.rfind(notice)) << said;
  const double fit = std::min(printable.Width() / 595.276, printable.Height() / 841.89);
  const double side = (printable.Width() - 595.276 * fit) / 2;
  for (const TPage& p : pages) {
    ASSERT_FALSE(p.points.empty());
    // The whole height of the printable area, none cut off...
    EXPECT_NEAR(p.points.front().y, 0, 0.01);
    EXPECT_NEAR(p.points.back().y + p.rects.back().bottom + 1, printable.Height(), 6.1);
    // ... and the sides equally white.
    const double left = p.points.front().x;
    const double right = printable.Width() - (left + p.rects.front().right + 1);
    EXPECT_NEAR(left, side, 6.1);
    EXPECT_NEAR(right, side, 6.1);
  }
  // Letter pages on Letter paper are not shrunk and not announced.
  std::string letter = fDir + "/letter.pdf";
  writeFilledPDF(letter, 612, 792, 1);
  testing::internal::CaptureStderr();
  spool({letter});
  EXPECT_EQ(testing::internal::GetCapturedStderr().find(notice), std::string::npos);
}

}  // namespace

// A PDF page is kept compactly: only its inked strips, black text as 8-bit
// gray and flat colour run-length coded, a small part of the page's 30 MB
// of 32-bit dots, and the strips still cover the page's inked bands.
TEST_F(Spooling, PdfPagesAreKeptCompactly) {
  const std::string pdf = fDir + "/pages.pdf";
  cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  // Page 1: lines of black text.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  for (int line = 0; line < 30; ++line) {
    cairo_move_to(cr, 40, 60 + 12 * line);
    cairo_show_text(cr, "The quick brown fox jumps over the lazy dog, again and again and again.");
  }
  cairo_show_page(cr);
  // Page 2: flat colour over the whole page with shapes on it.
  cairo_set_source_rgb(cr, 0.2, 0.5, 0.8);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
  cairo_arc(cr, 306, 396, 200, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  std::vector<TPage> pages = spool({pdf});
  ASSERT_EQ(pages.size(), 2u);
  // Text from 60 to 420 points: the bands it touches, and no others.
  EXPECT_GE(pages[0].points.size(), 5u);
  EXPECT_LE(pages[0].points.size(), 7u);
  EXPECT_EQ(pages[1].points.size(), 11u);  // every band of the page is inked
  const off_t spoolSize = std::filesystem::file_size(fDir + "/out.spool");
  EXPECT_LT(spoolSize, 1 << 20) << "both pages in " << spoolSize << " bytes";
}

namespace {

std::string bytesOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PDFs spooled while they print: drawn in page order, the file is the one
// SpoolDocuments writes (its header counting the pages from the start);
// drawn last page first, every page's record is that page's record of that
// file, only placed in the order drawn. Text, an image page (drawn in
// clipped passes) and a page range across two files.
TEST_F(Spooling, StreamedSpoolsWriteThePagesOfTheWholeFile) {
  const std::string pdf = fDir + "/mixed.pdf";
  cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  for (int line = 0; line < 20; ++line) {
    cairo_move_to(cr, 40, 60 + 30 * line);
    cairo_show_text(cr, "Pages are printed while the later ones are drawn.");
  }
  cairo_show_page(cr);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 97, 131);
  cairo_t* ic = cairo_create(image);
  cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, 97, 131);
  cairo_pattern_add_color_stop_rgb(ramp, 0, 0.9, 0.1, 0.1);
  cairo_pattern_add_color_stop_rgb(ramp, 1, 0.1, 0.2, 0.9);
  cairo_set_source(ic, ramp);
  cairo_paint(ic);
  cairo_pattern_destroy(ramp);
  cairo_destroy(ic);
  cairo_scale(cr, 5.3, 5.1);
  cairo_set_source_surface(cr, image, 3, 4);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_surface_destroy(image);
  cairo_identity_matrix(cr);
  cairo_set_source_rgb(cr, 0.2, 0.6, 0.3);
  cairo_rectangle(cr, 100, 100, 300, 500);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  struct Case {
    const char* what;
    std::vector<std::string> files;
    TJobChoices choices;
  };
  TJobChoices range;
  range.firstPage = 2;
  range.lastPage = 5;
  range.pageRanges = {{2, 2}, {4, 5}};
  const std::vector<Case> cases = {{"one file", {pdf}, {}}, {"two files, pages 2, 4-5", {pdf, pdf}, range}};
  for (const Case& c : cases) {
    BMessage settings;
    std::string why;
    ASSERT_TRUE(ferljet::BuildJobSettings(c.choices, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
    const std::string whole = fDir + "/whole.spool";
    int32 pages = 0;
    ASSERT_TRUE(ferljet::SpoolDocuments(c.files, settings, c.choices, whole, &why, &pages)) << why;
    ferljet::TStreamPlan plan;
    ASSERT_TRUE(ferljet::PlanStreamedSpool(c.files, c.choices, &plan)) << c.what;
    ASSERT_EQ(int32(plan.fPages.size()), pages) << c.what;
    const std::string wholeBytes = bytesOfFile(whole);
    BFile wholeFile(whole.c_str(), B_READ_ONLY);
    TPageIndex index(&wholeFile);
    ASSERT_EQ(index.getTotalPageCount(), pages);

    std::vector<int32> order(static_cast<size_t>(pages));
    for (int32 k = 0; k < pages; ++k) order[size_t(k)] = k;
    for (bool lastFirst : {false, true}) {
      if (lastFirst) std::reverse(order.begin(), order.end());
      const std::string path = fDir + (lastFirst ? "/last-first.spool" : "/first-first.spool");
      TSpoolFileStream stream(path.c_str());
      ASSERT_TRUE(ferljet::SpoolStreamed(c.files, plan, order, settings, c.choices, path, &stream, &why))
          << c.what << ": " << why;
      const std::string streamed = bytesOfFile(path);
      if (!lastFirst) {
        EXPECT_TRUE(streamed == wholeBytes) << c.what << ": not the whole file's bytes";
        continue;
      }
      std::atomic<bool> never{false};
      for (int32 k = 0; k < pages; ++k) {
        off_t start = 0, end = 0;
        ASSERT_EQ(stream.WaitForPage(k, &start, &end, never), TSpoolFileStream::eReady);
        const off_t at = index.getPageOffsetInSpoolFile(k);
        const off_t next = k + 1 < pages ? index.getPageOffsetInSpoolFile(k + 1) : off_t(wholeBytes.size());
        ASSERT_EQ(end - start, next - at) << c.what << " page " << k + 1;
        // The record's own next-page offset is where it ends in its file.
        EXPECT_EQ(streamed.compare(size_t(start) + 12, size_t(end - start) - 12, wholeBytes, size_t(at) + 12,
                                   size_t(next - at) - 12),
                  0)
            << c.what << " page " << k + 1;
        EXPECT_EQ(streamed.compare(size_t(start), 4, wholeBytes, size_t(at), 4), 0) << c.what << " page " << k + 1;
      }
    }
  }
}

// Only PDFs whose pages are known before drawing print while they spool.
TEST_F(Spooling, OnlyPdfsArePlannedForStreaming) {
  const std::string text = file("notes.txt", "one\ftwo\n");
  ferljet::TStreamPlan plan;
  EXPECT_FALSE(ferljet::PlanStreamedSpool({text}, {}, &plan));
  EXPECT_FALSE(ferljet::PlanStreamedSpool({fDir + "/missing.pdf"}, {}, &plan));
  const std::string damaged = file("damaged.pdf", "%PDF-1.4\nnot really\n");
  EXPECT_FALSE(ferljet::PlanStreamedSpool({damaged}, {}, &plan));
  const std::string sample = std::string(FERLJET_SOURCE_DIR_VALUE) + "/examples/sample.pdf";
  TJobChoices beyond;
  beyond.firstPage = 9;
  EXPECT_FALSE(ferljet::PlanStreamedSpool({sample}, beyond, &plan)) << "a range that selects no page";
  TJobChoices some;
  some.firstPage = 2;
  some.lastPage = 3;
  ASSERT_TRUE(ferljet::PlanStreamedSpool({sample, sample}, some, &plan));
  EXPECT_EQ(plan.fPages, (std::vector<std::pair<int32, int32>>{{0, 1}, {0, 2}}));
}

}  // namespace
