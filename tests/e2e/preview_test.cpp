// SPDX-License-Identifier: GPL-2.0-or-later
// Jobs printed to a "Preview" printer: the pages it shows look as dark as
// the printer would print them, through the ink model of the job's colour
// table, where dots drawn as they are look far too light.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/pcl_decoder.h"
#include "job/page_geometry.h"
#include "job/render_test_support.h"
#include "job/spool_writer.h"
#include "platform/alert.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "printer_folder.h"
#include "runtime/job_settings.h"

extern "C" BMessage* take_job(BFile* spoolFile, BNode* printerNode, BMessage* msg);

namespace {

// The mean luminance of the patch that the page's picture at (x0, y0)
// points (size points square) shows, 12 pixels in from its edges.
struct TPatch {
  int32 x0 = 72, y0 = 72, size = 144;
  template <typename TPixel>
  double mean(int32 leadRows, TPixel pixel) const {
    const int32 a = int32(x0 * 300 / 72) + 12, b = int32((x0 + size) * 300 / 72) - 12;
    const int32 top = int32(y0 * 300 / 72) + leadRows + 12, bottom = int32((y0 + size) * 300 / 72) + leadRows - 12;
    double sum = 0;
    long n = 0;
    for (int32 y = top; y < bottom; ++y)
      for (int32 x = a; x < b; ++x, ++n) {
        const uint8_t* p = pixel(x, y);
        sum += (30 * p[0] + 59 * p[1] + 11 * p[2]) / 100.0;
      }
    return sum / double(n);
  }
};

class PreviewPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(fFolder.File("out").c_str(), 0755);
    fPrevious = set_alert_presenter(&fAlerts);
  }
  void TearDown() override { set_alert_presenter(fPrevious); }

  // Prints one page with a grey square of tone `grey` through the Preview
  // printer into a fresh folder; returns that folder.
  std::string printGreyPatch(const TRenderJob& job, uint8 grey, const std::string& name) {
    std::string out = fFolder.File("out/" + name + "/");
    mkdir(out.c_str(), 0755);
    fPrinter.SetText("Comments", job.model);
    fPrinter.SetText("Printer Name msg", "Preview test");
    fPrinter.SetText("transport", "Preview");
    fPrinter.SetText("transport_address", out);
    fPrinter.SetInt32("paper size", job.paper);
    const std::string path = fFolder.File("job.spool");
    {
      BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
      TSpoolWriter writer(&file);
      EXPECT_EQ(writer.writeSettings(MakeJobSettings(job)), B_OK);
      writer.beginPage();
      const BRect square(0, 0, float(fPatch.size - 1), float(fPatch.size - 1));
      writer.addPicture(BPoint(float(fPatch.x0), float(fPatch.y0)), square,
                        MakeRectPicture(square, rgb_color{grey, grey, grey, 255}));
      writer.endPage();
      EXPECT_EQ(writer.finish(), B_OK);
    }
    BFile spool(path.c_str(), B_READ_WRITE);
    BMessage* reply = take_job(&spool, fPrinter.Node(), nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply != nullptr) { EXPECT_EQ(reply->what, FourCC("okok")); }
    delete reply;
    EXPECT_EQ(fAlerts.Count(), 0u);
    return out;
  }

  TPatch fPatch;
  TTempFolder fFolder;
  TTempPrinterFolder fPrinter;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
};

// The patch's tone in a PNG page whose raster starts originX pixels from the
// sheet's left edge; -1 when the file cannot be read.
double pngPatch(const std::string& path, const TPatch& patch, int32 leadRows, int32 originX) {
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (png == nullptr) {
    ADD_FAILURE() << path << ": " << (error != nullptr ? error->message : "unreadable");
    if (error != nullptr) g_error_free(error);
    return -1;
  }
  const guchar* pixels = gdk_pixbuf_get_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png), channels = gdk_pixbuf_get_n_channels(png);
  const double tone = patch.mean(leadRows, [&](int32 x, int32 y) {
    return pixels + size_t(y) * size_t(stride) + size_t(x + originX) * size_t(channels);
  });
  g_object_unref(png);
  return tone;
}

// Mid grey at every quality of the DeskJet 970 comes back near 128 in the
// preview, the same as `pcl render` draws it with the table's model; the
// kept PCL drawn with dots as they are is far lighter (147 to 177).
TEST_F(PreviewPrinter, GreyPatchShowsItsPrintedTone) {
  struct TCase {
    const char* name;
    int32 quality;
    int table;
  } cases[] = {
      {"better", eBetterQuality, 7},
      {"faster", eFasterQuality, 6},
      {"gray", eFaxGrayScaleQuality, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRenderJob job;
    job.quality = c.quality;
    const std::string out = printGreyPatch(job, 128, c.name);
    const int32 lead =
        int32(std::lround(pageSetupGeometry(job.paper, false, false, job.model).fPrintableRect.top * 300 / 72));
    std::ifstream in(out + "job-1.pcl", std::ios::binary);
    const std::string pcl((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcl.data());
    TPCLDecodeResult plain = TPCLDecoder().Render(bytes, pcl.size());
    ASSERT_TRUE(plain.fOK) << plain.fError;
    ASSERT_EQ(plain.fPages.size(), 1u);
    const TPCLPageImage& page = plain.fPages[0];
    // US Letter: the printer puts raster column 0 at 0.25 inch.
    EXPECT_EQ(page.fOriginX, 75);
    const double asDots = fPatch.mean(lead, [&](int32 x, int32 y) { return page.RasterPixel(x, y); });
    EXPECT_GT(asDots, 128 + 15);

    const double shown = pngPatch(out + "job-1-page-1.png", fPatch, lead, page.fOriginX);
    EXPECT_NEAR(shown, 128, 10);
    EXPECT_FALSE(std::filesystem::exists(out + "job-1-page-2.png"));

    FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(PCLRenderFile(out + "job-1.pcl", out + "render", sink, sink, inkmodel::inkModelForTable(c.table)), 0);
    std::fclose(sink);
    EXPECT_NEAR(pngPatch(out + "render-1.png", fPatch, lead, page.fOriginX), shown, 0.01);
  }
}

}  // namespace
