// SPDX-License-Identifier: GPL-2.0-or-later
// The PCL of a fixed set of jobs, byte for byte, against hashes kept here.
//
// What it guards: work on the driver's speed or memory (band pipeline,
// buffers, threads, pictures read band by band) must not change a byte the
// printer gets. Every job below prints synthetic pages through take_job into
// the "Print To File" transport, and the 64-bit FNV-1a hash of the whole file
// is compared with the table. The jobs cover a model of every family and
// halftoner kind at Better, Faster and Grayscale, Letter and A4, landscape
// bands and automatic back sides; the pages hold flat colour patches, a small
// colour gradient scaled up as photographs are, black rules and a diagonal
// line, a grey ramp and white gaps (rows with no ink). No text: fonts differ
// between machines. Nothing depends on a PDF or PostScript interpreter.
//
// When the bytes are meant to change (a new colour table, a halftoner fix, a
// changed command sequence), check the new output first (the fidelity and
// pipeline tests, a printed page), then print the new table with
//
//   FERLJET_PRINT_PCL_HASHES=1 build/check/tests/e2e/e2e_tests --gtest_filter='PclGolden.*'
//
// and paste it over kExpected below; say in the commit why the bytes changed.
// The Debug (sanitizer) and Release builds must give the same table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "job/render_test_support.h"
#include "job/spool_writer.h"
#include "platform/alert.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "platform/view.h"
#include "printer_folder.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"

extern "C" BMessage* take_job(BFile* spoolFile, BNode* printerNode, BMessage* msg);

namespace {

uint64_t fnv1a64(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

uint32 argb(int r, int g, int b) { return 0xFF000000u | uint32(r) << 16 | uint32(g) << 8 | uint32(b); }

// A small smooth colour field drawn into `dst` (points), so that each source
// pixel covers many printer dots.
BPicture scaledGradient(BRect dst) {
  const int32 w = 40, h = 28;
  std::vector<uint32> px(size_t(w) * size_t(h));
  for (int32 y = 0; y < h; ++y)
    for (int32 x = 0; x < w; ++x)
      px[size_t(y) * size_t(w) + size_t(x)] =
          argb(255 * x / (w - 1), 255 * y / (h - 1), 255 - 200 * (x + y) / (w + h - 2));
  BPicture picture;
  BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
  recorder.BeginPicture(&picture);
  recorder.DrawPixels(BRect(0, 0, float(w - 1), float(h - 1)), dst, w, h, w * 4, B_RGB32, px.data(), px.size() * 4);
  recorder.EndPicture();
  return picture;
}

// Everything else on the page, in one picture: flat patches, a grey ramp,
// rules. The bands between them stay white.
BPicture shapes() {
  BPicture picture;
  BView v(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
  v.BeginPicture(&picture);
  const rgb_color patches[] = {{255, 0, 0, 255},   {0, 160, 0, 255},   {0, 0, 255, 255},    {0, 255, 255, 255},
                               {255, 0, 255, 255}, {255, 255, 0, 255}, {200, 120, 60, 255}, {0, 0, 0, 255}};
  float x = 36;
  for (const rgb_color& c : patches) {
    v.SetHighColor(c);
    v.FillRect(BRect(x, 40, x + 52, 100));
    x += 66;
  }
  // Grey ramp, white to black in 16 steps.
  for (int i = 0; i < 16; ++i) {
    const uint8 g = uint8(255 - i * 17);
    v.SetHighColor(g, g, g);
    v.FillRect(BRect(36 + float(i) * 33, 380, 36 + float(i) * 33 + 32, 420));
  }
  // Black rules: hairline, 1 pt, 3 pt, a vertical one and a diagonal.
  v.SetHighColor(0, 0, 0);
  v.SetPenSize(0);
  v.StrokeLine(BPoint(36, 470), BPoint(576, 470));
  v.SetPenSize(1);
  v.StrokeLine(BPoint(36, 490), BPoint(576, 490));
  v.SetPenSize(3);
  v.StrokeLine(BPoint(36, 510), BPoint(576, 510));
  v.StrokeLine(BPoint(300, 530), BPoint(300, 700));
  v.SetPenSize(1.5f);
  v.StrokeLine(BPoint(40, 700), BPoint(560, 540));
  // A coloured frame low on the page, after a white gap.
  v.SetHighColor(0, 90, 200);
  v.SetPenSize(2);
  v.StrokeRect(BRect(60, 720, 540, 750));
  v.EndPicture();
  return picture;
}

struct TGoldenJob {
  std::string label;
  TRenderJob job;
  int32 pages;
};

// A model of every family and halftoner kind, at every quality.
const char* const kModels[] = {"DeskJet 970", "DeskJet 895", "DeskJet 890",
                               "DeskJet 870", "DeskJet 850", "DeskJet 690"};
// Models that print as one of the above; Better only keeps them so.
const char* const kAlikeModels[] = {"PhotoSmart P1100", "P-2200", "Apple CSW 6500"};

std::vector<TGoldenJob> goldenJobs() {
  std::vector<TGoldenJob> jobs;
  const std::pair<int32, const char*> qualities[] = {
      {eBetterQuality, "better"}, {eFasterQuality, "faster"}, {eFaxGrayScaleQuality, "gray"}};
  for (const char* model : kModels) {
    for (const auto& [quality, name] : qualities) {
      TRenderJob job;
      job.model = model;
      job.quality = quality;
      jobs.push_back({std::string(model) + " | " + name + " | letter", job, 1});
    }
  }
  for (const char* model : kAlikeModels) {
    TRenderJob job;
    job.model = model;
    jobs.push_back({std::string(model) + " | better | letter", job, 1});
  }
  auto add = [&](const char* model, int32 quality, int32 paper, bool landscape, bool duplex, const char* label) {
    TRenderJob job;
    job.model = model;
    job.quality = quality;
    job.paper = paper;
    job.orientation = landscape ? eLandscape : ePortrait;
    job.duplexEngaged = duplex ? 1 : 0;
    job.useAutoDuplexer = duplex ? 1 : 0;
    jobs.push_back({std::string(model) + " | " + label, job, duplex ? 2 : 1});
  };
  add("DeskJet 970", eBetterQuality, eA4, false, false, "better | a4");
  add("DeskJet 895", eFasterQuality, eA4, false, false, "faster | a4");
  add("DeskJet 970", eBetterQuality, eUSLetter, true, false, "better | letter landscape");
  add("DeskJet 970", eFasterQuality, eA4, true, false, "faster | a4 landscape");
  add("DeskJet 895", eBetterQuality, eUSLetter, true, false, "better | letter landscape");
  add("DeskJet 850", eFaxGrayScaleQuality, eUSLetter, true, false, "gray | letter landscape");
  add("DeskJet 970", eBetterQuality, eUSLetter, false, true, "better | letter two-sided automatic");
  add("DeskJet 970", eFasterQuality, eA4, false, true, "faster | a4 two-sided automatic");
  add("PhotoSmart P1100", eBetterQuality, eUSLetter, false, true, "better | letter two-sided automatic");
  return jobs;
}

// FNV-1a 64 of each job's whole PCL, printed by this driver before its speed
// work; see the top of the file for when and how to renew it.
const std::map<std::string, uint64_t> kExpected = {
    {"DeskJet 970 | better | letter", 0xe7364e4df2e3636dull},
    {"DeskJet 970 | faster | letter", 0xb91b82e5445e5a25ull},
    {"DeskJet 970 | gray | letter", 0x321627602410dc16ull},
    {"DeskJet 895 | better | letter", 0x0f908a8afab2a101ull},
    {"DeskJet 895 | faster | letter", 0xb1e1f621d8f69c92ull},
    {"DeskJet 895 | gray | letter", 0x8d59657581418ca2ull},
    {"DeskJet 890 | better | letter", 0xb780c00cc7c22082ull},
    {"DeskJet 890 | faster | letter", 0x9df2af0eb69a2327ull},
    {"DeskJet 890 | gray | letter", 0xc0e961337e838d66ull},
    {"DeskJet 870 | better | letter", 0x12bfb9fc89027e3bull},
    {"DeskJet 870 | faster | letter", 0xbf5346e7b9981beaull},
    {"DeskJet 870 | gray | letter", 0xc0e961337e838d66ull},
    {"DeskJet 850 | better | letter", 0x96a0285d6846db29ull},
    {"DeskJet 850 | faster | letter", 0xe56882917bd637fcull},
    {"DeskJet 850 | gray | letter", 0xe37b00640296ddf8ull},
    {"DeskJet 690 | better | letter", 0xd2569c22f5b48158ull},
    {"DeskJet 690 | faster | letter", 0x0ad072f708c6824eull},
    {"DeskJet 690 | gray | letter", 0x3272de7c25c61319ull},
    {"PhotoSmart P1100 | better | letter", 0xe7364e4df2e3636dull},
    {"P-2200 | better | letter", 0xd2569c22f5b48158ull},
    {"Apple CSW 6500 | better | letter", 0x12bfb9fc89027e3bull},
    {"DeskJet 970 | better | a4", 0x3bf0181cc5111549ull},
    {"DeskJet 895 | faster | a4", 0xd7a72d5b9aeb67b6ull},
    {"DeskJet 970 | better | letter landscape", 0x010aa9cc0a728092ull},
    {"DeskJet 970 | faster | a4 landscape", 0xb83edbdec950715dull},
    {"DeskJet 895 | better | letter landscape", 0xd6856f964e4ccae4ull},
    {"DeskJet 850 | gray | letter landscape", 0x581d14d282ab4bcfull},
    {"DeskJet 970 | better | letter two-sided automatic", 0x6e9f6133062abfb1ull},
    {"DeskJet 970 | faster | a4 two-sided automatic", 0x58d5790a77cf8205ull},
    {"PhotoSmart P1100 | better | letter two-sided automatic", 0x6e9f6133062abfb1ull},
};

class PclGolden : public ::testing::Test {
 protected:
  void SetUp() override { fPrevious = set_alert_presenter(&fAlerts); }
  void TearDown() override { set_alert_presenter(fPrevious); }

  // The job's PCL, or "" if it did not print.
  std::string print(const TGoldenJob& g) {
    const std::string out = fFolder.File("out.pcl");
    fPrinter.SetText("Comments", g.job.model);
    fPrinter.SetText("Printer Name msg", "Golden");
    fPrinter.SetText("transport", "Print To File");
    fPrinter.SetText("transport_address", out);
    fPrinter.SetInt32("paper size", g.job.paper);
    std::filesystem::remove(out);
    const std::string path = fFolder.File("job.spool");
    {
      BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
      TSpoolWriter writer(&file);
      EXPECT_EQ(writer.writeSettings(MakeJobSettings(g.job)), B_OK);
      for (int32 i = 0; i < g.pages; ++i) {
        writer.beginPage();
        // The second page's gradient sits elsewhere, so that a back side
        // turned the wrong way shows.
        const float top = i == 0 ? 130 : 170;
        writer.addPicture(BPoint(0, 0), BRect(0, 0, 611, 791), shapes());
        writer.addPicture(BPoint(0, 0), BRect(0, 0, 611, 791), scaledGradient(BRect(48, top, 227, top + 125)));
        writer.endPage();
      }
      EXPECT_EQ(writer.finish(), B_OK);
    }
    BFile spool(path.c_str(), B_READ_WRITE);
    BMessage* reply = take_job(&spool, fPrinter.Node(), nullptr);
    const bool ok = reply && reply->what == FourCC("okok");
    delete reply;
    EXPECT_TRUE(ok) << "the job did not print";
    EXPECT_EQ(fAlerts.Count(), 0u);
    if (!ok) return {};
    std::ifstream in(out, std::ios::binary);
    std::string bytes(size_t(std::filesystem::file_size(out)), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(in.good()) << "could not read " << out;
    return bytes;
  }

  TTempFolder fFolder;
  TTempPrinterFolder fPrinter;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
};

TEST_F(PclGolden, EveryFamilyAndQualityPrintsTheSameBytes) {
  const bool printTable = std::getenv("FERLJET_PRINT_PCL_HASHES") != nullptr;
  std::string table;
  std::vector<std::string> differ;
  for (const TGoldenJob& g : goldenJobs()) {
    const std::string bytes = print(g);
    EXPECT_GT(bytes.size(), 1000u) << g.label;
    const uint64_t hash = fnv1a64(bytes);
    char line[200];
    std::snprintf(line, sizeof line, "    {\"%s\", 0x%016llxull},\n", g.label.c_str(),
                  static_cast<unsigned long long>(hash));
    table += line;
    const auto want = kExpected.find(g.label);
    if (want == kExpected.end()) {
      ADD_FAILURE() << g.label << ": no hash in the table";
      differ.push_back(g.label);
    } else if (want->second != hash) {
      ADD_FAILURE() << g.label << ": the PCL changed (" << bytes.size() << " bytes)";
      differ.push_back(g.label);
    }
  }
  if (printTable) std::printf("%s", table.c_str());
  if (!differ.empty()) {
    std::string list;
    for (const std::string& d : differ) list += "  " + d + "\n";
    ADD_FAILURE() << differ.size() << " job(s) print other bytes than the table:\n"
                  << list << "If the change is meant, renew the table (FERLJET_PRINT_PCL_HASHES=1).";
  }
}

}  // namespace
