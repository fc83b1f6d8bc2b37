// SPDX-License-Identifier: GPL-2.0-or-later
// The filters run as CUPS runs them (argv, $PPD, raster on stdin, PCL on
// stdout): the same printed pages as `ferljet print`, a clear ERROR: and
// exit 1 for bad raster, SIGTERM ending the job cleanly, and the
// maintenance commands.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/document_input.h"
#include "cups_test_support.h"
#include "platform/message.h"
#include "runtime/job_settings.h"

namespace {

using namespace cupstest;

// Runs the built filters and the ferljet program as child processes and judges them by exit
// status, stderr text and the PCL on stdout. The tests build their input in a TTempDir, start the
// child through runFilter or RunProgram, then decode or compare the captured output. Where a
// reference is needed, the same job first goes through ferljet to a printer that writes to a file,
// and both results must match. The raster pages are made from PageHeader plus a pixel function,
// and a test spoils or shifts these to get its case.
std::vector<std::string> filterEnv(const std::string& ppd) {
  return {"PPD=" + PPDPath(ppd), "LSAN_OPTIONS=suppressions=" + SourceDir() + "/src/app/tests/lsan.supp"};
}

// The arguments follow the CUPS order: job, user, title, copies, options. The sixth one, a file
// name, is left out, so the filter has to read `input` from stdin.
TRun runFilter(const std::string& filter, const std::string& ppd, const std::string& input,
               const std::function<void(int, const std::string&)>& whileRunning = {}) {
  return RunProgram({FilterPath(filter), "7", "user", "title", "1", ""}, filterEnv(ppd), input, whileRunning);
}

// A page with colour ramps, a grey bar, black text-like strokes and white
// gaps, so that every ink and the skipped white rows are exercised; the
// lower half is white (kept short for the sanitizer build).
void pattern(unsigned x, unsigned y, unsigned char rgb[3]) {
  // Returning early leaves rgb untouched, so the caller must fill it with white first, as the
  // pixbuf loop and WriteRaster both do. Rows 0 to 399 get colour and rows 400 to 599 stay white
  // (400 / 200 = 2, and 2 % 3 == 2); this repeats every 600 rows until row 1500.
  if ((y / 200) % 3 == 2 || y > 1500) return;  // white gap
  if (x < 600) {
    // x is at most 599 here, so red ends at 599 * 255 / 600 = 254 and fits a byte; the % 600 on
    // green keeps it in the same range.
    rgb[0] = (unsigned char)(x * 255 / 600);
    rgb[1] = (unsigned char)((y % 600) * 255 / 600);
    rgb[2] = (unsigned char)(255 - (x + y) % 256);
  } else if (x < 1200) {
    rgb[0] = rgb[1] = rgb[2] = (unsigned char)(y % 256);
  } else if ((x / 7 + y / 11) % 5 == 0) {
    // The strokes are cells 7 dots wide and 11 rows high, one in five of them black. At x = 1204,
    // y = 33 the sum is 172 + 3 = 175, which divides by 5, so that dot is black; cells that fail
    // the test stay white.
    rgb[0] = rgb[1] = rgb[2] = 0;
  }
}

struct TSameCase {
  const char* model;
  const char* ppd;
  const char* paper;
  const char* quality;  // as ferljet print spells it
};

// The settings ferljet print builds, for the printable area's size and place.
BMessage settingsOf(const TSameCase& c) {
  ferljet::TJobChoices choices;
  EXPECT_TRUE(ferljet::ParsePaperWord(c.paper, &choices.paper));
  EXPECT_TRUE(ferljet::ParseQualityWord(c.quality, &choices.quality));
  ferljet::TPrinterInfo info;
  info.model = c.model;
  BMessage m;
  std::string why;
  EXPECT_TRUE(ferljet::BuildJobSettings(choices, info, &m, &why)) << why;
  return m;
}

TEST(CupsFilter, PrintsTheSamePagesAsFerljetPrint) {
  const TSameCase kCases[] = {
      {"DeskJet 970", "hp-deskjet-970.ppd", "letter", "better"},
      {"DeskJet 690", "hp-deskjet-690.ppd", "a4", "faster"},
      {"DeskJet 895", "hp-deskjet-895.ppd", "letter", "gray"},
  };
  for (const TSameCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.paper + " " + c.quality);
    TTempDir t;
    const BMessage settings = settingsOf(c);
    int32 w = 0, h = 0;
    ferljet::PrintableDots(settings, &w, &h);
    BRect printable;
    settings.FindRect(settings_key::kPrintableRect, &printable);
    const unsigned left = unsigned(std::lround(printable.left * 300 / 72.0));
    const unsigned top = unsigned(std::lround(printable.top * 300 / 72.0));
    const bool gray = std::string(c.quality) == "gray";
    auto pixels = [&](unsigned x, unsigned y, unsigned char rgb[3]) {
      pattern(x, y, rgb);
      if (gray) rgb[1] = rgb[2] = rgb[0];
    };

    // ferljet print: the printable area as an image of exactly its size.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int32 y = 0; y < h; ++y) {
      for (int32 x = 0; x < w; ++x) {
        unsigned char rgb[3] = {255, 255, 255};
        pixels(unsigned(x), unsigned(y), rgb);
        std::memcpy(px + ptrdiff_t(y) * stride + ptrdiff_t(x) * 3, rgb, 3);
      }
    }
    ASSERT_TRUE(gdk_pixbuf_save(pb, t.File("page.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + t.File("config"), "XDG_DATA_HOME=" + t.File("data"),
                                          "TMPDIR=" + t.Path(),
                                          "LSAN_OPTIONS=suppressions=" + SourceDir() + "/src/app/tests/lsan.supp"};
    TRun add = RunProgram({FerljetProgram(), "printer", "add", "p", "--model", c.model, "--transport", "Print To File",
                           "--address", t.File("print.pcl")},
                          env);
    ASSERT_EQ(add.fStatus, 0) << add.fErr;
    TRun print = RunProgram(
        {FerljetProgram(), "print", "p", t.File("page.png"), "--paper", c.paper, "--quality", c.quality}, env);
    ASSERT_EQ(print.fStatus, 0) << print.fErr;

    // The filter: the whole sheet as CUPS rasterizes it, the same dots in
    // the printable area.
    TRasterPage page{PageHeader(c.paper, gray, std::string(c.quality) == "faster" ? 2 : 1),
                     [&](unsigned x, unsigned y, unsigned char rgb[3]) {
                       if (x < left || y < top || x >= left + unsigned(w) || y >= top + unsigned(h)) return;
                       pixels(x - left, y - top, rgb);
                     }};
    ASSERT_TRUE(WriteRaster(t.File("page.ras"), {page}));
    TRun filter = runFilter("rastertoferljet", c.ppd, t.File("page.ras"));
    ASSERT_EQ(filter.fStatus, 0) << filter.fErr;
    EXPECT_FALSE(HasSanitizerReport(filter.fErr)) << filter.fErr;
    EXPECT_NE(filter.fErr.find("PAGE: 1 1\n"), std::string::npos) << filter.fErr;

    TPCLDecodeResult fromPrint = Decode(ReadFile(t.File("print.pcl")));
    TPCLDecodeResult fromFilter = Decode(filter.fOut);
    ASSERT_TRUE(fromPrint.fOK) << fromPrint.fError;
    ASSERT_TRUE(fromFilter.fOK) << fromFilter.fError;
    ASSERT_EQ(fromPrint.fPages.size(), 1u);
    ASSERT_EQ(fromFilter.fPages.size(), 1u);
    const TPCLPageImage& a = fromPrint.fPages[0];
    const TPCLPageImage& b = fromFilter.fPages[0];
    EXPECT_FALSE(a.IsBlank());
    EXPECT_EQ(a.fWidth, b.fWidth);
    EXPECT_EQ(a.fHeight, b.fHeight);
    EXPECT_EQ(a.fRowsPrinted, b.fRowsPrinted);
    EXPECT_TRUE(a.fRGB == b.fRGB) << "the printed pages differ";
    TPCLJobQuality qa = ScanJobQuality(reinterpret_cast<const uint8_t*>(filter.fOut.data()), filter.fOut.size());
    EXPECT_EQ(qa.fPrintQuality, std::string(c.quality) == "better" ? 0 : -1);
  }
}

TEST(CupsFilter, BadRasterGivesAnErrorAndExitOne) {
  struct TBad {
    const char* name;
    std::function<void(std::vector<TRasterPage>&)> spoil;
    const char* says;  // in the ERROR: line
    size_t pagesOut;   // complete pages still sent before the bad one
  };
  auto good = [] { return TRasterPage{PageHeader("letter"), pattern}; };
  const TBad kCases[] = {
      {"truncated", [](auto& p) { p[0].fRows = 1000; }, "truncated", 0},
      {"truncated second page",
       [&](auto& p) {
         p.push_back(good());
         p[1].fRows = 10;
       },
       "page 2 is truncated", 1},
      {"zero width", [](auto& p) { p[0].fHeader.cupsWidth = 0; }, "raster page 1", 0},
      {"zero height", [](auto& p) { p[0].fHeader.cupsHeight = 0; }, "raster page 1", 0},
      {"absurd width",
       [](auto& p) {
         p[0].fHeader.cupsWidth = 4000000;
         p[0].fHeader.cupsBytesPerLine = 12000000;
         p[0].fRows = 0;
         // clang-format off
       }, "cannot be printed", 0},
      {"absurd height", [](auto& p) { p[0].fHeader.cupsHeight = 4000000000u; p[0].fRows = 2; }, "raster page 1", 0},
      {"one bit", [](auto& p) {
         // clang-format on
         p[0].fHeader.cupsBitsPerColor = 1;
         p[0].fHeader.cupsBitsPerPixel = 3;
       },
       "raster page 1", 0},
      {"CMYK",
       [](auto& p) {
         p[0].fHeader.cupsColorSpace = CUPS_CSPACE_CMYK;
         p[0].fHeader.cupsBitsPerPixel = 32;
         p[0].fHeader.cupsBytesPerLine = p[0].fHeader.cupsWidth * 4;
         p[0].fRows = 0;
       },
       "colour space", 0},
      {"600 dpi", [](auto& p) { p[0].fHeader.HWResolution[0] = 600; }, "resolution 600x300", 0},
      {"legal paper", [](auto& p) { p[0].fHeader.PageSize[1] = 1008; }, "neither US Letter nor A4", 0},
      {"row length", [](auto& p) { p[0].fHeader.cupsBytesPerLine = 2550 * 3 + 3; }, "raster page 1", 0},
      {"no page", [](auto& p) { p.clear(); }, "holds no page", 0},
  };
  for (const TBad& c : kCases) {
    SCOPED_TRACE(c.name);
    TTempDir t;
    std::vector<TRasterPage> pages = {good()};
    c.spoil(pages);
    WriteRaster(t.File("bad.ras"), pages);
    TRun r = runFilter("rastertoferljet", "hp-deskjet-970.ppd", t.File("bad.ras"));
    EXPECT_EQ(r.fStatus, 1) << r.fErr;
    EXPECT_FALSE(HasSanitizerReport(r.fErr)) << r.fErr;
    const size_t error = r.fErr.find("ERROR: ");
    ASSERT_NE(error, std::string::npos) << r.fErr;
    EXPECT_NE(r.fErr.find(c.says, error), std::string::npos) << r.fErr;
    TPCLDecodeResult d = Decode(r.fOut);
    EXPECT_TRUE(d.fOK) << d.fError;
    EXPECT_EQ(d.fPages.size(), c.pagesOut);
  }
  TTempDir t;
  WriteFile(t.File("text"), "%!PS-Adobe-3.0\nshowpage\n");
  for (const std::string& input : {t.File("text"), std::string("/dev/null")}) {
    TRun r = runFilter("rastertoferljet", "hp-deskjet-970.ppd", input);
    EXPECT_EQ(r.fStatus, 1);
    EXPECT_NE(r.fErr.find("ERROR: the input is not CUPS raster data"), std::string::npos) << r.fErr;
    EXPECT_TRUE(r.fOut.empty());
  }
  // A PPD that names no FerlJet model, and a wrong argument count.
  WriteFile(t.File("other.ppd"), "*PPD-Adobe: \"4.3\"\n*ModelName: \"Other\"\n");
  TRun r = RunProgram({FilterPath("rastertoferljet"), "7", "user", "title", "1", "", t.File("text")},
                      {"PPD=" + t.File("other.ppd")});
  EXPECT_EQ(r.fStatus, 1);
  EXPECT_NE(r.fErr.find("ERROR: the PPD file"), std::string::npos) << r.fErr;
  r = RunProgram({FilterPath("rastertoferljet"), "7"}, filterEnv("hp-deskjet-970.ppd"));
  EXPECT_EQ(r.fStatus, 1);
  EXPECT_NE(r.fErr.find("Usage:"), std::string::npos) << r.fErr;
}

// A job cancelled in CUPS gets SIGTERM: the page being printed ends, the job
// end follows, nothing after it.
TEST(CupsFilter, TerminateEndsThePageAndTheJob) {
  TTempDir t;
  std::vector<TRasterPage> pages(4, TRasterPage{PageHeader("letter"), pattern});
  ASSERT_TRUE(WriteRaster(t.File("long.ras"), pages));
  bool signalled = false;
  TRun r = runFilter("rastertoferljet", "hp-deskjet-970.ppd", t.File("long.ras"), [&](int pid, const std::string& out) {
    // Once the first page is out, the second one is printing.
    for (int i = 0; i < 6000; ++i) {
      struct stat st;
      if (::stat(out.c_str(), &st) == 0 && st.st_size > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    signalled = ::kill(pid, SIGTERM) == 0;
  });
  ASSERT_TRUE(signalled);
  EXPECT_EQ(r.fStatus, 0) << r.fErr;
  EXPECT_FALSE(HasSanitizerReport(r.fErr)) << r.fErr;
  EXPECT_EQ(r.fErr.find("ERROR:"), std::string::npos) << r.fErr;
  EXPECT_NE(r.fErr.find("PAGE: 1 1\n"), std::string::npos) << r.fErr;
  EXPECT_EQ(r.fErr.find("PAGE: 4 1\n"), std::string::npos) << r.fErr;
  TPCLDecodeResult d = Decode(r.fOut);
  ASSERT_TRUE(d.fOK) << d.fError;
  EXPECT_GE(d.fPages.size(), 1u);
  EXPECT_LT(d.fPages.size(), 4u);
  const std::string end = "\x1b"
                          "E"
                          "\x1b%-12345X";
  ASSERT_GE(r.fOut.size(), end.size());
  EXPECT_EQ(r.fOut.substr(r.fOut.size() - end.size()), end);
}

// A page being printed when the job is cancelled stops where the driver is,
// a band or so after the signal, and is still ended with the job: it is not
// printed to its foot first.
TEST(CupsFilter, TerminateStopsThePageBeingPrintedWithinABand) {
  TTempDir t;
  ASSERT_EQ(::mkdir(t.File("tmp").c_str(), 0700), 0);
  auto grey = [](unsigned, unsigned, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 128; };
  ASSERT_TRUE(WriteRaster(t.File("grey.ras"), {TRasterPage{PageHeader("letter"), grey}}));
  std::vector<std::string> env = filterEnv("hp-deskjet-970.ppd");
  env.push_back("TMPDIR=" + t.File("tmp"));
  // The page has begun once the file transport has written part of it.
  const std::string jobOutput = t.File("tmp") + "/ferljet-cups-*/job.pcl";
  auto pageBegun = [&jobOutput] {
    glob_t found{};
    bool begun = false;
    if (::glob(jobOutput.c_str(), 0, nullptr, &found) == 0) {
      struct stat st {};
      begun = ::stat(found.gl_pathv[0], &st) == 0 && st.st_size > 0;
    }
    ::globfree(&found);
    return begun;
  };
  bool signalled = false;
  TRun r = RunProgram({FilterPath("rastertoferljet"), "7", "user", "title", "1", ""}, env, t.File("grey.ras"),
                      [&](int pid, const std::string&) {
                        for (int i = 0; i < 60000 && !signalled; ++i) {
                          if (pageBegun()) signalled = ::kill(pid, SIGTERM) == 0;
                          if (!signalled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                      });
  ASSERT_TRUE(signalled) << r.fErr;
  EXPECT_EQ(r.fStatus, 0) << r.fErr;
  EXPECT_FALSE(HasSanitizerReport(r.fErr)) << r.fErr;
  EXPECT_EQ(r.fErr.find("ERROR:"), std::string::npos) << r.fErr;
  EXPECT_EQ(r.fErr.find("PAGE: 1 1\n"), std::string::npos) << "a cancelled page counted as printed\n" << r.fErr;
  TPCLDecodeResult d = Decode(r.fOut);
  ASSERT_TRUE(d.fOK) << d.fError;
  ASSERT_EQ(d.fPages.size(), 1u) << "the page begun is ended";
  // Every one of the page's 3075 printable rows is grey; a few bands at most
  // come out after the signal.
  EXPECT_LT(d.fPages[0].fRowsPrinted, 1000) << "the page went on after the signal";
  const std::string end = "\x1b"
                          "E"
                          "\x1b%-12345X";
  ASSERT_GE(r.fOut.size(), end.size());
  EXPECT_EQ(r.fOut.substr(r.fOut.size() - end.size()), end);
}

// On the two-sided module both sides of a sheet go into one driver job (so
// that the back is printed as a back); without it every page is its own.
TEST(CupsFilter, TwoSidedSheetsAreOneJobEach) {
  // A small black square, dots 301 to 399 both ways, keeps the page from being blank at little
  // cost.
  auto small = [](unsigned x, unsigned y, unsigned char rgb[3]) {
    if (x > 300 && x < 400 && y > 300 && y < 400) rgb[0] = rgb[1] = rgb[2] = 0;
  };
  for (bool duplex : {true, false}) {
    SCOPED_TRACE(duplex ? "two-sided" : "one-sided");
    TTempDir t;
    cups_page_header2_t h = PageHeader("letter", false, 2);
    h.Duplex = duplex ? CUPS_TRUE : CUPS_FALSE;
    ASSERT_TRUE(WriteRaster(t.File("three.ras"), std::vector<TRasterPage>(3, TRasterPage{h, small})));
    TRun r = runFilter("rastertoferljet", "hp-deskjet-970.ppd", t.File("three.ras"));
    ASSERT_EQ(r.fStatus, 0) << r.fErr;
    TPCLDecodeResult d = Decode(r.fOut);
    ASSERT_TRUE(d.fOK) << d.fError;
    EXPECT_EQ(d.fPages.size(), 3u);
    // Three pages make two sheets when two-sided, so 2 jobs * 2 exits = 4; one-sided they make 3
    // jobs * 2 = 6.
    size_t exits = 0;
    for (size_t at = r.fOut.find("\x1b%-12345X"); at != std::string::npos; at = r.fOut.find("\x1b%-12345X", at + 1))
      ++exits;
    // A job starts and ends with the universal exit.
    EXPECT_EQ(exits, duplex ? 4u : 6u);
    for (int page = 1; page <= 3; ++page)
      EXPECT_NE(r.fErr.find("PAGE: " + std::to_string(page) + " 1\n"), std::string::npos) << r.fErr;
  }
}

// CUPS sends a converted document last page first (the PPD's reverse
// output order, or the job's); the two-sided module wants the sheets first
// first, front then back, as the driver prints a two-sided job. Page k
// carries a square of k x 100 dots, so its ink tells which page it is.
TEST(CupsFilter, TwoSidedPagesSentLastFirstPrintFirstSheetFirst) {
  struct TCase {
    const char* contentType;
    const char* options;
    bool arriveReversed;
  };
  for (const TCase& c :
       {TCase{"application/pdf", "", true}, TCase{"application/pdf", "outputorder=normal", false},
        TCase{"text/plain", "page-delivery=reverse-order", true}, TCase{"application/vnd.cups-raster", "", false}}) {
    SCOPED_TRACE(std::string(c.contentType) + " [" + c.options + "]");
    TTempDir t;
    std::vector<TRasterPage> pages;
    for (unsigned k = 1; k <= 4; ++k) {
      cups_page_header2_t h = PageHeader("letter", false, 2);
      h.Duplex = CUPS_TRUE;
      const unsigned side = 100 * k;
      pages.push_back(TRasterPage{h, [side](unsigned x, unsigned y, unsigned char rgb[3]) {
                                    if (x >= 300 && x < 300 + side && y >= 300 && y < 300 + side)
                                      rgb[0] = rgb[1] = rgb[2] = 0;
                                  }});
    }
    if (c.arriveReversed) std::reverse(pages.begin(), pages.end());
    ASSERT_TRUE(WriteRaster(t.File("four.ras"), pages));
    std::vector<std::string> env = filterEnv("hp-deskjet-970.ppd");
    env.push_back(std::string("CONTENT_TYPE=") + c.contentType);
    TRun r = RunProgram({FilterPath("rastertoferljet"), "7", "user", "title", "1", c.options}, env, t.File("four.ras"));
    ASSERT_EQ(r.fStatus, 0) << r.fErr;
    TPCLDecodeResult d = Decode(r.fOut);
    ASSERT_TRUE(d.fOK) << d.fError;
    ASSERT_EQ(d.fPages.size(), 4u);
    std::vector<size_t> ink;
    for (const TPCLPageImage& page : d.fPages) {
      size_t dots = 0;
      for (size_t i = 0; i + 2 < page.fRGB.size(); i += 3) dots += page.fRGB[i] < 128;
      ink.push_back(dots);
    }
    EXPECT_TRUE(ink[0] < ink[1] && ink[1] < ink[2] && ink[2] < ink[3])
        << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];
    // Two sheets, each one two-sided job.
    size_t twoSided = 0;
    for (size_t at = r.fOut.find("\x1b&l2S"); at != std::string::npos; at = r.fOut.find("\x1b&l2S", at + 1)) ++twoSided;
    EXPECT_EQ(twoSided, 2u);
    for (int page = 1; page <= 4; ++page)
      EXPECT_NE(r.fErr.find("PAGE: " + std::to_string(page) + " 1\n"), std::string::npos) << r.fErr;
  }
}

TEST(CupsFilter, MaintenanceCommandsRunTheServiceJobs) {
  TTempDir t;
  // The reference: ferljet service on a printer of the same model.
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + t.File("config"), "XDG_DATA_HOME=" + t.File("data"),
                                        "LSAN_OPTIONS=suppressions=" + SourceDir() + "/src/app/tests/lsan.supp"};
  ASSERT_EQ(RunProgram({FerljetProgram(), "printer", "add", "p", "--model", "DeskJet 970", "--transport",
                        "Print To File", "--address", t.File("ref")},
                       env)
                .fStatus,
            0);
  struct TCommand {
    const char* command;
    const char* service;
  };
  for (const TCommand& c :
       {TCommand{"Clean", "clean"}, TCommand{"PrintSelfTestPage", "test-page"}, TCommand{"AutoAlign", "align-auto"}}) {
    SCOPED_TRACE(c.command);
    ::unlink(t.File("ref").c_str());
    ASSERT_EQ(RunProgram({FerljetProgram(), "service", "p", c.service}, env).fStatus, 0);
    WriteFile(t.File("cmd"), std::string("#CUPS-COMMAND\n# a comment\n") + c.command + "\n");
    TRun r = runFilter("commandtoferljet", "hp-deskjet-970.ppd", t.File("cmd"));
    EXPECT_EQ(r.fStatus, 0) << r.fErr;
    EXPECT_FALSE(HasSanitizerReport(r.fErr)) << r.fErr;
    EXPECT_FALSE(r.fOut.empty());
    EXPECT_TRUE(r.fOut == ReadFile(t.File("ref"))) << "not the driver's " << c.service << " stream";
    // The printer's note that the page is coming is news, not an error: a
    // maintenance job that printed logs no error in CUPS.
    EXPECT_EQ(r.fErr.find("ERROR:"), std::string::npos) << r.fErr;
    const size_t note = r.fErr.find("should be starting to print");
    ASSERT_NE(note, std::string::npos) << r.fErr;
    const size_t line = r.fErr.rfind('\n', note);
    EXPECT_EQ(r.fErr.compare(line == std::string::npos ? 0 : line + 1, 6, "INFO: "), 0) << r.fErr;
  }
  struct TRefused {
    const char* ppd;
    std::string file;
    const char* says;
  };
  const TRefused kRefused[] = {
      {"hp-deskjet-690.ppd", "#CUPS-COMMAND\nAutoAlign\n", "has no printer command \"AutoAlign\""},
      {"hp-deskjet-970.ppd", "#CUPS-COMMAND\nClean\nReportLevels\n", "has no printer command \"ReportLevels\""},
      {"hp-deskjet-970.ppd", "Clean\n", "not a CUPS command file"},
      {"hp-deskjet-970.ppd", "", "empty"},
  };
  for (const TRefused& c : kRefused) {
    SCOPED_TRACE(c.file);
    WriteFile(t.File("cmd"), c.file);
    TRun r = runFilter("commandtoferljet", c.ppd, t.File("cmd"));
    EXPECT_EQ(r.fStatus, 1);
    EXPECT_NE(r.fErr.find("ERROR: "), std::string::npos) << r.fErr;
    EXPECT_NE(r.fErr.find(c.says), std::string::npos) << r.fErr;
    // Every command is checked before any runs.
    EXPECT_TRUE(r.fOut.empty());
  }
}

}  // namespace
