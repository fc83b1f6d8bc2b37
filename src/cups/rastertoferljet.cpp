// SPDX-License-Identifier: GPL-2.0-or-later
// rastertoferljet: the CUPS filter from CUPS raster (8-bit sRGB or gray at
// 300 dpi, as the FerlJet PPDs ask) to the PCL of the queue's model.
//
//   rastertoferljet job-id user title copies options [file]
//
// Each sheet (one page, or the two sides of a sheet on the two-sided
// module) becomes a spool page exactly as `ferljet print` spools an image,
// with the settings `ferljet print` builds, and is printed by the driver's
// take_job into a printer folder of the filter's own whose transport writes
// a file; that file goes to stdout once the sheet is through. So the pages
// pass through the same job settings, colour table, halftoner, PCL family
// and job and page framing as every other FerlJet job, while the filter
// holds one sheet's pages at a time however long the document is.
//
// CUPS sends a document last page first for the face-up stack; two-sided
// sheets must come out first sheet first, as the driver prints them. Then
// each sheet's PCL is kept in a file until the last page is in, and the
// files go out in the document's order.
#include <cups/raster.h>
#include <errno.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/document_input.h"
#include "cups/filter_support.h"
#include "cups/ppd_generator.h"
#include "job/print_drv.h"
#include "job/spool_writer.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/job_settings.h"
#include "runtime/page_units.h"

namespace {

using namespace ferljet::cups;

constexpr unsigned kDpi = unsigned(kDotsPerInch);
constexpr unsigned kMaxDots = 6000;  // 20 inches at 300 dpi: more is not a page of these printers

// A page as the driver wants it: the printable area's dots.
struct TSheetPage {
  std::vector<uint32> fDots;
  int fNumber = 0;
};

// A two-sided sheet printed but kept aside until the whole job is through.
struct THeldSheet {
  std::string path;
  std::vector<int> pages;
};

struct TJobState {
  std::string model;
  TFilterPrinter printer;
  int pagesPrinted = 0;
  // CUPS sends the pages last first (the face-up stack); two-sided sheets
  // are then kept aside and sent first sheet first, as the driver prints a
  // two-sided job.
  bool reversedInput = false;
  bool holding = false;
  std::vector<THeldSheet> held;
};

// The raster input, read through a callback that notes the stream's end.
struct TInput {
  int fFd;
  bool fEnded = false;
};

ssize_t readInput(void* context, unsigned char* buffer, size_t bytes) {
  TInput* in = static_cast<TInput*>(context);
  for (;;) {
    ssize_t got = ::read(in->fFd, buffer, bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) in->fEnded = true;
    return got;
  }
}

enum class ESheetResult { ePrinted, eCancelled, eFailed };

ESheetResult sheetFailed(const std::string& text) {
  FilterError(text);
  return ESheetResult::eFailed;
}

// "US Letter" or "A4" from the raster's page size in points; empty when
// it is neither.
std::string paperOf(const cups_page_header2_t& h) {
  auto near = [](unsigned v, unsigned want) { return v + 2 >= want && v <= want + 2; };
  if (near(h.PageSize[0], 612) && near(h.PageSize[1], 792)) return "letter";
  if (near(h.PageSize[0], 595) && near(h.PageSize[1], 842)) return "a4";
  return "";
}

// Whether CUPS turned the page order round before the raster was made: it
// does so (in pdftopdf) for every document it converts, after the job's
// output order option, else the PPD's default. Raster sent as it is keeps
// its order.
bool pagesComeReversed(const std::string& options) {
  const char* type = std::getenv("CONTENT_TYPE");
  if (!type || !*type || strcasecmp(type, "application/vnd.cups-raster") == 0) return false;
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options.c_str(), 0, &parsed);
  const char* order = nullptr;
  for (const char* name : {"OutputOrder", "output-order", "page-delivery"})
    if ((order = cupsGetOption(name, count, parsed)) != nullptr) break;
  const std::string value = order ? order : ReadPPDValue(std::getenv("PPD"), "DefaultOutputOrder");
  cupsFreeOptions(count, parsed);
  return strcasecmp(value.c_str(), "Reverse") == 0 || strcasecmp(value.c_str(), "reverse-order") == 0;
}

bool grayRaster(const cups_page_header2_t& h) {
  return h.cupsColorSpace == CUPS_CSPACE_W || h.cupsColorSpace == CUPS_CSPACE_SW;
}

// What is wrong with a page header; empty when the filter can print it.
std::string checkHeader(const cups_page_header2_t& h, int page) {
  const std::string at = "raster page " + std::to_string(page) + ": ";
  const bool rgb = h.cupsColorSpace == CUPS_CSPACE_RGB || h.cupsColorSpace == CUPS_CSPACE_SRGB;
  if (!rgb && !grayRaster(h))
    return at + "colour space " + std::to_string(h.cupsColorSpace) +
           " is not one the FerlJet PPD asks for (sRGB or gray)";
  if (h.cupsBitsPerColor != 8)
    return at + std::to_string(h.cupsBitsPerColor) + " bits per colour (the FerlJet PPD asks for 8)";
  const unsigned channels = rgb ? 3 : 1;
  if (h.cupsBitsPerPixel != 8 * channels || (rgb && h.cupsColorOrder != CUPS_ORDER_CHUNKED))
    return at + "pixels of " + std::to_string(h.cupsBitsPerPixel) + " bits in colour order " +
           std::to_string(h.cupsColorOrder) + " (the FerlJet PPD asks for chunked 8-bit pixels)";
  if (h.HWResolution[0] != kDpi || h.HWResolution[1] != kDpi)
    return at + "resolution " + std::to_string(h.HWResolution[0]) + "x" + std::to_string(h.HWResolution[1]) +
           " dpi (the FerlJet PPD asks for 300 dpi)";
  if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxDots || h.cupsHeight > kMaxDots)
    return at + "a page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
           " dots cannot be printed";
  if (h.cupsBytesPerLine != h.cupsWidth * channels)
    return at + "rows of " + std::to_string(h.cupsBytesPerLine) + " bytes for " + std::to_string(h.cupsWidth) + " dots";
  if (paperOf(h).empty())
    return at + "paper of " + std::to_string(h.PageSize[0]) + " x " + std::to_string(h.PageSize[1]) +
           " points is neither US Letter nor A4";
  return "";
}

// The settings `ferljet print` builds for the page's paper, quality and sides.
bool settingsFor(const cups_page_header2_t& h, const std::string& model, BMessage* settings, std::string* why) {
  ferljet::TJobChoices choices;
  if (!ferljet::ParsePaperWord(paperOf(h), &choices.paper)) choices.paper = ferljet::EPaperChoice::ePrinterDefault;
  choices.quality = grayRaster(h)                              ? eFaxGrayScaleQuality
                    : h.cupsInteger[0] == eRasterQualityFaster ? eFasterQuality
                                                               : eBetterQuality;
  if (h.Duplex) choices.duplex = ferljet::EDuplexChoice::eAuto;
  ferljet::TPrinterInfo info;
  info.model = model;
  return ferljet::BuildJobSettings(choices, info, settings, why);
}

// Reads the page's rows into the printable area's dots. False when the
// stream ends early.
bool readPage(cups_raster_t* raster, const cups_page_header2_t& h, const BMessage& settings,
              std::vector<uint32>* dots) {
  int32 w = 0, hgt = 0;
  ferljet::PrintableDots(settings, &w, &hgt);
  BRect printable;
  settings.FindRect(settings_key::kPrintableRect, &printable);
  const int32 left = int32(std::lround(double(printable.left) * kDotsPerInch / kPointsPerInch));
  const int32 top = int32(std::lround(double(printable.top) * kDotsPerInch / kPointsPerInch));
  dots->assign(size_t(w) * size_t(hgt), 0xFFFFFFFFu);
  const bool gray = grayRaster(h);
  std::vector<unsigned char> row(h.cupsBytesPerLine);
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    if (cupsRasterReadPixels(raster, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) return false;
    const int32 dy = int32(y) - top;
    if (dy < 0 || dy >= hgt) continue;
    uint32* out = &(*dots)[size_t(dy) * size_t(w)];
    for (int32 dx = 0; dx < w; ++dx) {
      const int32 x = dx + left;
      if (x < 0 || unsigned(x) >= h.cupsWidth) continue;
      uint32 r, g, b;
      if (gray) {
        r = g = b = row[size_t(x)];
      } else {
        const unsigned char* p = &row[size_t(x) * 3];
        r = p[0];
        g = p[1];
        b = p[2];
      }
      out[dx] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return true;
}

void countPages(TJobState& job, const std::vector<int>& numbers) {
  for (int number : numbers) {
    ++job.pagesPrinted;
    std::fprintf(stderr, "PAGE: %d 1\n", number);
  }
}

// One take_job over the sheet's pages; its PCL goes to stdout.
ESheetResult printSheet(TJobState& job, const BMessage& settings, std::vector<TSheetPage>& pages) {
  const std::string spoolPath = job.printer.file("sheet.spool");
  std::string why;
  {
    BFile file(spoolPath.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    if (file.InitCheck() != B_OK) return sheetFailed("cannot create the spool file " + spoolPath);
    TSpoolWriter writer(&file);
    bool ok = writer.writeSettings(settings) == B_OK;
    for (TSheetPage& p : pages) {
      if (!ok) break;
      ok = ferljet::SpoolBitmapPage(writer, settings, p.fDots, &why);
      std::vector<uint32>().swap(p.fDots);
    }
    if (ok) ok = writer.finish() == B_OK;
    if (!ok) {
      ::unlink(spoolPath.c_str());
      return sheetFailed("cannot write the spool file: " + (why.empty() ? spoolPath : why));
    }
  }
  BFile spool(spoolPath.c_str(), B_READ_WRITE);
  BNode node(job.printer.folder().c_str());
  std::unique_ptr<BMessage> reply(take_job(&spool, &node, nullptr));
  char status[64] = {};
  ssize_t got = spool.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof status - 1);
  const std::string result = got > 0 ? std::string(status, strnlen(status, size_t(got))) : "";
  spool.Unset();
  ::unlink(spoolPath.c_str());

  std::string heldPath;
  bool sent;
  if (job.holding) {
    sent = job.printer.HoldOutput(&heldPath, &why);
  } else {
    sent = job.printer.SendOutput(&why);
    // A cancelled sheet still goes out: its page was ended where the driver
    // stopped, and the job with it.
    if (sent && result == "Cancelled") sent = job.printer.SendFile(job.printer.endedEarlyOutput(), &why);
  }
  if (!sent) return sheetFailed(why);
  if (!reply || reply->what != FourCC("okok")) {
    return sheetFailed("the driver did not print page " + std::to_string(pages.front().fNumber) +
                       (result.empty() ? "" : " (" + result + ")"));
  }
  if (result == "Cancelled") return ESheetResult::eCancelled;
  if (result != "Completed") return sheetFailed("the driver did not print the page (" + result + ")");
  std::vector<int> numbers;
  numbers.reserve(pages.size());
  for (const TSheetPage& p : pages) numbers.push_back(p.fNumber);
  if (job.holding) {
    job.held.push_back({heldPath, numbers});
  } else {
    countPages(job, numbers);
  }
  return ESheetResult::ePrinted;
}

// Sends the sheets kept aside, first sheet of the document first.
bool sendHeldSheets(TJobState& job) {
  std::string why;
  for (auto sheet = job.held.rbegin(); sheet != job.held.rend(); ++sheet) {
    if (!job.printer.SendFile(sheet->path, &why)) {
      FilterError(why);
      return false;
    }
    countPages(job, sheet->pages);
  }
  job.held.clear();
  return true;
}

int run(const TFilterJob& filterJob) {
  TJobState job;
  std::string why;
  job.model = filterJob.model;
  job.reversedInput = pagesComeReversed(filterJob.options);
  TInput input{filterJob.input};
  std::unique_ptr<cups_raster_t, void (*)(cups_raster_t*)> raster(cupsRasterOpenIO(readInput, &input, CUPS_RASTER_READ),
                                                                  cupsRasterClose);
  if (!raster) return FilterError("the input is not CUPS raster data");
  if (!job.printer.Create(job.model, &why)) return FilterError(why);

  std::vector<TSheetPage> sheet;
  BMessage sheetSettings;
  int pageNumber = 0;
  int status = 0;
  cups_page_header2_t header;
  for (;;) {
    if (TTerminateWatch::Terminated()) break;
    if (!cupsRasterReadHeader2(raster.get(), &header)) {
      // At the end of the stream this is the job's end; before it, a header
      // that libcups refuses (no rows, no bytes per row, absurd pixel sizes).
      if (TTerminateWatch::Terminated()) break;
      if (!input.fEnded) {
        status = FilterError("raster page " + std::to_string(pageNumber + 1) + ": the page header is damaged");
      } else if (pageNumber == 0) {
        status = FilterError("the raster stream holds no page");
      }
      break;
    }
    ++pageNumber;
    std::string problem = checkHeader(header, pageNumber);
    BMessage settings;
    if (problem.empty() && !settingsFor(header, job.model, &settings, &why)) problem = why;
    if (!problem.empty()) {
      status = FilterError(problem);
      break;
    }
    // The two sides of a sheet go into one job, so the back is turned as the
    // two-sided module needs it.
    if (!sheet.empty() && (!header.Duplex || sheet.size() == 2)) {
      ESheetResult r = printSheet(job, sheetSettings, sheet);
      sheet.clear();
      if (r == ESheetResult::eFailed) status = 1;
      if (r != ESheetResult::ePrinted) break;
    }
    std::fprintf(stderr, "INFO: Printing page %d\n", pageNumber);
    TSheetPage page;
    page.fNumber = pageNumber;
    if (!readPage(raster.get(), header, settings, &page.fDots)) {
      if (!TTerminateWatch::Terminated())
        status = FilterError("raster page " + std::to_string(pageNumber) +
                             " is truncated: the stream ended after a part of its rows");
      break;
    }
    // Pages that come last first pair as back, then front.
    if (header.Duplex && job.reversedInput) {
      job.holding = true;
      sheet.insert(sheet.begin(), std::move(page));
    } else {
      sheet.push_back(std::move(page));
    }
    sheetSettings = settings;
    if (!header.Duplex) {
      ESheetResult r = printSheet(job, sheetSettings, sheet);
      sheet.clear();
      if (r == ESheetResult::eFailed) status = 1;
      if (r != ESheetResult::ePrinted) break;
    }
  }
  // The complete pages of a sheet whose back never came (or was damaged).
  if (!sheet.empty() && !TTerminateWatch::Terminated()) {
    if (printSheet(job, sheetSettings, sheet) == ESheetResult::eFailed) status = 1;
  }
  // A cancelled job sends nothing of what was kept aside.
  if (!TTerminateWatch::Terminated() && !sendHeldSheets(job)) status = 1;
  if (TTerminateWatch::Terminated()) std::fprintf(stderr, "INFO: Job cancelled after %d pages\n", job.pagesPrinted);
  else if (status == 0) std::fprintf(stderr, "INFO: Ready to print.\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) { return RunFilter(argc, argv, "rastertoferljet", "raster file", run); }
