// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/print_drv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fake_printer.h"
#include "job/page_index.h"
#include "job/render_test_support.h"
#include "job/spool_file_stream.h"
#include "job/spool_writer.h"
#include "job/status_monitor.h"
#include "platform/alert.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "printer_folder.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

// Printing a page draws its text through fontconfig, whose configuration
// cache lives until the process ends.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Cancels the job the moment its status window opens.
class CancellingPresenter : public TStatusPresenter {
 public:
  // Setting the flag from Show makes the cancel arrive in the middle of take_job, once the job has
  // a status window, rather than before the call.
  void Show(TStatusWindow&) override { gUserCancel = true; }
  void Changed(TStatusWindow&, uint32) override {}
  void Beep() override {}
  void Quit(TStatusWindow&) override {}
};

// Keeps the number of bands the job rendered when its status window closes.
std::atomic<int64> gBandsRendered{-1};
// The status window is gone by the time take_job returns (run checks that gStatusWindow is null),
// so Quit copies the count into a global while the window still exists. A value still at -1 means
// that Quit never ran.
class BandCountingPresenter : public TStatusPresenter {
 public:
  void Show(TStatusWindow&) override {}
  void Changed(TStatusWindow&, uint32) override {}
  void Beep() override {}
  void Quit(TStatusWindow& window) override { gBandsRendered = window.fBandCounter; }
};

class TakeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fPrinter.SetText("Comments", "DeskJet 970");
    fPrinter.SetText("Printer Name msg", "Office");
    fPrinter.SetText("transport", "Print To File");
    fPrinter.SetInt32("paper size", eUSLetter);
    fPrevious = set_alert_presenter(&fAlerts);
  }
  void TearDown() override {
    set_alert_presenter(fPrevious);
    gStatusPresenterFactory = nullptr;
  }
  std::string output(int n) const { return fFolder.File("out") + std::to_string(n) + ".pcl"; }

  // A two-page job; `cut` bytes are removed from its end.
  std::string writeSpool(int n, size_t cut = 0, const std::function<void(BMessage&)>& adjust = nullptr, int pages = 2) {
    std::string path = fFolder.File("job") + std::to_string(n) + ".spool";
    {
      BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
      BMessage settings(FourCC("okok"));
      settings.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
      settings.AddRect(settings_key::kPrintableRect, BRect(18, 18, 594, 756));
      settings.AddInt32(settings_key::kCopies, 1);
      settings.AddInt32(settings_key::kLastPage, 2147483647);
      if (adjust) adjust(settings);
      TSpoolWriter writer(&file);
      writer.writeSettings(settings);
      for (int page = 0; page < pages; ++page) {
        writer.beginPage();
        std::vector<uint8> pic = make_filled_rect_picture(BRect(36, 36, 200, 100), {0, 0, 0, 255});
        writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, 612, 792), pic.data(), pic.size());
        writer.endPage();
      }
      writer.finish();
      if (cut > 0) {
        off_t size = 0;
        file.GetSize(&size);
        file.SetSize(size - off_t(cut));
      }
    }
    return path;
  }

  struct Result {
    uint32 what = 0;
    std::string status;
    std::string error;  // the reply's reason
    bool notConnected = false;
  };
  Result run(const std::string& spoolPath) {
    BFile spool(spoolPath.c_str(), B_READ_WRITE);
    BMessage* reply = take_job(&spool, fPrinter.Node(), nullptr);
    Result r;
    if (reply != nullptr) {
      r.what = reply->what;
      const char* error = nullptr;
      if (reply->FindString(kJobErrorField, &error) == B_OK && error != nullptr) r.error = error;
      r.notConnected = reply->GetBool(kJobNotConnectedField, false);
    }
    delete reply;
    char status[32] = {};
    if (spool.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof(status) - 1) == 10) r.status = status;
    // Every job-wide object is gone again.
    EXPECT_EQ(gMemMgr, nullptr);
    EXPECT_EQ(gSocket, nullptr);
    EXPECT_EQ(gPageIndex, nullptr);
    EXPECT_EQ(gJobSettings, nullptr);
    EXPECT_EQ(gUI, nullptr);
    EXPECT_EQ(gStatusWindow, nullptr);
    EXPECT_EQ(gPrinterAttrDir, nullptr);
    return r;
  }

  TTempFolder fFolder;
  TTempPrinterFolder fPrinter;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
};

TEST_F(TakeJob, TwoJobsInARowThenACancelledOne) {
  for (int n = 1; n <= 2; ++n) {
    fPrinter.SetText("transport_address", output(n));
    Result r = run(writeSpool(n));
    EXPECT_EQ(r.what, FourCC("okok"));
    EXPECT_EQ(r.status, "Completed");
    EXPECT_FALSE(gUserCancel);
    EXPECT_GT(std::filesystem::file_size(output(n)), 1000u) << n;
  }
  EXPECT_EQ(fAlerts.Count(), 0u);

  gStatusPresenterFactory = [] { return static_cast<TStatusPresenter*>(new CancellingPresenter); };
  fPrinter.SetText("transport_address", output(3));
  Result r = run(writeSpool(3));
  EXPECT_EQ(r.what, FourCC("okok"));
  EXPECT_EQ(r.status, "Cancelled");
  // The job is still ended, so the printer gets the job's end; the file
  // keeps what was sent under a name that says the job is incomplete.
  EXPECT_FALSE(std::filesystem::exists(output(3)));
  EXPECT_TRUE(std::filesystem::exists(output(3) + ".incomplete"));
  gUserCancel = false;
}

TEST_F(TakeJob, NoTransportIsOneAlertAndNothingSent) {
  fPrinter.Remove("transport");
  Result r = run(writeSpool(1));
  EXPECT_EQ(r.what, FourCC("baad"));
  EXPECT_EQ(r.status, "Cancelled");
  ASSERT_EQ(fAlerts.Count(), 1u);
  EXPECT_EQ(r.error, fAlerts.Records()[0].request.text);
  EXPECT_EQ(fAlerts.Records()[0].request.title, "");
  EXPECT_EQ(fAlerts.Records()[0].request.buttons, std::vector<std::string>{"OK"});
}

TEST_F(TakeJob, UnknownModelIsRefusedBeforeTheConnectionOpens) {
  for (const char* model : {"", "LaserJet 4"}) {
    fAlerts.Clear();
    fPrinter.SetText("Comments", model);
    fPrinter.SetText("transport_address", output(1));
    Result r = run(writeSpool(1));
    EXPECT_EQ(r.what, FourCC("baad")) << model;
    EXPECT_FALSE(std::filesystem::exists(output(1)));
    ASSERT_EQ(fAlerts.Count(), 1u);
    EXPECT_NE(fAlerts.Records()[0].request.text.find("model"), std::string::npos);
  }
}

TEST_F(TakeJob, DefaultSettingsOnlyPrintOneCopy) {
  // What default_settings writes: geometry and resolution, nothing else.
  fPrinter.SetText("transport_address", output(1));
  Result r = run(writeSpool(1, 0, [](BMessage& m) {
    m.RemoveName(settings_key::kCopies);
    m.RemoveName(settings_key::kLastPage);
    m.AddInt32(settings_key::kXRes, 300);
    m.AddInt32(settings_key::kYRes, 300);
  }));
  EXPECT_EQ(r.what, FourCC("okok"));
  EXPECT_EQ(r.status, "Completed");
  EXPECT_EQ(fAlerts.Count(), 0u);
  EXPECT_GT(std::filesystem::file_size(output(1)), 1000u);
}

TEST_F(TakeJob, DamagedJobsAreRefusedBeforeTheConnectionOpens) {
  struct Case {
    const char* what;
    size_t cut;
    std::function<void(BMessage&)> settings;
    const char* reason;  // a phrase of the alert's text
  };
  const std::vector<Case> cases = {
      {"truncated", 30, nullptr, "picture"},
      {"quality outside its set", 0, [](BMessage& m) { m.AddInt32(settings_key::kQuality, 5); }, "quality"},
      {"orientation outside its set", 0, [](BMessage& m) { m.AddInt32(settings_key::kOrientation, 7); }, "orientation"},
      {"paper size outside its set", 0, [](BMessage& m) { m.AddInt32(settings_key::kPaperSizeType, 9); }, "paper size"},
      {"no printable rectangle", 0, [](BMessage& m) { m.RemoveName(settings_key::kPrintableRect); }, "rectangle"},
      {"no copies", 0, [](BMessage& m) { m.ReplaceInt32(settings_key::kCopies, 0); }, "copies"},
      {"negative copies", 0, [](BMessage& m) { m.ReplaceInt32(settings_key::kCopies, -3); }, "copies"},
      // Values no dialog writes: counts that would overflow or run for hours.
      {"a thousand copies", 0, [](BMessage& m) { m.ReplaceInt32(settings_key::kCopies, 1000); },
       "copies (1000) is above 999"},
      {"the largest copies", 0, [](BMessage& m) { m.ReplaceInt32(settings_key::kCopies, 2147483647); }, "copies"},
      {"two-sided 2", 0, [](BMessage& m) { m.AddInt32(settings_key::kDuplexEngaged, 2); }, "two-sided setting (2)"},
      {"module -1", 0, [](BMessage& m) { m.AddInt32(settings_key::kUseAutoDuplexer, -1); }, "two-sided module"},
      {"reverse order 7", 0, [](BMessage& m) { m.AddInt32(settings_key::kReverseOrder, 7); }, "reverse page order"},
      {"xres 600", 0, [](BMessage& m) { m.AddInt32(settings_key::kXRes, 600); }, "resolution (\"xres\")"},
      {"yres as text", 0, [](BMessage& m) { m.AddString(settings_key::kYRes, "300"); }, "resolution (\"yres\")"},
      {"negative first page", 0, [](BMessage& m) { m.AddInt32(settings_key::kFirstPage, -1); }, "page range"},
      {"range ends before it starts", 0,
       [](BMessage& m) {
         m.AddInt32(settings_key::kFirstPage, 5);
         m.ReplaceInt32(settings_key::kLastPage, 4);
       },
       "page range (5 to 4)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    fAlerts.Clear();
    fPrinter.SetText("transport_address", output(n));
    Result r = run(writeSpool(n, c.cut, c.settings));
    EXPECT_EQ(r.what, FourCC("baad")) << c.what;
    EXPECT_EQ(r.status, "Cancelled") << c.what;
    // A damaged job is not one to try again later.
    EXPECT_FALSE(r.notConnected) << c.what;
    EXPECT_FALSE(std::filesystem::exists(output(n))) << c.what << ": something was sent";
    ASSERT_EQ(fAlerts.Count(), 1u) << c.what;
    const BAlertRequest alert = fAlerts.Records()[0].request;
    EXPECT_NE(alert.text.find("cannot be printed"), std::string::npos) << alert.text;
    EXPECT_NE(alert.text.find(c.reason), std::string::npos) << alert.text;
    EXPECT_EQ(alert.title, "");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
  }
}

// Every way the connection cannot be opened is a job that did not print:
// reply 'baad' with the reason and "not connected", status "Cancelled",
// one alert with the reason, and nothing left that looks like the job.
TEST_F(TakeJob, FailingTransportsAreJobsThatDidNotPrint) {
  TFakePrinter refusing(TFakePrinter::Mode::kRefuse);
  // A user add-on folder with an add-on that lacks its entry point.
  const std::string user = fFolder.File("data");
  const std::string userTransports = user + "/ferljet/add-ons/Print/transport";
  std::filesystem::create_directories(userTransports);
  const char* build = std::getenv("FERLJET_TEST_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  std::filesystem::copy_file(std::string(build) + "/test-add-ons/system/Print/transport/Test No Init",
                             userTransports + "/Test No Init");
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const std::string saved = savedData != nullptr ? savedData : "";
  setenv("XDG_DATA_HOME", user.c_str(), 1);
  const std::string existing = fFolder.File("existing.pcl");
  { std::ofstream(existing) << "an earlier job"; }
  const std::string dangling = fFolder.File("dangling.pcl");
  std::filesystem::create_symlink(fFolder.File("nowhere/x.pcl"), dangling);
  const std::string locked = fFolder.File("locked");
  mkdir(locked.c_str(), 0555);
  const bool root = geteuid() == 0;  // root writes into any folder

  struct Case {
    const char* what;
    const char* transport;  // null: no "transport" attribute
    std::string address;
    std::string reason;  // a phrase of the alert and the reply
  };
  const std::vector<Case> cases = {
      {"no transport", nullptr, "", "does not have an associated transport"},
      {"unknown transport", "No Such Port", "", "no transport add-on named \"No Such Port\""},
      {"add-on without its entry point", "Test No Init", "", "Couldn't find init_transport"},
      {"refused connection", "Network Port", refusing.Address(),
       "cannot connect to " + refusing.Address() + ": connection refused"},
      {"invalid network address", "Network Port", "a b", "\"a b\" is not host, host:port"},
      {"file that exists", "Print To File", existing, "exists; it is not overwritten"},
      {"dangling symlink", "Print To File", dangling, "is a symbolic link"},
      {"/dev/full as a file", "Print To File", "/dev/full", "/dev/full exists"},
      {"folder without write permission", "Print To File", locked + "/job.pcl", "permission denied"},
      {"read-only preview folder", "Preview", locked, "permission denied"},
      {"missing USB device", "USB Port", "/dev/usb/ferljet-none",
       "cannot open /dev/usb/ferljet-none: no such file or directory"},
      {"disk full while writing", "USB Port", "/dev/full", "no space left on device"},
  };
  for (const Case& c : cases) {
    if (root && c.reason == "permission denied") continue;
    SCOPED_TRACE(c.what);
    fAlerts.Clear();
    if (c.transport != nullptr) {
      fPrinter.SetText("transport", c.transport);
    } else {
      fPrinter.Remove("transport");
    }
    fPrinter.SetText("transport_address", c.address);
    Result r = run(writeSpool(1));
    EXPECT_EQ(r.what, FourCC("baad"));
    EXPECT_EQ(r.status, "Cancelled");
    ASSERT_EQ(fAlerts.Count(), 1u);
    const std::string alert = fAlerts.Records()[0].request.text;
    EXPECT_NE(alert.find(c.reason), std::string::npos) << alert;
    EXPECT_EQ(r.error, alert);
    // Only the full disk took bytes before it failed; every other
    // connection never opened.
    EXPECT_EQ(r.notConnected, std::string(c.what) != "disk full while writing");
  }
  std::ifstream in(existing);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "an earlier job");
  EXPECT_TRUE(std::filesystem::is_empty(locked));
  chmod(locked.c_str(), 0755);
  if (savedData != nullptr) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST_F(TakeJob, APrinterThatStopsTakingDataEndsThePageLoop) {
  // Noise does not compress: the first band is more than the connection
  // buffers, so a printer that fails (a full disk) has failed within the
  // first bands.
  std::vector<uint32> noise(size_t{600} * 300);
  uint32 state = 12345;
  for (uint32& p : noise) {
    state = state * 1103515245u + 12345u;
    p = (state >> 8) | 0xFF000000u;
  }
  const BPicture picture = MakePixelsPicture(600, 300, noise);
  const std::string path = fFolder.File("noise.spool");
  {
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    BMessage settings(FourCC("okok"));
    settings.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
    settings.AddRect(settings_key::kPrintableRect, BRect(18, 18, 594, 756));
    settings.AddInt32(settings_key::kCopies, 1);
    settings.AddInt32(settings_key::kLastPage, 2147483647);
    TSpoolWriter writer(&file);
    writer.writeSettings(settings);
    for (int page = 0; page < 3; ++page) {
      writer.beginPage();
      writer.addPicture(BPoint(0, 0), BRect(0, 0, 612, 792), picture);
      writer.endPage();
    }
    ASSERT_EQ(writer.finish(), B_OK);
  }
  fPrinter.SetText("transport", "USB Port");
  fPrinter.SetText("transport_address", "/dev/full");
  gBandsRendered = -1;
  gStatusPresenterFactory = [] { return static_cast<TStatusPresenter*>(new BandCountingPresenter); };
  Result r = run(path);
  EXPECT_EQ(r.what, FourCC("baad"));
  // The job stops within its first page (11 bands): not the rest of that
  // page, nor the two pages after it (33 bands in all).
  EXPECT_GE(gBandsRendered.load(), 0);
  EXPECT_LT(gBandsRendered.load(), 11);
}

// The first Configure Raster Data block of a PCL stream: format, plane
// count, then per plane x and y resolution (16 bits each) and levels.
std::vector<int> rasterConfiguration(const std::string& pcl) {
  // The block reads ESC * g, a decimal byte count, W, then that many bytes. Four planes give
  // ESC*g26W: 2 header bytes plus 4 times 6.
  const size_t at = pcl.find("\x1b*g");
  if (at == std::string::npos) return {};
  size_t end = at + 3;
  int length = 0;
  while (end < pcl.size() && pcl[end] >= '0' && pcl[end] <= '9') length = length * 10 + (pcl[end++] - '0');
  // A wrong final letter or a block running past the end of the data gives an empty list, which
  // matches none of the expected configurations.
  if (end >= pcl.size() || pcl[end] != 'W' || end + 1 + size_t(length) > pcl.size()) return {};
  // Unsigned bytes are needed for the shifts below; a signed char of 0x80 or more would turn
  // negative.
  const uint8* d = reinterpret_cast<const uint8*>(pcl.data()) + end + 1;
  std::vector<int> planes;
  // Starts after the format and plane count, so the number of planes follows from the length: 26
  // bytes give i = 2, 8, 14 and 20. Values are big-endian, so 0x02 0x58 becomes 600.
  for (int i = 2; i + 6 <= length; i += 6)
    planes.insert(planes.end(), {d[i] << 8 | d[i + 1], d[i + 2] << 8 | d[i + 3], d[i + 4] << 8 | d[i + 5]});
  return planes;
}

TEST_F(TakeJob, ResolutionsAndLevelsFollowModelAndQuality) {
  struct Case {
    const char* model;
    int32 quality;
    std::vector<int> planes;  // x, y, levels of black, then of each colour plane
  };
  const std::vector<int> c300x4 = {300, 300, 4}, c300x2 = {300, 300, 2};
  auto join = [](std::vector<int> black, const std::vector<int>& colour, int colours) {
    for (int i = 0; i < colours; ++i) black.insert(black.end(), colour.begin(), colour.end());
    return black;
  };
  const std::vector<Case> cases = {
      {"DeskJet 970", eBetterQuality, join({600, 600, 2}, c300x4, 3)},
      {"DeskJet 970", eFasterQuality, join({300, 300, 2}, c300x2, 3)},
      {"DeskJet 970", eFaxGrayScaleQuality, {300, 300, 2}},
      {"DeskJet 890", eBetterQuality, join({300, 300, 4}, c300x4, 3)},
      {"DeskJet 690", eBetterQuality, join({600, 300, 2}, c300x2, 3)},
      {"DeskJet 690", eFasterQuality, join({300, 300, 2}, c300x2, 3)},
      {"PhotoSmart P1100", eBetterQuality, join({600, 600, 2}, c300x4, 3)},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    fPrinter.SetText("Comments", c.model);
    fPrinter.SetText("transport_address", output(n));
    const int32 quality = c.quality;
    Result r = run(writeSpool(
        n, 0, [quality](BMessage& m) { m.AddInt32(settings_key::kQuality, quality); }, 1));
    EXPECT_EQ(r.what, FourCC("okok"));
    std::string pcl;
    {
      BFile out(output(n).c_str(), B_READ_ONLY);
      off_t size = 0;
      out.GetSize(&size);
      pcl.resize(size_t(size));
      out.Read(pcl.data(), pcl.size());
    }
    EXPECT_EQ(rasterConfiguration(pcl), c.planes) << c.model << " quality " << c.quality;
  }
}

}  // namespace

namespace {

// --- Jobs printed while they are spooled (a TSpoolFileStream) ---

// The settings and pages of a small streamed job: page k has its mark at
// its own place, so a page printed in the wrong place shows in the bytes.
BMessage streamedSettings(bool firstPageFirst, int32 copies = 1) {
  BMessage settings(FourCC("okok"));
  settings.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
  settings.AddRect(settings_key::kPrintableRect, BRect(18, 18, 594, 756));
  settings.AddInt32(settings_key::kCopies, copies);
  settings.AddInt32(settings_key::kLastPage, 2147483647);
  settings.AddInt32(settings_key::kReverseOrder, firstPageFirst ? 1 : 0);
  return settings;
}

void writeStreamedPage(TSpoolWriter& writer, int32 page) {
  writer.beginPage();
  const float top = 36 + 60 * float(page);
  std::vector<uint8> pic = make_filled_rect_picture(BRect(36, top, 300, top + 40), {0, 0, 0, 255});
  writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, 612, 792), pic.data(), pic.size());
  writer.endPage();
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StreamedJob : public TakeJob {
 protected:
  // The same job as a whole spool file, written in page order.
  std::string wholeFile(const BMessage& settings, int32 pages) {
    std::string path = fFolder.File("whole.spool");
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    TSpoolWriter writer(&file);
    writer.writeSettings(settings);
    for (int32 page = 0; page < pages; ++page) writeStreamedPage(writer, page);
    EXPECT_EQ(writer.finish(), B_OK);
    return path;
  }

  // Prints a job while `write` writes it on a thread of its own, as ferljet
  // print does: the writer gets the stream, the path and a flag that tells
  // it the job needs no more pages; it ends with PublishEnd or
  // PublishFailure.
  using TWriter = std::function<void(TSpoolFileStream&, const std::string&, const std::atomic<bool>&)>;
  Result runStreamed(const std::string& path, const TWriter& write) {
    TSpoolFileStream stream(path.c_str());
    EXPECT_EQ(stream.InitCheck(), B_OK);
    std::atomic<bool> done{false};
    std::thread writer([&] { write(stream, path, done); });
    BMessage* reply = take_job(&stream, fPrinter.Node(), nullptr);
    done = true;
    writer.join();
    Result r;
    if (reply != nullptr) {
      r.what = reply->what;
      const char* error = nullptr;
      if (reply->FindString(kJobErrorField, &error) == B_OK && error != nullptr) r.error = error;
    }
    delete reply;
    char status[32] = {};
    if (stream.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof(status) - 1) == 10) r.status = status;
    EXPECT_EQ(gMemMgr, nullptr);
    EXPECT_EQ(gSocket, nullptr);
    EXPECT_EQ(gPageIndex, nullptr);
    EXPECT_EQ(gStatusWindow, nullptr);
    return r;
  }

  // A writer of the pages in `order`, pausing before each (so that the
  // driver waits for pages), failing with `failure` before the page at
  // position `failAt` of the order when that is not negative.
  static TWriter pagesInOrder(const BMessage& settings, const std::vector<int32>& order, int failAt = -1,
                              const std::string& failure = "") {
    return [=](TSpoolFileStream& stream, const std::string& path, const std::atomic<bool>& done) {
      BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
      TSpoolWriter writer(&file);
      writer.streamTo(&stream, order);
      writer.writeSettings(settings);
      for (size_t k = 0; k < order.size(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (int(k) == failAt || done) {
          stream.PublishFailure(done ? "interrupted" : failure);
          return;
        }
        writeStreamedPage(writer, order[k]);
      }
      if (writer.finish() == B_OK) stream.PublishEnd();
      else stream.PublishFailure("cannot write the spool file");
    };
  }
};

// Drawn in the order the job prints (last page first by default, first
// page first with reverse order; copies reprint what has come), a streamed
// job sends the bytes of the same job printed from the whole file; drawn in
// page order, the file it leaves is that whole file.
TEST_F(StreamedJob, PrintsTheBytesOfTheWholeFile) {
  struct Case {
    const char* what;
    bool firstPageFirst;
    int32 copies;
    std::vector<int32> order;
  };
  const std::vector<Case> cases = {
      {"last page first", false, 1, {3, 2, 1, 0}},
      {"first page first", true, 1, {0, 1, 2, 3}},
      {"two copies", false, 2, {3, 2, 1, 0}},
      // Not the order the job prints: the driver waits for the page it needs.
      {"drawn against the print order", false, 1, {0, 1, 2, 3}},
      {"one page", false, 1, {0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const BMessage settings = streamedSettings(c.firstPageFirst, c.copies);
    const int32 pages = int32(c.order.size());
    fPrinter.SetText("transport_address", output(++n));
    Result whole = run(wholeFile(settings, pages));
    ASSERT_EQ(whole.status, "Completed") << c.what;
    const std::string streamedPath = fFolder.File("streamed") + std::to_string(n) + ".spool";
    fPrinter.SetText("transport_address", output(++n));
    Result streamed = runStreamed(streamedPath, pagesInOrder(settings, c.order));
    EXPECT_EQ(streamed.what, FourCC("okok")) << c.what << ": " << streamed.error;
    EXPECT_EQ(streamed.status, "Completed") << c.what;
    EXPECT_EQ(fileBytes(output(n)), fileBytes(output(n - 1))) << c.what;
    if (std::is_sorted(c.order.begin(), c.order.end())) {
      EXPECT_EQ(fileBytes(streamedPath), fileBytes(fFolder.File("whole.spool"))) << c.what;
    }
  }
  EXPECT_EQ(fAlerts.Count(), 0u);
}

// A page the writer cannot write: before the first page the job is refused
// with nothing sent; after it the job fails after the pages before it, the
// stream ended cleanly (the job's end sent), the reason in the reply and
// the alert, never "Completed".
TEST_F(StreamedJob, APageThatNeverComesFailsTheJob) {
  const BMessage settings = streamedSettings(true);
  fPrinter.SetText("transport_address", output(1));
  Result refused =
      runStreamed(fFolder.File("s1.spool"), pagesInOrder(settings, {0, 1, 2}, 0, "doc.pdf: page 1 cannot be read"));
  EXPECT_EQ(refused.what, FourCC("baad"));
  EXPECT_EQ(refused.status, "Cancelled");
  EXPECT_NE(refused.error.find("doc.pdf: page 1 cannot be read."), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("Nothing was sent"), std::string::npos) << refused.error;
  EXPECT_FALSE(std::filesystem::exists(output(1)));
  EXPECT_FALSE(std::filesystem::exists(output(1) + ".incomplete"));

  fAlerts.Clear();
  fPrinter.SetText("transport_address", output(2));
  Result failed =
      runStreamed(fFolder.File("s2.spool"), pagesInOrder(settings, {0, 1, 2}, 2, "doc.pdf: page 3 cannot be read"));
  EXPECT_EQ(failed.what, FourCC("baad"));
  EXPECT_EQ(failed.status, "Cancelled");
  EXPECT_NE(failed.error.find("stopped before its end: doc.pdf: page 3 cannot be read."), std::string::npos)
      << failed.error;
  ASSERT_EQ(fAlerts.Count(), 1u);
  EXPECT_EQ(fAlerts.Records()[0].request.text, failed.error);
  EXPECT_FALSE(std::filesystem::exists(output(2)));
  // The first two pages as the whole job sends them, then the job's end.
  fPrinter.SetText("transport_address", output(3));
  ASSERT_EQ(run(wholeFile(settings, 3)).status, "Completed");
  const std::string all = fileBytes(output(3));
  const std::string sent = fileBytes(output(2) + ".incomplete");
  const std::string jobEnd = "\x1b"
                             "E\x1b%-12345X";
  ASSERT_GT(sent.size(), jobEnd.size());
  EXPECT_EQ(sent.substr(sent.size() - jobEnd.size()), jobEnd);
  const std::string pages = sent.substr(0, sent.size() - jobEnd.size());
  EXPECT_EQ(all.compare(0, pages.size(), pages), 0) << "not the start of the whole job";
  const size_t thirdPage = all.find("\x1b&l-2H", all.find("\x1b&l-2H", all.find("\x1b&l-2H") + 1) + 1);
  EXPECT_EQ(pages.size(), thirdPage) << "not the first two pages";
}

// A cancel while the driver waits for a page: the job ends at once, as
// cancelled, with its end sent, whatever the writer does afterwards.
TEST_F(StreamedJob, ACancelWhileWaitingEndsTheJob) {
  const BMessage settings = streamedSettings(true);
  fPrinter.SetText("transport_address", output(1));
  std::atomic<bool> waited{false};
  Result r = runStreamed(fFolder.File("c.spool"),
                         [&](TSpoolFileStream& stream, const std::string& path, const std::atomic<bool>& done) {
                           BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
                           TSpoolWriter writer(&file);
                           writer.streamTo(&stream, {0, 1, 2});
                           writer.writeSettings(settings);
                           writeStreamedPage(writer, 0);
                           // Page 2 does not come until the job is over.
                           std::this_thread::sleep_for(std::chrono::milliseconds(100));
                           gUserCancel = true;
                           while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           waited = true;
                           stream.PublishFailure("interrupted");
                         });
  EXPECT_TRUE(waited);
  EXPECT_EQ(r.what, FourCC("okok"));
  EXPECT_EQ(r.status, "Cancelled");
  EXPECT_EQ(fAlerts.Count(), 0u);
  const std::string sent = fileBytes(output(1) + ".incomplete");
  const std::string jobEnd = "\x1b"
                             "E\x1b%-12345X";
  ASSERT_GE(sent.size(), jobEnd.size());
  EXPECT_EQ(sent.substr(sent.size() - jobEnd.size()), jobEnd);
  gUserCancel = false;
}

}  // namespace
