// SPDX-License-Identifier: GPL-2.0-or-later
// Whole jobs from any spool file: take_job on the bytes, printing into a
// memory transport, must answer 'okok' or 'baad' with a status, and never
// crash, hang on an assertion or leak. The seeds are small pages, so that a
// job that gets through renders quickly.
//
// FERLJET_FUZZ_WRITE_SEEDS=DIR writes the seeds into DIR and exits.
#include <fcntl.h>
#include <libgen.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "job/print_drv.h"
#include "job/spool_writer.h"
#include "platform/alert.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

// The driver's resources (strings, colour tables) are attached to this file.
extern "C" __attribute__((visibility("default"), used)) const uint32 FerlJet20MagicCookie = FourCC("FJ20");

namespace {

// Alerts answer at once and are forgotten.
class TQuietAlerts : public BAlertPresenter {
 public:
  int32 Present(const BAlertRequest&) override { return 0; }
  void PresentAsync(const BAlertRequest&) override {}
};

struct TJobPlace {
  std::string dir;
  std::string spool;
  BNode* printer = nullptr;
};

TJobPlace& Place() {
  static TJobPlace place;
  return place;
}

// The job's folder goes when the fuzzer ends.
void removePlace() {
  std::error_code ignored;
  std::filesystem::remove_all(Place().dir, ignored);
}

void writeText(BNode& node, const char* name, const char* value) {
  node.WriteAttr(name, B_ASCII_TYPE, 0, value, std::strlen(value) + 1);
}

// A small page: a 1-inch printable area on a Letter sheet.
void writeSeed(const std::string& path, const std::function<void(BMessage&)>& adjust, int pages) {
  BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
  BMessage settings(FourCC("okok"));
  settings.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
  settings.AddRect(settings_key::kPrintableRect, BRect(18, 18, 90, 90));
  settings.AddInt32(settings_key::kXRes, 300);
  settings.AddInt32(settings_key::kYRes, 300);
  settings.AddInt32(settings_key::kOrientation, ePortrait);
  settings.AddInt32(settings_key::kPaperSizeType, eUSLetter);
  settings.AddInt32(settings_key::kQuality, eFasterQuality);
  settings.AddInt32(settings_key::kCopies, 1);
  settings.AddInt32(settings_key::kFirstPage, 0);
  settings.AddInt32(settings_key::kLastPage, 2147483647);
  settings.AddInt32(settings_key::kReverseOrder, 0);
  settings.AddInt32(settings_key::kDuplexEngaged, 0);
  settings.AddInt32(settings_key::kUseAutoDuplexer, 0);
  if (adjust) adjust(settings);
  TSpoolWriter writer(&file);
  writer.writeSettings(settings);
  for (int page = 0; page < pages; ++page) {
    writer.beginPage();
    std::vector<uint8> pic = make_filled_rect_picture(BRect(4, 4, 40, 30), {uint8(60 * page), 30, 200, 255});
    writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, 72, 72), pic.data(), pic.size());
    writer.endPage();
  }
  writer.finish();
}

void writeSeeds(const std::string& dir) {
  writeSeed(dir + "/one-page", nullptr, 1);
  writeSeed(
      dir + "/copies-reverse",
      [](BMessage& m) {
        m.ReplaceInt32(settings_key::kCopies, 2);
        m.ReplaceInt32(settings_key::kReverseOrder, 1);
      },
      2);
  writeSeed(
      dir + "/auto-two-sided-landscape-gray",
      [](BMessage& m) {
        m.ReplaceInt32(settings_key::kDuplexEngaged, 1);
        m.ReplaceInt32(settings_key::kUseAutoDuplexer, 1);
        m.ReplaceInt32(settings_key::kOrientation, eLandscape);
        m.ReplaceInt32(settings_key::kQuality, eFaxGrayScaleQuality);
      },
      3);
  writeSeed(
      dir + "/a4-better",
      [](BMessage& m) {
        m.ReplaceInt32(settings_key::kPaperSizeType, eA4);
        m.ReplaceRect(settings_key::kPaperRect, BRect(0, 0, 595, 842));
        m.ReplaceInt32(settings_key::kQuality, eBetterQuality);
      },
      1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seeds = std::getenv("FERLJET_FUZZ_WRITE_SEEDS")) {
    writeSeeds(seeds);
    std::exit(0);
  }
  TJobPlace& place = Place();
  char tmpl[] = "/tmp/ferljet-fuzz-job-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) std::abort();
  place.dir = made;
  std::atexit(removePlace);
  // The memory transport is a user add-on of this job's own data folder.
  const std::string data = place.dir + "/data";
  const std::string transports = data + "/ferljet/add-ons/Print/transport";
  if (create_directory(transports.c_str(), 0700) != B_OK) std::abort();
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::abort();
  self[n] = '\0';
  const std::string sink = std::string(dirname(self)) + "/add-ons/Print/transport/Fuzz Sink";
  if (symlink(sink.c_str(), (transports + "/Fuzz Sink").c_str()) != 0) std::abort();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (place.dir + "/config").c_str(), 1);

  const std::string printer = place.dir + "/printer";
  mkdir(printer.c_str(), 0700);
  place.printer = new BNode(printer.c_str());
  writeText(*place.printer, "Comments", "DeskJet 970");
  writeText(*place.printer, "Printer Name msg", "Fuzz");
  writeText(*place.printer, "transport", "Fuzz Sink");
  int32 letter = eUSLetter;
  place.printer->WriteAttr("paper size", B_INT32_TYPE, 0, &letter, sizeof letter);
  place.spool = place.dir + "/job.spool";
  static TQuietAlerts alerts;
  set_alert_presenter(&alerts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TJobPlace& place = Place();
  {
    int fd = ::open(place.spool.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += size_t(n);
    }
    ::close(fd);
  }
  BFile spool(place.spool.c_str(), B_READ_WRITE);
  BMessage* reply = take_job(&spool, place.printer, nullptr);
  if (reply == nullptr) std::abort();
  const uint32 what = reply->what;
  const char* error = nullptr;
  const bool hasError = reply->FindString(kJobErrorField, &error) == B_OK && error != nullptr && error[0] != '\0';
  delete reply;
  char status[16] = {};
  const ssize_t got = spool.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof status - 1);
  const std::string text = got > 0 ? status : "";
  // A job that did not print says why and never says "Completed".
  if (what == FourCC("baad")) {
    if (!hasError || text != "Cancelled") std::abort();
  } else if (what != FourCC("okok") || (text != "Completed" && text != "Cancelled")) {
    std::abort();
  }
  // Nothing of the job outlives it.
  if (gMemMgr != nullptr || gSocket != nullptr || gJobSettings != nullptr || gUI != nullptr) std::abort();
  return 0;
}
