// The document spooler: settings as the dialogs write them, text
// pagination, bitmap pages cut at band boundaries with white bands left out.
#include "app/document_input.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "job/page_index.h"
#include "job/spool_file.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

namespace {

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
      {"landscape gray", "DeskJet 690", eUSLetter, choices([](TJobChoices& c) { c.landscape = true; c.quality = "gray"; }),
       2, 2, 2, 0, 0, 0, {18, 18, 748.8f, 594}},
      {"auto duplex", "DeskJet 970", eUSLetter, choices([](TJobChoices& c) { c.duplex = "auto"; }), 1, 2, 0, 1, 1, 0,
       {18, 18, 594, 756}},
      {"manual duplex", "DeskJet 970", eUSLetter, choices([](TJobChoices& c) { c.duplex = "manual"; c.quality = "faster"; }),
       1, 2, -1, 1, 0, 0, {18, 18, 594, 756}},
      {"manual duplex, no module", "DeskJet 890", eUSLetter, choices([](TJobChoices& c) { c.duplex = "manual"; }), 1, 2, 0,
       1, 0, 0, {18, 18, 594, 756}},
      {"safe margins", "DeskJet 970", eA4, choices([](TJobChoices& c) { c.safeMargins = true; c.paper = "letter"; }), 1, 2,
       0, 0, 1, 1, {18, 50.4f, 594, 741.6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BMessage m;
    std::string why;
    ASSERT_TRUE(ferljet::BuildJobSettings(c.choices, TPrinterInfo{c.model, c.printerPaper}, &m, &why)) << why;
    EXPECT_EQ(m.what, FourCC("okok"));
    EXPECT_EQ(m.GetInt32("orientation", -1), c.orientation);
    EXPECT_EQ(m.GetInt32("paper_size_type", -1), c.paper);
    EXPECT_EQ(m.GetInt32("quality", -9), c.quality);
    EXPECT_EQ(m.GetInt32("duplexEngaged", -1), c.duplex);
    EXPECT_EQ(m.GetInt32("useAutoDuplexer", -1), c.autoDuplexer);
    EXPECT_EQ(m.GetInt32("safe_margins", -1), c.safe);
    EXPECT_EQ(m.GetInt32("xres", 0), 300);
    EXPECT_EQ(m.GetInt32("first_page", -1), 0);
    EXPECT_EQ(m.GetInt32("last_page", -1), 2147483647);
    EXPECT_EQ(m.GetInt32("copies", -1), 1);
    BRect r;
    ASSERT_EQ(m.FindRect("printable_rect", &r), B_OK);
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
      {"DeskJet 890", choices([](TJobChoices& c) { c.duplex = "auto"; }), "no two-sided printing module"},
      {"DeskJet 970", choices([](TJobChoices& c) { c.quality = "best"; }), "unknown quality"},
      {"DeskJet 970", choices([](TJobChoices& c) { c.paper = "legal"; }), "unknown paper size"},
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

TEST(DocumentSettings, PageRanges) {
  struct Case {
    const char* text;
    bool ok;
    int first, last;
  } cases[] = {{"2-5", true, 2, 5}, {"3", true, 3, 3}, {"4-4", true, 4, 4}, {"5-2", false, 0, 0},
               {"0-3", false, 0, 0}, {"a-b", false, 0, 0}, {"2-", false, 0, 0}, {"2-3x", false, 0, 0}, {"", false, 0, 0}};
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
  std::vector<TPage> spool(const std::vector<std::string>& files, TJobChoices choices = {}) {
    BMessage settings;
    std::string why;
    EXPECT_TRUE(ferljet::BuildJobSettings(choices, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
    std::string out = fDir + "/out.spool";
    int32 pages = 0;
    EXPECT_TRUE(ferljet::SpoolDocuments(files, settings, choices, out, &why, &pages)) << why;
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
    if (i > 0) {
      EXPECT_FLOAT_EQ(std::fmod(top + 18, 72), 0);
    }
    EXPECT_FLOAT_EQ(std::fmod(top, 6), 0);
    EXPECT_FLOAT_EQ(p.points[i].x, 0);
    EXPECT_FLOAT_EQ(p.rects[i].right, 575);
  }
  // 960 dots in all, centred in the 3075-dot printable height: rows
  // 1057 to 2016, cropped to 25-dot steps from their bands' starts.
  EXPECT_FLOAT_EQ(p.points[0].y, 252);
  float bottom = p.points.back().y + p.rects.back().bottom + 1;
  EXPECT_FLOAT_EQ(bottom, 486);
}

TEST_F(Spooling, RefusesBinaryAndEmptyInputsWithoutLeavingAFile) {
  BMessage settings;
  std::string why;
  TJobChoices choices;
  ASSERT_TRUE(ferljet::BuildJobSettings(choices, TPrinterInfo{"DeskJet 970", eUSLetter}, &settings, &why));
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {{std::string("text\0more", 9), "nor UTF-8 text"},
               {"caf\xC3", "nor UTF-8 text"},
               {"\xC0\xAF", "nor UTF-8 text"},
               {"", "have no pages"},
               {"%PDF-1.4 not really", "PDF"}};
  for (const Case& c : cases) {
    std::string out = fDir + "/refused.spool";
    int32 pages = 0;
    EXPECT_FALSE(ferljet::SpoolDocuments({file("in.dat", c.bytes)}, settings, choices, out, &why, &pages));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
  }
}

}  // namespace
