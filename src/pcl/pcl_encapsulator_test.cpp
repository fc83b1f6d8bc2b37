// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/pcl_encapsulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decode/pcl_decoder.h"
#include "pcl/model_families.h"
#include "pcl_test_support.h"
#include "runtime/mem_mgr.h"

namespace {

// Checks the PCL byte stream an encapsulator writes, against golden files, against short expected
// strings, and by decoding random pages back to dots. Each test builds an encapsulator for a model
// and quality, fills in its settings with Configure, drives the job and page calls in order, and
// reads the captured bytes through Wire(). MakeRaster and SetPlane supply the rows to print. Where
// a test needs the complete stream, the encapsulator sits in an inner scope, because its
// destructor sends the command still held in the queue.
std::string ReadGolden(const char* name) {
  std::string path = SourceDir() + "/tests/golden/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A raster of the given type whose planes hold `bytes` bytes each; planes
// beyond the first are added here so no capability rules are needed.
std::unique_ptr<TRaster> MakeRaster(ERasterType type, int planes, long bytes) {
  auto r = std::make_unique<TRaster>(eKRaster, bytes * 8);
  // The constructor prepares plane 0 only for a black raster. The type is replaced afterwards
  // because printRasters derives its plane count from it.
  r->fType = type;
  for (int i = 1; i < planes; ++i) {
    r->fPlane[i].fCapacity = static_cast<int32>(bytes);
    // These blocks come from gMemMgr, so one still held when the test ends fails the chunk count
    // in TPCLTestEnv.
    r->fPlane[i].fBits = static_cast<uint8*>(gMemMgr->AllocBlock(bytes, __FILE__, __LINE__, "", 1, 24));
  }
  // Must agree with the type, since printRasters asserts it: 1 for eKRaster, 4 for eKCMYRaster, 8
  // for eKKCMY2Raster.
  r->fNumPlanes = planes;
  return r;
}

// Overwrites the plane from its start, so one raster can serve many rows. The list must fit the
// bytes given to MakeRaster, as no bound is checked here. The length becomes the list's size.
void SetPlane(TRaster& r, int plane, const std::vector<int>& bytes) {
  int i = 0;
  for (int b : bytes) r.fPlane[plane].fBits[i++] = static_cast<uint8>(b);
  r.fPlane[plane].fLength = i;
}

// Sets the fields that ensureWeAreReadyToPrint asserts before each row. It has to run before
// startJob, which already sends the paper size and print quality.
void Configure(TPCL_encapsulator& e, long kx, long ky, long kLevels, long cLevels, ePQSettingsType pq) {
  e.setKResAndLevels(kx, ky, kLevels);
  e.setColorResAndLevels(300, 300, cLevels);
  e.setPenType(ePenTypeDefault);
  e.setMediaSurfaceType(ePlainPaper);
  e.setMediaSizeType(eUSLetter);
  e.setPrintQuality(pq);
}

using TEncapsulatorTest = TPCLTest;

TEST_F(TEncapsulatorTest, BlackPageOfTheTwoPenFamilyMatchesGolden) {
  {
    // The inner scope ends before the golden comparison, so the universal exit that endJob leaves
    // in the queue is on the wire by then.
    std::unique_ptr<TPCL_encapsulator> e(
        setUpPCLEncapsulator(TPCLJobTraits::Make("DeskJet 690", eFaxGrayScaleQuality)));
    Configure(*e, 300, 300, 2, 0, ePQDraft);
    e->startJob();
    e->startPage();
    auto r = MakeRaster(eKRaster, 1, 8);
    SetPlane(*r, 0, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00});
    e->printRasters(*r, 0);
    // The same row again equals the seed row left by row 0, so this covers a row with no change.
    e->printRasters(*r, 1);
    SetPlane(*r, 0, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10});
    // Jumping from row 1 to row 5 sends an offset of 5 - 1 - 1 = 3 blank rows and zeroes the seed
    // rows, so this row is compressed against zeros.
    e->printRasters(*r, 5);
    e->endPage();
    e->endJob();
    EXPECT_EQ(Wire().substr(Wire().size() - 2), "\x1b"
                                                "E")
        << "the universal exit waits for destruction";
  }
  EXPECT_EQ(Printable(Wire()), Printable(ReadGolden("deskjet690_black_page.pcl")));
}

TEST_F(TEncapsulatorTest, ColourPageOfThe895FamilyMatchesGolden) {
  {
    std::unique_ptr<TPCL_encapsulator> e(setUpPCLEncapsulator(TPCLJobTraits::Make("DeskJet 895Cse", eBetterQuality)));
    // Better quality selects the four-component configuration: 2 header bytes plus 4 components of
    // 6 bytes make the 26 announced. Black and the colours differ here in both resolution and
    // levels, so swapped fields would show.
    Configure(*e, 600, 600, 2, 4, ePQNormal);
    e->startJob();
    e->startPage();
    auto r = MakeRaster(eKKCMY2Raster, 8, 8);
    SetPlane(*r, 0, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34});
    // The blank planes get full-length rows of zeros rather than length 0, so they too pass
    // through the compressor and their seed rows.
    for (int p = 1; p < 8; ++p) SetPlane(*r, p, {0, 0, 0, 0, 0, 0, 0, 0});
    e->printRasters(*r, 0);
    // Row 3 after row 0 skips two rows, which resets the seeds of the eight planes together.
    e->printRasters(*r, 3);
    e->endPage();
    e->endJob();
  }
  EXPECT_EQ(Printable(Wire()), Printable(ReadGolden("deskjet895_colour_page.pcl")));
}

// Bytes on the wire between two markers of a page, for the page-level cases.
std::string PageBody(const std::string& wire) {
  // The marker ends the page header. The five bytes skipped are the escape and "*r1A", so the
  // result begins with the compression mode command.
  size_t start = wire.find("\x1b*r1A");
  EXPECT_NE(start, std::string::npos);
  return wire.substr(start + 5);
}

TEST_F(TEncapsulatorTest, PageCases) {
  struct Row {
    long number;
    std::vector<int> bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Row>> pages;
    std::string lastPageBody;  // after \e*r1A of the last page
  };
  // In the gap case row 0 sends a run of three 5s in two bytes, row 1 equals its seed and sends
  // none, and row 3 follows an offset of 3 - 1 - 1 = 1. The gap zeroes the seeds, so row 3 sends
  // the two-byte run again instead of an empty row.
  const std::vector<Case> cases = {
      {"first row below the top skips", {{{4, {1, 2, 3}}}}, Bytes({0x1b}) + "*b9m4y4W" + Bytes({0x02, 1, 2, 3}) + "\f"},
      {"blank page", {{}}, Bytes({0x1b}) + "*b9M\f"},
      {"gap restarts from zero seeds",
       {{{0, {5, 5, 5}}, {1, {5, 5, 5}}, {3, {5, 5, 5}}}},
       Bytes({0x1b}) + "*b9m2w" + Bytes({0x81, 5}) + "0w1y2W" + Bytes({0x81, 5}) + "\f"},
      // Every page starts from zero seed rows, as the printer does after a form feed.
      {"second page starts from zero seeds",
       {{{0, {5, 5, 5}}}, {{0, {5, 5, 5}}}},
       Bytes({0x1b}) + "*b9m2W" + Bytes({0x81, 5}) + "\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fCapture.Sink().Clear();
    {
      std::unique_ptr<TPCL_encapsulator> e(
          setUpPCLEncapsulator(TPCLJobTraits::Make("DeskJet 690", eFaxGrayScaleQuality)));
      Configure(*e, 300, 300, 2, 0, ePQDraft);
      e->startJob();
      auto r = MakeRaster(eKRaster, 1, 3);
      for (const auto& page : c.pages) {
        // Drops the job start and earlier pages, so PageBody finds the start of the last page.
        fCapture.Sink().Clear();
        e->startPage();
        for (const Row& row : page) {
          SetPlane(*r, 0, row.bytes);
          e->printRasters(*r, row.number);
        }
        e->endPage();
      }
      EXPECT_EQ(Printable(PageBody(Wire())), Printable(c.lastPageBody));
    }
  }
}

TEST_F(TEncapsulatorTest, JobStartPaperSizeAndConfigurationPayload) {
  std::unique_ptr<TPCL_encapsulator> e(
      setUpPCLEncapsulator(TPCLJobTraits::Make("DeskJet 970Cse", eFaxGrayScaleQuality)));
  Configure(*e, 600, 600, 2, 4, ePQDraft);
  // Replaces the US Letter size from Configure. It must precede startJob, which sends the size
  // once, here as 26.
  e->setMediaSizeType(eA4);
  e->startJob();
  e->startPage();
  const std::string& w = Wire();
  // Neighbouring commands with the same prefix are merged: the prefix appears once and only the
  // last command keeps its capital letter. The family's prologue supplies the part before 26a.
  EXPECT_NE(w.find("\x1b&l0l0e26a1h0M\x1b*o-1M\x1b&u300D"), std::string::npos) << Printable(w);
  // Grayscale: the fixed black-only payload whatever the resolution fields hold.
  EXPECT_NE(w.find(std::string("\x1b*g8W\x02\x01\x01\x2C\x01\x2C\x00\x02\x1b*r1A", 18)), std::string::npos);
}

TEST_F(TEncapsulatorTest, WidestPlaneRowIsAccepted) {
  std::unique_ptr<TPCL_encapsulator> e(setUpPCLEncapsulator(TPCLJobTraits::Make("DeskJet 970Cse", eBetterQuality)));
  Configure(*e, 600, 600, 2, 4, ePQNormal);
  e->startJob();
  e->startPage();
  auto r = MakeRaster(eKRaster, 1, TPCL_encapsulator::kSeedRowWidthInBytes);
  // The cast wraps at 256, but neighbouring bytes still differ (255 is followed by 0), so there is
  // no run to shorten and the row takes its literal form.
  for (int i = 0; i < TPCL_encapsulator::kSeedRowWidthInBytes; ++i) r->fPlane[0].fBits[i] = static_cast<uint8>(i);
  r->fPlane[0].fLength = TPCL_encapsulator::kSeedRowWidthInBytes;
  e->printRasters(*r, 0);
  e->endPage();
  // 675 distinct bytes: six PackBits literal pieces (5 x 128 + 35).
  const std::string& w = Wire();
  // Each literal piece costs one extra byte, so 675 + 6 = 681. Row 0 needs no offset, which lets
  // the mode and the row data share one command.
  EXPECT_NE(w.find("\x1b*b2m681W"), std::string::npos) << Printable(w.substr(w.size() - 40));
}

// Random pages through the encapsulator (queue, compressor, seed rows) and
// back through the decoder give the same dots, for both compression methods
// and several pages in a row.
TEST_F(TEncapsulatorTest, RoundTripThroughTheDecoder) {
  struct Case {
    const char* model;
    ERasterType type;
    int planes;
  };
  const std::vector<Case> cases = {
      {"DeskJet 690C", eKRaster, 1},
      {"DeskJet 690C", eKCMYRaster, 4},
      {"DeskJet 970Cse", eKRaster, 1},
      {"DeskJet 970Cse", eKCMYRaster, 4},
  };
  // The fixed seed makes a failing page repeatable.
  std::mt19937 rng(42);
  constexpr int kBytes = 40, kRows = 120, kPages = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " planes " + std::to_string(c.planes));
    fCapture.Sink().Clear();
    // expected[page][row][plane] = row bytes; empty rows are not printed.
    std::vector<std::vector<std::vector<std::vector<uint8_t>>>> expected(kPages);
    {
      // The quality decides how many components startPage announces, one or four, and that has to
      // match the planes sent for each row.
      const int32 quality = c.planes == 1 ? eFaxGrayScaleQuality : eFasterQuality;
      std::unique_ptr<TPCL_encapsulator> e(setUpPCLEncapsulator(TPCLJobTraits::Make(c.model, quality)));
      Configure(*e, 300, 300, 2, c.planes == 1 ? 0 : 2, ePQDraft);
      e->startJob();
      auto r = MakeRaster(c.type, c.planes, kBytes);
      for (int page = 0; page < kPages; ++page) {
        e->startPage();
        expected[page].resize(kRows);
        // Starts from zeros on each page, like the seed rows. It only shapes the random data:
        // after a skipped row the encapsulator's seeds are zero again while this keeps the last
        // printed row.
        std::vector<std::vector<uint8_t>> prev(c.planes, std::vector<uint8_t>(kBytes, 0));
        for (int row = 0; row < kRows; ++row) {
          if (rng() % 4 == 0) continue;  // blank rows are skipped, not sent
          for (int p = 0; p < c.planes; ++p) {
            std::vector<uint8_t> bytes(kBytes);
            for (int i = 0; i < kBytes; ++i) {
              // Half the bytes repeat the row above, a quarter are zero and a quarter random, so
              // rows mix unchanged stretches with new data.
              const unsigned k = rng() % 8;
              bytes[i] = k < 4 ? prev[p][i] : k < 6 ? 0 : static_cast<uint8_t>(rng());
            }
            prev[p] = bytes;
            std::copy(bytes.begin(), bytes.end(), r->fPlane[p].fBits);
            r->fPlane[p].fLength = kBytes;
            expected[page][row].push_back(bytes);
          }
          e->printRasters(*r, row);
        }
        e->endPage();
      }
      e->endJob();
    }
    // Decoded after the encapsulator is gone, so the stream includes its final held command.
    TPCLDecodeResult d = TPCLDecoder().Render(reinterpret_cast<const uint8_t*>(Wire().data()), Wire().size());
    ASSERT_TRUE(d.fOK) << d.fError;
    ASSERT_EQ(d.fPages.size(), size_t(kPages));
    for (int page = 0; page < kPages; ++page) {
      const TPCLPageImage& img = d.fPages[page];
      for (int row = 0; row < kRows; ++row) {
        const auto& planes = expected[page][row];
        // Looks eight dots beyond the 320 of the row, which must stay white.
        for (int x = 0; x < kBytes * 8 + 8; ++x) {
          auto bit = [&](int p) {
            // The leftmost dot is the top bit: x = 10 reads byte 1, shifted right by 5. A skipped
            // row has no planes and counts as white.
            return !planes.empty() && x < kBytes * 8 && ((planes[p][x >> 3] >> (7 - (x & 7))) & 1);
          };
          const bool k = bit(0);
          const bool cy = c.planes > 1 && bit(1), mg = c.planes > 1 && bit(2), ye = c.planes > 1 && bit(3);
          const uint8_t* px = img.RasterPixel(x, row);
          // Cyan clears red, magenta green and yellow blue, while black clears the three channels.
          ASSERT_EQ(px[0], (k || cy) ? 0 : 255) << "page " << page << " row " << row << " x " << x;
          ASSERT_EQ(px[1], (k || mg) ? 0 : 255) << "page " << page << " row " << row << " x " << x;
          ASSERT_EQ(px[2], (k || ye) ? 0 : 255) << "page " << page << " row " << row << " x " << x;
        }
      }
    }
  }
}

}  // namespace
