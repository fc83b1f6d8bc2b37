// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/document_input.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/image_input.h"
#include "app/postscript_input.h"
#include "imaging/model_rules.h"
#include "job/page_geometry.h"
#include "job/spool_file_stream.h"
#include "job/spool_writer.h"
#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/picture.h"
#include "platform/pixel_runs.h"
#include "platform/storage.h"
#include "platform/view.h"
#include "runtime/job_settings.h"
#include "runtime/message_text.h"
#include "runtime/page_units.h"

namespace ferljet {

namespace {

// Crops of bitmap strips fall on whole points (25 dots = 6 points), so that
// every strip lands on whole printer dots.
constexpr int32 kCropStep = 25;
constexpr size_t kMaxTextBytes = 64u << 20;

bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

enum class EInputKind { ePDF, ePostScript, eEPS, eImage, eText };

// One input, recognised by its content.
struct TInput {
  EInputKind kind = EInputKind::eText;
  EImageFormat image = EImageFormat::ePNG;
  std::string text;
};

bool startsWith(const std::string& s, const char* magic, size_t n, size_t at = 0) {
  return s.size() >= at + n && std::memcmp(s.data() + at, magic, n) == 0;
}

// Printer command streams: PCL and PCL XL, PJL, ESC/P and the like begin
// with an escape byte, a PJL line or the universal exit.
bool printerLanguage(const std::string& head) {
  return startsWith(head, "\x1B", 1) || startsWith(head, "@PJL", 4) || head.find("\x1B%-12345X") != std::string::npos ||
         head.find(") HP-PCL XL;") != std::string::npos;
}

bool validUTF8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    uint8 c = uint8(s[i]);
    if (c == 0) return false;
    size_t extra;
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    if (n - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((uint8(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

const char kNotADocument[] = "not a PDF, PostScript, PNG, JPEG or BMP file, nor UTF-8 text";

// Where the pages go: the page range, the geometry and the spool writer.
class TPageSink {
 public:
  TPageSink(TSpoolWriter& writer, const BMessage& settings, const TJobChoices& choices)
      : fWriter(writer), fChoices(choices) {
    settings.FindRect(settings_key::kPaperRect, &fPaper);
    settings.FindRect(settings_key::kPrintableRect, &fPrintable);
    int32 orientation = ePortrait;
    settings.FindInt32(settings_key::kOrientation, &orientation);
    fLandscape = orientation == eLandscape;
    settings.FindInt32(settings_key::kPaperSizeType, &fPaperType);
    fWidthDots = int32(std::floor(double(fPrintable.Width()) * kDotsPerPoint + 0.5));
    fHeightDots = int32(std::floor(double(fPrintable.Height()) * kDotsPerPoint + 0.5));
    // Rows (columns in landscape) of the first band above the printable area.
    float lead = fLandscape ? fPrintable.left : fPrintable.top;
    fLeadDots = int32(std::floor(double(lead) * kDotsPerPoint + 0.5));
  }

  // Counts the next page; false when it lies outside the page range.
  bool nextPageWanted() {
    bool wanted = wouldWantNextPage();
    ++fSourcePage;
    return wanted;
  }

  bool wouldWantNextPage() const {
    const int32 next = fSourcePage + 1;
    bool all = fChoices.firstPage == 0 && fChoices.lastPage == INT32_MAX;
    if (!all && (next < fChoices.firstPage || next > fChoices.lastPage)) return false;
    if (fChoices.pageRanges.empty()) return true;
    for (const auto& [from, to] : fChoices.pageRanges) {
      if (next >= from && next <= to) return true;
    }
    return false;
  }

  // How many of a document's next `pages` pages the page range selects.
  int32 wantedAmong(int32 pages) const {
    const bool all = fChoices.firstPage == 0 && fChoices.lastPage == INT32_MAX;
    const int64 first = all ? fSourcePage + 1 : std::max<int64>(fSourcePage + 1, fChoices.firstPage);
    const int64 last =
        all ? int64(fSourcePage) + pages : std::min<int64>(int64(fSourcePage) + pages, fChoices.lastPage);
    if (last < first) return 0;
    if (fChoices.pageRanges.empty()) return int32(last - first + 1);
    // The ranges are sorted; overlaps count once.
    int64 count = 0;
    int64 covered = first - 1;
    for (const auto& [from, to] : fChoices.pageRanges) {
      const int64 lo = std::max<int64>({int64(from), first, covered + 1});
      const int64 hi = std::min<int64>(int64(to), last);
      if (hi >= lo) {
        count += hi - lo + 1;
        covered = hi;
      }
    }
    return int32(count);
  }

  BRect paper() const { return fPaper; }
  // Ghostscript's name for the paper.
  const char* paperName() const { return fPaperType == eA4 ? "a4" : "letter"; }
  BRect printable() const { return fPrintable; }
  int32 widthDots() const { return fWidthDots; }
  int32 heightDots() const { return fHeightDots; }
  int32 pagesWritten() const { return fWriter.pageCount(); }
  // Pages of the documents so far, printed or not.
  int32 sourcePages() const { return fSourcePage; }

  // Draws the part (x, y, w, h) of the printable area at 300 dpi into `out`
  // (B_RGB32, `w` pixels a row, white already).
  using TStripRenderer = std::function<void(int32 x, int32 y, int32 w, int32 h, uint32* out)>;

  // A page of the printable area, drawn one band-sized strip at a time so
  // that the page never exists whole: the white strips are left out, the
  // others become one picture each.
  bool addStripPage(const TStripRenderer& render, std::string* why) {
    if (fWriter.beginPage() != B_OK) return fail(why, "cannot write the spool file");
    int32 along = fLandscape ? fWidthDots : fHeightDots;
    int32 across = fLandscape ? fHeightDots : fWidthDots;
    std::vector<uint32> strip;
    for (int32 start = -fLeadDots; start < along; start += kBandRows) {
      int32 s = start < 0 ? 0 : start;
      int32 e = start + kBandRows < along ? start + kBandRows : along;
      if (e <= s) continue;
      // The strip's own rows: dots [s, e) along the band axis, all across it.
      int32 x0 = fLandscape ? s : 0;
      int32 y0 = fLandscape ? 0 : s;
      int32 w = fLandscape ? e - s : across;
      int32 h = fLandscape ? across : e - s;
      strip.assign(size_t(w) * size_t(h), 0xFFFFFFFFu);
      render(x0, y0, w, h, strip.data());
      if (!addStrip(strip.data(), w, x0, y0, w, h, why)) return false;
    }
    if (fWriter.endPage() != B_OK) return fail(why, "cannot write the spool file");
    return true;
  }

  // A page of the printable area at 300 dpi (B_RGB32, rows top down).
  bool addBitmapPage(const std::vector<uint32>& dots, std::string* why) {
    return addStripPage(
        [&](int32 x, int32 y, int32 w, int32 h, uint32* out) {
          for (int32 r = 0; r < h; ++r) {
            std::memcpy(out + size_t(r) * size_t(w), &dots[size_t(y + r) * size_t(fWidthDots) + size_t(x)],
                        size_t(w) * 4);
          }
        },
        why);
  }

  // Draws the whole printable area (at 300 dpi, dot (0, 0) its top left).
  using TPageDrawer = std::function<void(cairo_t* cr)>;

  // A page drawn as one whole page of dots would be, though only one strip
  // of it exists at a time: each strip is drawn on a page-sized surface
  // clipped to the strip and to the page's two corner dots. The clip's
  // extent is then the whole page, and cairo samples scaled images exactly
  // as on the whole page (a surface or clip of the strip alone moves the
  // point its fixed-point image transform is exact at, so some dots of a
  // scaled image come out a shade different). The surface is reserved
  // address space: only the strip being drawn (and the corner dots) is ever
  // backed by memory. In landscape the band runs across the rows, so each
  // strip is cut into the band-wide pieces of it.
  bool addClippedPage(const TPageDrawer& draw, std::string* why) {
    const int32 w = fWidthDots, h = fHeightDots;
    if (w <= 0 || h <= 0) return fail(why, "the printable area is empty");
    const size_t stride = size_t(w) * 4;
    const size_t bytes = stride * size_t(h);
    void* reserved = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return fail(why, "not enough memory to draw the page");
    std::unique_ptr<void, std::function<void(void*)>> hold(reserved, [bytes](void* p) { ::munmap(p, bytes); });
    auto* base = static_cast<uint8*>(reserved);
    const size_t pageBytes = size_t(::sysconf(_SC_PAGESIZE));
    if (fWriter.beginPage() != B_OK) return fail(why, "cannot write the spool file");
    // Each pass draws the whole page once (clipped), so a pass takes a few
    // bands: fewer passes, a few megabytes more. (The passes' clips decide
    // how scaled images are sampled: the bands a pass takes are part of the
    // spool file's bytes.)
    constexpr int32 kBandsPerPass = 2;
    const int32 first = fLandscape ? 0 : -fLeadDots;
    for (int32 start = first; start < h; start += kBandRows * kBandsPerPass) {
      const int32 s = std::max(start, 0);
      const int32 e = std::min(start + kBandRows * kBandsPerPass, h);
      if (e <= s) continue;
      uint8* rows = base + size_t(s) * stride;
      std::memset(rows, 0xFF, size_t(e - s) * stride);
      cairo_surface_t* surface = cairo_image_surface_create_for_data(base, CAIRO_FORMAT_RGB24, w, h, int(stride));
      cairo_t* cr = cairo_create(surface);
      cairo_rectangle(cr, 0, s, w, e - s);
      cairo_rectangle(cr, 0, 0, 1, 1);
      cairo_rectangle(cr, w - 1, h - 1, 1, 1);
      cairo_clip(cr);
      draw(cr);
      const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
      if (!drawn) return fail(why, "cannot draw the page");
      const uint32* dots = reinterpret_cast<const uint32*>(rows);
      if (!fLandscape) {
        for (int32 band = start; band < e; band += kBandRows) {
          const int32 bs = std::max(band, s);
          const int32 be = std::min(band + kBandRows, e);
          if (be > bs && !addStrip(dots + size_t(bs - s) * size_t(w), w, 0, bs, w, be - bs, why)) return false;
        }
      } else {
        for (int32 band = s; band < e; band += kBandRows) {
          const int32 bs = band, be = std::min(band + kBandRows, e);
          for (int32 across = -fLeadDots; across < w; across += kBandRows) {
            const int32 cs = std::max(across, 0);
            const int32 ce = std::min(across + kBandRows, w);
            if (ce > cs && !addStrip(dots + size_t(bs - s) * size_t(w) + size_t(cs), w, cs, bs, ce - cs, be - bs, why))
              return false;
          }
        }
      }
      // The strip's memory goes back at once (whole memory pages around it;
      // the next strip is whitened before it is drawn).
      const size_t from = size_t(s) * stride / pageBytes * pageBytes;
      const size_t to = std::min(bytes, (size_t(e) * stride + pageBytes - 1) / pageBytes * pageBytes);
      ::madvise(base + from, to - from, MADV_DONTNEED);
    }
    if (fWriter.endPage() != B_OK) return fail(why, "cannot write the spool file");
    return true;
  }

  bool addPicturePage(const BPicture& picture, std::string* why) {
    BRect rect(0, 0, fPrintable.Width() - 1, fPrintable.Height() - 1);
    if (fWriter.beginPage() != B_OK || fWriter.addPicture(BPoint(0, 0), rect, picture) != B_OK ||
        fWriter.endPage() != B_OK) {
      return fail(why, "cannot write the spool file");
    }
    return true;
  }

 private:
  static bool white(uint32 p) { return (p & 0xFFFFFFu) == 0xFFFFFFu; }

  // The first and last dot of a row of `w` dots that are not white; false
  // when the whole row is white.
  static bool inkedSpan(const uint32* p, int32 w, int32* first, int32* last) {
    int32 f = 0;
    while (f < w && white(p[f])) ++f;
    if (f == w) return false;
    int32 l = w - 1;
    while (white(p[l])) --l;
    *first = f;
    *last = l;
    return true;
  }

  // A strip of `w` x `h` dots (rows `stride` dots apart) whose top left
  // dot is (sx, sy) of the page: only its inked part is kept (cut on whole
  // points), in the smallest colour space that holds it exactly: one bit a
  // dot when every dot is black or white, 8-bit gray when every dot is
  // gray, else 24-bit colour; run-length coded where that pays.
  bool addStrip(const uint32* dots, int32 stride, int32 sx, int32 sy, int32 w, int32 h, std::string* why) {
    int32 left = w, right = -1, top = h, bottom = -1;
    bool gray = true;
    bool bilevel = true;  // every dot black or white
    for (int32 y = 0; y < h; ++y) {
      const uint32* p = dots + size_t(y) * size_t(stride);
      int32 f = 0, l = 0;
      if (!inkedSpan(p, w, &f, &l)) continue;
      left = std::min(left, f);
      right = std::max(right, l);
      if (y < top) top = y;
      bottom = y;
      if (gray) {
        // Red and green against blue, every dot of the span (no early
        // exit, so that the loop runs in vector lanes).
        uint32 differs = 0;
        uint32 between = 0;  // nonzero when a dot is neither 0 nor 255
        for (int32 x = f; x <= l; ++x) {
          const uint32 v = p[x];
          differs |= ((v >> 16) ^ v) | ((v >> 8) ^ v);
          between |= ((v & 0xFFu) + 1) & 0xFEu;
        }
        gray = (differs & 0xFF) == 0;
        bilevel = bilevel && between == 0;
      }
    }
    if (right < 0) return true;
    // Cut on whole points from the strip's start on both axes (the page's
    // dot 0 across the band axis, the strip's first dot along it).
    auto cut = [](int32 first, int32 last, int32 limit, int32* from, int32* to) {
      *from = first / kCropStep * kCropStep;
      *to = std::min(limit, (last / kCropStep + 1) * kCropStep);
    };
    int32 cx0, cx1, cy0, cy1;
    cut(left, right, w, &cx0, &cx1);
    cut(top, bottom, h, &cy0, &cy1);
    const int32 cw = cx1 - cx0;
    const int32 ch = cy1 - cy0;
    // Black and white dots only (text, rules): one bit a dot.
    bilevel = bilevel && gray;
    const color_space space = bilevel ? B_GRAY1 : gray ? B_GRAY8 : B_RGB24;
    const int32 bytesPerPixel = gray ? 1 : 3;
    // The bytes of a row's dots; a B_GRAY1 row is coded byte by byte.
    const int32 rowBytes = bilevel ? (cw + 7) / 8 : cw * bytesPerPixel;
    const int32 bytesPerRow = (rowBytes + 3) / 4 * 4;
    std::vector<uint8> pixels(size_t(bytesPerRow) * size_t(ch), 0);
    for (int32 y = 0; y < ch; ++y) {
      const uint32* p = dots + size_t(cy0 + y) * size_t(stride) + size_t(cx0);
      uint8* o = &pixels[size_t(y) * size_t(bytesPerRow)];
      if (bilevel) {
        // Most significant bit first, a set bit black.
        for (int32 x = 0; x < cw; ++x) {
          if ((p[x] & 0xFFu) == 0) o[x / 8] = uint8(o[x / 8] | (0x80u >> (x % 8)));
        }
      } else if (gray) {
        for (int32 x = 0; x < cw; ++x) o[x] = uint8(p[x]);
      } else {
        for (int32 x = 0; x < cw; ++x, o += 3) {
          o[0] = uint8(p[x]);
          o[1] = uint8(p[x] >> 8);
          o[2] = uint8(p[x] >> 16);
        }
      }
    }
    // Rows with runs of equal dots (text, line art, flat colour) are stored
    // run-length coded when that saves at least a quarter; a row that
    // repeats the one above (an image enlarged by repeating its dots) takes
    // one byte.
    std::vector<uint8> runs;
    // Room for the coded form of the worst rows, so that it never moves
    // while it grows (room not written to costs no memory).
    runs.reserve(pixels.size() + pixels.size() / 8 + size_t(ch) * 4 + 64);
    EncodePixelRuns(pixels.data(), bilevel ? rowBytes : cw, ch, bytesPerRow, bytesPerPixel, &runs, true);
    const bool coded = runs.size() <= pixels.size() / 4 * 3;
    // Only one form goes into the file: the other's memory goes back first.
    if (coded) std::vector<uint8>().swap(pixels);
    else std::vector<uint8>().swap(runs);
    float wp = float(double(cw) / kDotsPerPoint);
    float hp = float(double(ch) / kDotsPerPoint);
    BRect shown(0, 0, wp - 1, hp - 1);
    const int32 x0 = sx + cx0;
    const int32 y0 = sy + cy0;
    BPoint where(float(double(x0) / kDotsPerPoint), float(double(y0) / kDotsPerPoint));
    // The picture a recorder would make of this one DrawPixels (the view's
    // state, then the pixels), written without a copy of the pixels.
    const std::vector<uint8>& data = coded ? runs : pixels;
    if (fWriter.addPixelsPicture(where, shown, recorderState(), BRect(0, 0, float(cw - 1), float(ch - 1)), shown, cw,
                                 ch, bytesPerRow,
                                 coded ? color_space(uint32(space) | kPixelRunsSpace | kPixelRowRepeatsSpace) : space,
                                 data.data(), data.size()) != B_OK)
      return fail(why, "cannot write the spool file");
    return true;
  }

  // The ops a fresh recorder writes at BeginPicture (the view's state),
  // which every strip's picture starts with.
  const std::vector<uint8>& recorderState() {
    if (fRecorderState.empty()) {
      BPicture state;
      BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
      recorder.BeginPicture(&state);
      recorder.EndPicture();
      fRecorderState = state.OpData();
    }
    return fRecorderState;
  }

  TSpoolWriter& fWriter;
  const TJobChoices& fChoices;
  std::vector<uint8> fRecorderState;
  BRect fPaper;
  BRect fPrintable;
  bool fLandscape = false;
  int32 fWidthDots = 0;
  int32 fHeightDots = 0;
  int32 fLeadDots = 0;
  int32 fSourcePage = 0;
  int32 fPaperType = eUSLetter;
};

// One orientation rule: a document page wider than tall on a portrait
// sheet is turned a quarter clockwise (its top along the sheet's right
// edge), exactly as a landscape job prints its pages; a landscape job takes
// every page upright. Images and text are laid upright on the job's page.
bool turnsOntoSheet(double pageWidth, double pageHeight, BRect paper) {
  return pageWidth > pageHeight && paper.Height() > paper.Width();
}

// Pages are drawn at the printer's resolution as the printer prints them:
// text and line art with whole dots, so that their edges stay black ink
// (grey edges would print with colour ink); images keep their tones.
void drawForPrint(cairo_t* cr) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

bool interruptedNow(const std::atomic<bool>* interrupted, std::string* why) {
  if (interrupted && interrupted->load()) {
    *why = "interrupted";
    return true;
  }
  return false;
}

// What one spooling run shares across its documents.
struct TSpoolRun {
  const std::atomic<bool>* interrupted = nullptr;
  const TManyPagesConsent* consent = nullptr;
  bool toldShrunk = false;
  TUIStr::UILanguage language = TUIStr::eEnglish;  // of the notes
};

// A document of more than kManyPages pages prints only with consent.
bool allowPages(const std::string& file, int32 pages, bool atLeast, const TSpoolRun& run, std::string* why) {
  if (pages <= kManyPages) return true;
  const std::string count =
      atLeast ? "more than " + std::to_string(kManyPages) + " pages" : std::to_string(pages) + " pages";
  if (run.consent != nullptr && *run.consent && (*run.consent)(file + " would print " + count + ". Print them all?")) {
    return true;
  }
  return fail(why, file + ": would print " + count +
                       (atLeast ? "" : " (more than " + std::to_string(kManyPages) + ")") +
                       "; give --no-page-limit to print them all");
}

// --- PDF ---

PopplerDocument* openPDF(const std::string& path, const std::string& name, std::string* why) {
  GError* error = nullptr;
  std::error_code noError;
  std::string absolute = std::filesystem::absolute(path, noError).string();
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "bad file name";
    if (error) g_error_free(error);
    fail(why, name + ": " + text);
    return nullptr;
  }
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &error);
  g_free(uri);
  if (!doc) {
    std::string text = error ? error->message : "cannot read the PDF";
    if (error) g_error_free(error);
    fail(why, name + ": " + text);
  }
  return doc;
}

using TPDFHold = std::unique_ptr<PopplerDocument, void (*)(PopplerDocument*)>;
void releasePDF(PopplerDocument* d) { g_object_unref(d); }

// Page i (0-based) of a PDF as the next page of the spool file; `name` is
// the document as the user gave it.
bool spoolPDFPage(PopplerDocument* doc, const std::string& name, int i, TPageSink& sink, TSpoolRun& run,
                  std::string* why) {
  BRect paper = sink.paper();
  BRect printable = sink.printable();
  PopplerPage* page = poppler_document_get_page(doc, i);
  if (!page) return fail(why, name + ": page " + std::to_string(i + 1) + " cannot be read");
  std::unique_ptr<PopplerPage, void (*)(PopplerPage*)> holdPage(page, [](PopplerPage* p) { g_object_unref(p); });
  double pw = 0, ph = 0;
  poppler_page_get_size(page, &pw, &ph);
  // The PDF page fills the paper (aspect kept, centred), turned onto the
  // sheet by the orientation rule; the strips are parts of the printable
  // part of the paper, each drawn on its own. A page larger than the paper
  // is fitted to the printable part instead, so that none of it is cut
  // off.
  double paperW = paper.Width(), paperH = paper.Height();
  bool turn = pw > 0 && ph > 0 && turnsOntoSheet(pw, ph, paper);
  double shownW = turn ? ph : pw, shownH = turn ? pw : ph;
  double fit = 1.0;
  double originX = 0, originY = 0;
  const bool larger = shownW > paperW + 0.5 || shownH > paperH + 0.5;
  if (pw > 0 && ph > 0 && larger) {
    const double printW = printable.Width(), printH = printable.Height();
    fit = std::min(printW / shownW, printH / shownH);
    originX = (printW - shownW * fit) / 2;
    originY = (printH - shownH * fit) / 2;
    if (!run.toldShrunk) {
      run.toldShrunk = true;
      std::fprintf(stderr, "ferljet: %s\n", MessageText(run.language, eMsgPagesShrunk).c_str());
    }
  } else {
    if (pw > 0 && ph > 0) fit = std::min(paperW / shownW, paperH / shownH);
    originX = -printable.left + (paperW - shownW * fit) / 2;
    originY = -printable.top + (paperH - shownH * fit) / 2;
  }
  auto draw = [&](cairo_t* cr) {
    drawForPrint(cr);
    cairo_scale(cr, kDotsPerPoint, kDotsPerPoint);
    cairo_translate(cr, originX, originY);
    cairo_scale(cr, fit, fit);
    if (turn) {  // a quarter clockwise: (x, y) -> (ph - y, x)
      cairo_translate(cr, ph, 0);
      cairo_rotate(cr, M_PI / 2);
    }
    poppler_page_render_for_printing(page, cr);
  };
  // Pages with images are drawn on a page-sized, clipped surface, so that
  // scaled images are sampled as on the whole page (see addClippedPage);
  // all others on strip-sized surfaces, which costs less drawing.
  GList* images = poppler_page_get_image_mapping(page);
  const bool hasImages = images != nullptr;
  poppler_page_free_image_mapping(images);
  if (hasImages) return sink.addClippedPage(draw, why);
  auto render = [&](int32 x, int32 y, int32 sw, int32 sh, uint32* out) {
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out), CAIRO_FORMAT_RGB24, sw, sh, sw * 4);
    // The part's place on the page is the surface's device offset, so
    // that every drawing uses the same transformation as on a whole page.
    cairo_surface_set_device_offset(surface, -x, -y);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
  };
  return sink.addStripPage(render, why);
}

// The pages of a PDF the page range selects.
bool spoolPDFPages(PopplerDocument* doc, const std::string& name, TPageSink& sink, TSpoolRun& run, std::string* why) {
  const int pages = poppler_document_get_n_pages(doc);
  for (int i = 0; i < pages; ++i) {
    if (interruptedNow(run.interrupted, why)) return false;
    if (!sink.nextPageWanted()) continue;
    if (!spoolPDFPage(doc, name, i, sink, run, why)) return false;
  }
  return true;
}

bool spoolPDF(const std::string& file, TPageSink& sink, TSpoolRun& run, std::string* why) {
  PopplerDocument* doc = openPDF(file, file, why);
  if (!doc) return false;
  TPDFHold hold(doc, releasePDF);
  if (!allowPages(file, sink.wantedAmong(poppler_document_get_n_pages(doc)), false, run, why)) return false;
  return spoolPDFPages(doc, file, sink, run, why);
}

// --- PostScript and EPS, through Ghostscript's PDF ---

bool spoolPostScript(const std::string& file, bool eps, TPageSink& sink, TSpoolRun& run, const TJobChoices& choices,
                     int32 sourcePagesBefore, std::string* why) {
  TPrivateTempDir temp;
  if (temp.path().empty()) return fail(why, file + ": cannot make a temporary folder for Ghostscript");
  const std::string pdf = temp.path() + "/converted.pdf";
  // Only as many pages as could be printed without asking, at first.
  const bool range = !(choices.firstPage == 0 && choices.lastPage == INT32_MAX);
  int64 upTo = range ? int64(choices.lastPage) - sourcePagesBefore : INT32_MAX;
  int64 capped = (range ? std::max<int64>(0, int64(choices.firstPage) - 1 - sourcePagesBefore) : 0) + kManyPages + 1;
  int64 lastPage = std::min(upTo, capped);
  // The range ends before this document: nothing of it, or after it, prints.
  if (upTo < 1) return true;
  std::string reason;
  if (!ConvertPostScriptToPDF(file, eps, sink.paperName(), pdf, int32(std::min<int64>(lastPage, INT32_MAX)), &reason,
                              run.interrupted)) {
    return fail(why, reason == "interrupted" ? reason : file + ": " + reason);
  }
  PopplerDocument* doc = openPDF(pdf, file, why);
  if (!doc) return false;
  TPDFHold hold(doc, releasePDF);
  bool asked = false;
  if (lastPage < upTo && poppler_document_get_n_pages(doc) == lastPage) {
    // Cut short: there may be more pages than print without asking.
    if (sink.wantedAmong(int32(lastPage)) > kManyPages) {
      if (!allowPages(file, kManyPages + 1, true, run, why)) return false;
      asked = true;
    }
    hold.reset();
    std::filesystem::remove(pdf);
    if (!ConvertPostScriptToPDF(file, eps, sink.paperName(), pdf, upTo >= INT32_MAX ? 0 : int32(upTo), &reason,
                                run.interrupted)) {
      return fail(why, reason == "interrupted" ? reason : file + ": " + reason);
    }
    doc = openPDF(pdf, file, why);
    if (!doc) return false;
    hold.reset(doc);
  }
  if (!asked && !allowPages(file, sink.wantedAmong(poppler_document_get_n_pages(doc)), false, run, why)) return false;
  return spoolPDFPages(doc, file, sink, run, why);
}

// --- images ---

bool spoolImage(const std::string& file, EImageFormat format, TPageSink& sink, std::string* why) {
  if (!sink.nextPageWanted()) return true;
  const int32 w = sink.widthDots();
  const int32 h = sink.heightDots();
  TFittedImage image;
  if (!LoadFittedImage(file, format, w, h, &image, why)) return false;
  std::vector<uint32> dots(size_t(w) * size_t(h), 0xFFFFFFFFu);
  const int32 ox = (w - image.width) / 2;
  const int32 oy = (h - image.height) / 2;
  for (int32 y = 0; y < image.height; ++y) {
    std::memcpy(&dots[size_t(oy + y) * size_t(w) + size_t(ox)], &image.dots[size_t(y) * size_t(image.width)],
                size_t(image.width) * 4);
  }
  std::vector<uint32>().swap(image.dots);
  return sink.addBitmapPage(dots, why);
}

// --- text ---

// One line's text with tabs expanded and control characters dropped.
std::string cleanLine(const std::string& line) {
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = uint8(line[i]);
    if (c == '\t') {
      do {
        out += ' ';
        ++column;
      } while (column % 8 != 0);
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    out += char(c);
    if ((c & 0xC0) != 0x80) ++column;
  }
  return out;
}

// Splits at whole characters after `columns` characters.
std::vector<std::string> wrap(const std::string& line, size_t columns) {
  std::vector<std::string> parts;
  std::string current;
  size_t count = 0;
  for (size_t i = 0; i < line.size();) {
    size_t n = 1;
    uint8 c = uint8(line[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    if (count == columns) {
      parts.push_back(current);
      current.clear();
      count = 0;
    }
    current.append(line, i, n);
    ++count;
    i += n;
  }
  parts.push_back(current);
  return parts;
}

bool spoolText(const std::string& file, const std::string& text, TPageSink& sink, TSpoolRun& run, std::string* why) {
  constexpr float kFontSize = 10;
  constexpr float kLineHeight = 12;
  BFont font(*be_fixed_font);
  font.SetSize(kFontSize);
  font_height fh;
  font.GetHeight(&fh);
  float charWidth = font.StringWidth("M");
  if (!(charWidth > 0)) charWidth = kFontSize * 0.6f;
  BRect printable = sink.printable();
  size_t columns = size_t(std::max(1.0f, std::floor(printable.Width() / charWidth)));
  int32 linesPerPage = int32(std::max(1.0f, std::floor((printable.Height() - fh.descent) / kLineHeight)));

  // Pages of lines; a form feed starts a new page.
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  auto endLine = [&](bool pageBreak) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const std::string& part : wrap(cleanLine(line), columns)) {
      if (int32(pages.back().size()) == linesPerPage) pages.emplace_back();
      pages.back().push_back(part);
    }
    line.clear();
    if (pageBreak) pages.emplace_back();
  };
  for (char c : text) {
    if (c == '\n') {
      endLine(false);
    } else if (c == '\f') {
      endLine(true);
    } else {
      line += c;
    }
  }
  if (!line.empty()) endLine(false);
  while (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  if (text.empty()) return true;
  if (!allowPages(file, sink.wantedAmong(int32(std::min<size_t>(pages.size(), INT32_MAX))), false, run, why)) {
    return false;
  }

  for (const auto& lines : pages) {
    if (interruptedNow(run.interrupted, why)) return false;
    if (!sink.nextPageWanted()) continue;
    BPicture picture;
    BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
    recorder.BeginPicture(&picture);
    recorder.SetHighColor(0, 0, 0, 255);
    recorder.SetLowColor(255, 255, 255, 255);
    recorder.SetDrawingMode(B_OP_OVER);
    recorder.SetFont(&font, B_FONT_ALL);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      recorder.DrawString(lines[i].c_str(), BPoint(0, fh.ascent + kLineHeight * float(i)));
    }
    recorder.EndPicture();
    if (!sink.addPicturePage(picture, why)) return false;
  }
  return true;
}

bool readHead(const std::string& file, std::string* head, std::string* why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(why, file + ": cannot open the file");
  char buffer[1024] = {};
  in.read(buffer, sizeof buffer);
  head->assign(buffer, size_t(in.gcount()));
  return true;
}

bool readText(const std::string& file, std::string* text, std::string* why) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return fail(why, file + ": cannot open the file");
  std::streamoff size = in.tellg();
  if (size < 0 || size_t(size) > kMaxTextBytes) return fail(why, file + ": the text file is too large");
  in.seekg(0);
  text->resize(size_t(size));
  in.read(text->data(), size);
  if (in.gcount() != size) return fail(why, file + ": cannot read the file");
  return true;
}

// What the file holds, by its content alone (its name says nothing).
bool identifyInput(const std::string& file, TInput* input, std::string* why) {
  std::string head;
  if (!readHead(file, &head, why)) return false;
  if (startsWith(head, "%PDF-", 5)) {
    input->kind = EInputKind::ePDF;
    return true;
  }
  // PostScript, perhaps after the end-of-job byte some programs put first;
  // EPS also in its DOS binary wrapper.
  const size_t ps = startsWith(head, "\x04", 1) ? 1 : 0;
  if (startsWith(head, "%!", 2, ps)) {
    const std::string firstLine = head.substr(ps, head.find_first_of("\r\n", ps) - ps);
    input->kind = firstLine.find(" EPSF-") != std::string::npos ? EInputKind::eEPS : EInputKind::ePostScript;
    return true;
  }
  if (startsWith(head, "\xC5\xD0\xD3\xC6", 4)) {
    input->kind = EInputKind::eEPS;
    return true;
  }
  if (SniffImageFormat(head, &input->image)) {
    input->kind = EInputKind::eImage;
    return true;
  }
  if (printerLanguage(head)) {
    return fail(why, file + ": printer commands (PCL, PJL or another printer language), not a document; "
                            "they are not printed as text");
  }
  input->kind = EInputKind::eText;
  if (!readText(file, &input->text, why)) return false;
  if (!validUTF8(input->text)) return fail(why, file + ": " + kNotADocument);
  if (input->text.find('\x1B') != std::string::npos) {
    return fail(why, file + ": holds printer commands (escape sequences); it is not printed as text");
  }
  return true;
}

}  // namespace

bool ParsePageRange(const std::string& text, int* first, int* last) {
  int a = 0, b = 0;
  char dash = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &dash, &b, &extra) == 3 && dash == '-' && a >= 1 && b >= a) {
    *first = a;
    *last = b;
    return true;
  }
  if (std::sscanf(text.c_str(), "%d%c", &a, &extra) == 1 && a >= 1) {
    *first = *last = a;
    return true;
  }
  return false;
}

namespace {

const struct {
  EPaperChoice paper;
  const char* word;
} kPaperWords[] = {{EPaperChoice::eLetter, "letter"}, {EPaperChoice::eA4, "a4"}};
const struct {
  EPrintQuality quality;
  const char* word;
} kQualityWords[] = {{eBetterQuality, "better"}, {eFasterQuality, "faster"}, {eFaxGrayScaleQuality, "gray"}};
const struct {
  EDuplexChoice duplex;
  const char* word;
} kDuplexWords[] = {{EDuplexChoice::eOff, "off"}, {EDuplexChoice::eAuto, "auto"}, {EDuplexChoice::eManual, "manual"}};

}  // namespace

bool ParsePaperWord(const std::string& word, EPaperChoice* paper) {
  for (const auto& w : kPaperWords) {
    if (word == w.word) {
      *paper = w.paper;
      return true;
    }
  }
  return false;
}

bool ParseQualityWord(const std::string& word, EPrintQuality* quality) {
  for (const auto& w : kQualityWords) {
    if (word == w.word) {
      *quality = w.quality;
      return true;
    }
  }
  return false;
}

bool ParseDuplexWord(const std::string& word, EDuplexChoice* duplex) {
  for (const auto& w : kDuplexWords) {
    if (word == w.word) {
      *duplex = w.duplex;
      return true;
    }
  }
  return false;
}

const char* PaperWord(EPaperChoice paper) {
  for (const auto& w : kPaperWords) {
    if (w.paper == paper) return w.word;
  }
  return "";
}

const char* QualityWord(EPrintQuality quality) {
  for (const auto& w : kQualityWords) {
    if (w.quality == quality) return w.word;
  }
  return "";
}

const char* DuplexWord(EDuplexChoice duplex) {
  for (const auto& w : kDuplexWords) {
    if (w.duplex == duplex) return w.word;
  }
  return "";
}

bool BuildJobSettings(const TJobChoices& choices, const TPrinterInfo& printer, BMessage* settings, std::string* why) {
  const char* model = printer.model.c_str();
  if (!encapsulatorFamily(model)) return fail(why, "the printer's model \"" + printer.model + "\" is not supported");
  int32 paper = printer.defaultPaper == eA4 ? eA4 : eUSLetter;
  if (choices.paper == EPaperChoice::eA4) paper = eA4;
  else if (choices.paper == EPaperChoice::eLetter) paper = eUSLetter;
  else if (choices.paper != EPaperChoice::ePrinterDefault)
    return fail(why, "unknown paper size " + std::to_string(int(choices.paper)) + " (letter or a4)");

  if (choices.safeMargins && !hasSafeMarginsCheckBox(model)) {
    return fail(why, "--safe-margins: the " + printer.model + " has no two-sided safe margins");
  }
  const int32 quality = choices.quality;
  if (QualityWord(choices.quality)[0] == '\0')
    return fail(why, "unknown quality " + std::to_string(quality) + " (better, faster or gray)");
  if (choices.copies < 1) return fail(why, "--copies must be at least 1");

  int32 useAutoDuplexer = autoDuplexerDefault(model);
  int32 duplexEngaged = 0;
  if (choices.duplex == EDuplexChoice::eAuto) {
    if (!hasTwoSidedTab(model) && useAutoDuplexer == 0) {
      return fail(why, "--duplex auto: the " + printer.model + " has no two-sided printing module");
    }
    duplexEngaged = 1;
    useAutoDuplexer = 1;
  } else if (choices.duplex == EDuplexChoice::eManual) {
    if (!hasTwoSidedTab(model) && useAutoDuplexer != 0) {
      return fail(why, "--duplex manual is not offered for the " + printer.model);
    }
    duplexEngaged = 1;
    useAutoDuplexer = 0;
  } else if (choices.duplex != EDuplexChoice::eOff) {
    return fail(why, "unknown two-sided mode " + std::to_string(int(choices.duplex)) + " (auto or manual)");
  }

  // As the page setup dialog writes it...
  TPageGeometry g = pageSetupGeometry(paper, choices.landscape, choices.safeMargins, model);
  BMessage m(FourCC("okok"));
  m.SetInt32(settings_key::kOrientation, choices.landscape ? eLandscape : ePortrait);
  m.SetInt32(settings_key::kPaperSizeType, paper);
  m.SetRect(settings_key::kPaperRect, g.fPaperRect);
  m.SetRect(settings_key::kPrintableRect, g.fPrintableRect);
  m.SetInt32(settings_key::kXRes, kDotsPerInch);
  m.SetInt32(settings_key::kYRes, kDotsPerInch);
  m.SetInt32(settings_key::kSafeMargins, choices.safeMargins ? 1 : 0);
  // ... then the print dialog.
  m.SetInt32(settings_key::kFirstPage, choices.firstPage);
  m.SetInt32(settings_key::kLastPage, choices.lastPage);
  m.SetInt32(settings_key::kCopies, choices.copies);
  m.SetInt32(settings_key::kReverseOrder, choices.reverse ? 1 : 0);
  m.SetInt32(settings_key::kQuality, quality);
  m.SetInt32(settings_key::kDuplexEngaged, duplexEngaged);
  m.SetInt32(settings_key::kUseAutoDuplexer, useAutoDuplexer);
  *settings = m;
  return true;
}

bool SpoolDocuments(const std::vector<std::string>& files, const BMessage& settings, const TJobChoices& choices,
                    const std::string& path, std::string* why, int32* pagesWritten,
                    const std::atomic<bool>* interrupted, const TManyPagesConsent& consent) {
  *pagesWritten = 0;
  if (files.empty()) return fail(why, "no documents to print");
  // Find every input's kind first, so that a bad file stops before any work.
  std::vector<TInput> inputs(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!identifyInput(files[i], &inputs[i], why)) return false;
  }

  std::string partial = path + ".part";
  bool ok = false;
  {
    BFile file(partial.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    if (file.InitCheck() != B_OK) return fail(why, "cannot create " + partial);
    TSpoolWriter writer(&file);
    if (writer.writeSettings(settings) != B_OK) {
      why->assign("cannot write " + partial);
    } else {
      TPageSink sink(writer, settings, choices);
      TSpoolRun run;
      run.interrupted = interrupted;
      run.consent = &consent;
      run.language = choices.language == int32(TUIStr::eGerman) ? TUIStr::eGerman : TUIStr::eEnglish;
      ok = true;
      for (size_t i = 0; ok && i < files.size(); ++i) {
        switch (inputs[i].kind) {
          case EInputKind::ePDF: ok = spoolPDF(files[i], sink, run, why); break;
          case EInputKind::ePostScript:
          case EInputKind::eEPS:
            ok = spoolPostScript(files[i], inputs[i].kind == EInputKind::eEPS, sink, run, choices, sink.sourcePages(),
                                 why);
            break;
          case EInputKind::eImage: ok = spoolImage(files[i], inputs[i].image, sink, why); break;
          case EInputKind::eText: ok = spoolText(files[i], inputs[i].text, sink, run, why); break;
        }
        std::string().swap(inputs[i].text);
        if (ok && interruptedNow(interrupted, why)) ok = false;
      }
      if (ok && writer.pageCount() == 0) {
        ok = fail(why, choices.firstPage > 0 ? "the page range selects no page" : "the documents have no pages");
      }
      if (ok && writer.finish() != B_OK) ok = fail(why, "cannot write " + partial);
      *pagesWritten = writer.pageCount();
    }
  }
  if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
    if (ok) why->assign("cannot move the spool file to " + path);
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

bool PlanStreamedSpool(const std::vector<std::string>& files, const TJobChoices& choices, TStreamPlan* plan) {
  plan->fPages.clear();
  if (files.empty()) return false;
  TSpoolWriter unused(nullptr);  // only the page range is asked for
  BMessage none;
  TPageSink sink(unused, none, choices);
  for (size_t f = 0; f < files.size(); ++f) {
    TInput input;
    std::string why;
    if (!identifyInput(files[f], &input, &why) || input.kind != EInputKind::ePDF) return false;
    PopplerDocument* doc = openPDF(files[f], files[f], &why);
    if (!doc) return false;
    const int pages = poppler_document_get_n_pages(doc);
    g_object_unref(doc);
    for (int i = 0; i < pages; ++i) {
      if (sink.nextPageWanted()) plan->fPages.emplace_back(int32(f), int32(i));
      if (plan->fPages.size() > size_t(kManyPages)) return false;
    }
  }
  return !plan->fPages.empty();
}

bool SpoolStreamed(const std::vector<std::string>& files, const TStreamPlan& plan, const std::vector<int32>& order,
                   const BMessage& settings, const TJobChoices& choices, const std::string& path,
                   TSpoolFileStream* stream, std::string* why, const std::atomic<bool>* interrupted) {
  if (order.size() != plan.fPages.size()) return fail(why, "the pages to spool do not match the job's pages");
  BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
  if (file.InitCheck() != B_OK) return fail(why, "cannot open " + path);
  TSpoolWriter writer(&file);
  writer.streamTo(stream, order);
  if (writer.writeSettings(settings) != B_OK) return fail(why, "cannot write " + path);
  TPageSink sink(writer, settings, choices);
  TSpoolRun run;
  run.interrupted = interrupted;
  run.language = choices.language == int32(TUIStr::eGerman) ? TUIStr::eGerman : TUIStr::eEnglish;
  // One document open at a time: the one of the page being drawn.
  int32 openFile = -1;
  TPDFHold doc(nullptr, releasePDF);
  for (int32 k : order) {
    if (interruptedNow(interrupted, why)) return false;
    if (k < 0 || size_t(k) >= plan.fPages.size()) return fail(why, "the pages to spool do not match the job's pages");
    const auto [f, page] = plan.fPages[size_t(k)];
    if (f != openFile) {
      doc.reset();
      doc.reset(openPDF(files[size_t(f)], files[size_t(f)], why));
      if (!doc) return false;
      openFile = f;
    }
    if (!spoolPDFPage(doc.get(), files[size_t(f)], page, sink, run, why)) return false;
  }
  if (writer.finish() != B_OK) return fail(why, "cannot write " + path);
  return true;
}

void PrintableDots(const BMessage& settings, int32* width, int32* height) {
  TJobChoices all;
  TSpoolWriter unused(nullptr);  // only the geometry is asked for
  TPageSink sink(unused, settings, all);
  *width = sink.widthDots();
  *height = sink.heightDots();
}

bool SpoolBitmapPage(TSpoolWriter& writer, const BMessage& settings, const std::vector<uint32>& dots,
                     std::string* why) {
  TJobChoices all;
  TPageSink sink(writer, settings, all);
  int32 w = sink.widthDots();
  int32 h = sink.heightDots();
  if (w <= 0 || h <= 0 || dots.size() != size_t(w) * size_t(h))
    return fail(why, "the page bitmap does not fit the printable area");
  return sink.addBitmapPage(dots, why);
}

struct TRasterSpool::TState {
  std::string path;
  std::string partial;
  BMessage settings;
  TJobChoices choices;
  std::unique_ptr<BFile> file;
  std::unique_ptr<TSpoolWriter> writer;
  std::unique_ptr<TPageSink> sink;
  bool finished = false;
};

TRasterSpool::TRasterSpool() : fState(std::make_unique<TState>()) {}

TRasterSpool::~TRasterSpool() {
  if (!fState->finished && !fState->partial.empty()) {
    fState->sink.reset();
    fState->writer.reset();
    fState->file.reset();
    ::unlink(fState->partial.c_str());
  }
}

bool TRasterSpool::Open(const std::string& path, const BMessage& settings, const TJobChoices& choices,
                        std::string* why) {
  TState& s = *fState;
  s.path = path;
  s.partial = path + ".part";
  s.settings = settings;
  s.choices = choices;
  s.file = std::make_unique<BFile>(s.partial.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
  if (s.file->InitCheck() != B_OK) {
    s.partial.clear();
    return fail(why, "cannot create " + path + ".part");
  }
  s.writer = std::make_unique<TSpoolWriter>(s.file.get());
  if (s.writer->writeSettings(s.settings) != B_OK) return fail(why, "cannot write " + s.partial);
  s.sink = std::make_unique<TPageSink>(*s.writer, s.settings, s.choices);
  return true;
}

int32 TRasterSpool::WidthDots() const { return fState->sink ? fState->sink->widthDots() : 0; }
int32 TRasterSpool::HeightDots() const { return fState->sink ? fState->sink->heightDots() : 0; }
int32 TRasterSpool::LeftDots() const {
  return fState->sink ? int32(std::floor(double(fState->sink->printable().left) * kDotsPerPoint + 0.5)) : 0;
}
int32 TRasterSpool::TopDots() const {
  return fState->sink ? int32(std::floor(double(fState->sink->printable().top) * kDotsPerPoint + 0.5)) : 0;
}
bool TRasterSpool::NextPageWanted() const { return fState->sink && fState->sink->wouldWantNextPage(); }
int32 TRasterSpool::PagesWritten() const { return fState->writer ? fState->writer->pageCount() : 0; }

bool TRasterSpool::AddPage(const std::vector<uint32>& dots, std::string* why) {
  TState& s = *fState;
  if (!s.sink || s.finished) return fail(why, "the spool file is not open");
  if (dots.size() != size_t(WidthDots()) * size_t(HeightDots())) return fail(why, "a raster page of the wrong size");
  if (!s.sink->nextPageWanted()) return true;
  return s.sink->addBitmapPage(dots, why);
}

bool TRasterSpool::Finish(std::string* why) {
  TState& s = *fState;
  if (!s.writer || s.finished) return fail(why, "the spool file is not open");
  if (s.writer->pageCount() == 0) {
    return fail(why, s.choices.firstPage > 0 ? "the page range selects no page" : "the document has no pages");
  }
  if (s.writer->finish() != B_OK) return fail(why, "cannot write " + s.partial);
  s.sink.reset();
  s.writer.reset();
  s.file.reset();
  if (std::rename(s.partial.c_str(), s.path.c_str()) != 0) return fail(why, "cannot move the spool file to " + s.path);
  s.finished = true;
  return true;
}

}  // namespace ferljet
