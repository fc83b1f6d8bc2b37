// SPDX-License-Identifier: GPL-2.0-or-later
// Documents in, spool file out: PDF pages (rendered at 300 dpi),
// PostScript and EPS (through Ghostscript), images (fitted to the printable
// area) and plain UTF-8 text (drawn as strings, paginated) become the pages
// of a spool file, with a settings message built exactly as the page setup
// and print dialogs would build it. Inputs are recognised by their content,
// never by their name; anything else, printer command streams above all, is
// refused.
#pragma once

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/message.h"
#include "runtime/job_settings.h"

class TSpoolFileStream;
class TSpoolWriter;

namespace ferljet {

// The paper of a job: the printer's default paper, or one chosen.
enum class EPaperChoice { ePrinterDefault, eLetter, eA4 };
// Two-sided printing: none, by the printer's two-sided module, or by hand.
enum class EDuplexChoice { eOff, eAuto, eManual };

// The words the command line (and `ferljet printer show`) uses for them:
// "letter", "a4"; "better", "faster", "gray"; "off", "auto", "manual".
// Parsing takes the words exactly (lower case); false for any other word.
bool ParsePaperWord(const std::string& word, EPaperChoice* paper);
bool ParseQualityWord(const std::string& word, EPrintQuality* quality);
bool ParseDuplexWord(const std::string& word, EDuplexChoice* duplex);
// The word of a choice; "" for the printer's default paper.
const char* PaperWord(EPaperChoice paper);
const char* QualityWord(EPrintQuality quality);
const char* DuplexWord(EDuplexChoice duplex);

// The user's choices.
struct TJobChoices {
  EPaperChoice paper = EPaperChoice::ePrinterDefault;
  bool landscape = false;
  EPrintQuality quality = eBetterQuality;
  int copies = 1;
  int firstPage = 0;  // 0 with lastPage INT32_MAX: all pages
  int lastPage = INT32_MAX;
  // The chosen pages as sorted ranges ("1,3,5-7" is 1-1, 3-3, 5-7) within
  // firstPage..lastPage; empty: every page of that range.
  std::vector<std::pair<int, int>> pageRanges;
  bool reverse = false;
  EDuplexChoice duplex = EDuplexChoice::eOff;
  bool safeMargins = false;
  // The printer's language (a TUIStr::UILanguage), for the spooler's notes.
  int32 language = 0;
};

// The printer's identity, from its settings folder.
struct TPrinterInfo {
  std::string model;       // "Comments"
  int32 defaultPaper = 2;  // "paper size": 2 or 26
};

// The settings message of the page setup and print dialogs for these
// choices. False with a reason when the printer cannot do what is asked.
bool BuildJobSettings(const TJobChoices& choices, const TPrinterInfo& printer, BMessage* settings, std::string* why);

// Parses "FROM-TO" (or a single page "N"); false when malformed.
bool ParsePageRange(const std::string& text, int* first, int* last);

// More pages than this from one document print only with consent: a
// document can expand far beyond what anyone meant to print (a text file of
// one endless line, a PostScript loop).
constexpr int32 kManyPages = 500;
// Asked with a question ("<file> would print 8954 pages. Print them
// all?"); true prints them. Empty: such a document is refused.
using TManyPagesConsent = std::function<bool(const std::string& question)>;

// Writes the pages of `files` (in order; the page range counts across all
// of them) into a spool file at `path`, written beside it first and moved
// into place when complete. `interrupted` is polled between pages. False
// with a reason; nothing is left at `path` then.
bool SpoolDocuments(const std::vector<std::string>& files, const BMessage& settings, const TJobChoices& choices,
                    const std::string& path, std::string* why, int32* pagesWritten,
                    const std::atomic<bool>* interrupted = nullptr, const TManyPagesConsent& consent = {});

// The pages a job of some documents prints, found before any page is drawn,
// so that the job can start printing while later pages are spooled.
struct TStreamPlan {
  // (document, page) of each page the job prints, both 0-based, in
  // document order: the spool file's page k is fPages[k].
  std::vector<std::pair<int32, int32>> fPages;
};

// True when `files` can be spooled page by page while they print: every one
// is a PDF that opens, and the page range selects at least one page and no
// more than print without asking (kManyPages). Otherwise (or when a file
// cannot be read) false: SpoolDocuments then says what there is to say.
bool PlanStreamedSpool(const std::vector<std::string>& files, const TJobChoices& choices, TStreamPlan* plan);

// Writes the pages of `plan` into the file `stream` reads (at `path`),
// drawing them in the order `order` gives (0-based page numbers of the
// spool file, each once: the order the job prints them in), and tells
// `stream` of each part as it is complete. The file's header gives the page
// count from the start. Pages drawn in document order give the same file as
// SpoolDocuments. False with a reason when a page cannot be drawn or
// written, or `interrupted` became true (polled between pages); the caller
// then tells the stream.
bool SpoolStreamed(const std::vector<std::string>& files, const TStreamPlan& plan, const std::vector<int32>& order,
                   const BMessage& settings, const TJobChoices& choices, const std::string& path,
                   TSpoolFileStream* stream, std::string* why, const std::atomic<bool>* interrupted = nullptr);

// The size in 300-dpi dots of the printable area of `settings`: the
// bitmap that SpoolBitmapPage takes.
void PrintableDots(const BMessage& settings, int32* width, int32* height);

// One page drawn over the printable area (B_RGB32 dots, rows top down, of
// the size PrintableDots gives) written as the next page of `writer`, the
// way PDF pages and images are spooled.
bool SpoolBitmapPage(TSpoolWriter& writer, const BMessage& settings, const std::vector<uint32>& dots, std::string* why);

// A spool file written page by page from pixels: for inputs that arrive as
// rasters (PWG and Apple raster from IPP clients, CUPS raster). Each page is
// the printable area of the settings at 300 dpi, B_RGB32 (0xAARRGGBB), rows
// top down; white strips are left out as for every bitmap page. The file is
// written beside `path` and moved into place by Finish(); a spool that is
// dropped unfinished leaves nothing.
class TRasterSpool {
 public:
  TRasterSpool();
  ~TRasterSpool();
  TRasterSpool(const TRasterSpool&) = delete;
  TRasterSpool& operator=(const TRasterSpool&) = delete;

  // Starts the file with the settings message (see BuildJobSettings); the
  // page range of `choices` picks the pages AddPage keeps.
  bool Open(const std::string& path, const BMessage& settings, const TJobChoices& choices, std::string* why);
  // The printable area in dots, and its top-left corner on the paper.
  int32 WidthDots() const;
  int32 HeightDots() const;
  int32 LeftDots() const;
  int32 TopDots() const;
  // Adds the next page (WidthDots() x HeightDots() pixels); a page outside
  // the page range is counted and skipped.
  bool AddPage(const std::vector<uint32>& dots, std::string* why);
  // True when the next page AddPage gets lies inside the page range.
  bool NextPageWanted() const;
  int32 PagesWritten() const;
  // Completes the file and moves it to `path`.
  bool Finish(std::string* why);

 private:
  struct TState;
  std::unique_ptr<TState> fState;
};

}  // namespace ferljet
