#include "app/document_input.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "imaging/model_rules.h"
#include "job/page_geometry.h"
#include "job/spool_writer.h"
#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "platform/view.h"
#include "runtime/job_settings.h"

namespace ferljet {

namespace {

constexpr double kDotsPerPoint = 300.0 / 72.0;
constexpr int32 kBandRows = 300;
// Crops of bitmap strips fall on whole points (25 dots = 6 points), so that
// every strip lands on whole printer dots.
constexpr int32 kCropStep = 25;
constexpr size_t kMaxTextBytes = 64u << 20;

bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

enum class EInputKind { ePDF, eImage, eText, eUnknown };

EInputKind inputKind(const std::string& head) {
  auto starts = [&head](const char* magic, size_t n) { return head.size() >= n && std::memcmp(head.data(), magic, n) == 0; };
  if (starts("%PDF-", 5)) return EInputKind::ePDF;
  if (starts("\x89PNG\r\n\x1a\n", 8) || starts("\xFF\xD8\xFF", 3) || starts("BM", 2)) return EInputKind::eImage;
  return EInputKind::eText;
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

// Where the pages go: the page range, the geometry and the spool writer.
class TPageSink {
 public:
  TPageSink(TSpoolWriter& writer, const BMessage& settings, const TJobChoices& choices)
      : fWriter(writer), fChoices(choices) {
    settings.FindRect("paper_rect", &fPaper);
    settings.FindRect("printable_rect", &fPrintable);
    int32 orientation = ePortrait;
    settings.FindInt32("orientation", &orientation);
    fLandscape = orientation == eLandscape;
    fWidthDots = int32(std::floor(double(fPrintable.Width()) * kDotsPerPoint + 0.5));
    fHeightDots = int32(std::floor(double(fPrintable.Height()) * kDotsPerPoint + 0.5));
    // Rows (columns in landscape) of the first band above the printable area.
    float lead = fLandscape ? fPrintable.left : fPrintable.top;
    fLeadDots = int32(std::floor(double(lead) * kDotsPerPoint + 0.5));
  }

  // Counts the next page; false when it lies outside the page range.
  bool nextPageWanted() {
    ++fSourcePage;
    bool all = fChoices.firstPage == 0 && fChoices.lastPage == INT32_MAX;
    if (!all && (fSourcePage < fChoices.firstPage || fSourcePage > fChoices.lastPage)) return false;
    if (fChoices.pageRanges.empty()) return true;
    for (const auto& [from, to] : fChoices.pageRanges) {
      if (fSourcePage >= from && fSourcePage <= to) return true;
    }
    return false;
  }

  BRect paper() const { return fPaper; }
  BRect printable() const { return fPrintable; }
  int32 widthDots() const { return fWidthDots; }
  int32 heightDots() const { return fHeightDots; }
  int32 pagesWritten() const { return fWriter.pageCount(); }

  // A page of the printable area at 300 dpi (B_RGB32, rows top down): the
  // white strips are left out, the others become one picture per band.
  bool addBitmapPage(const std::vector<uint32>& dots, std::string* why) {
    if (fWriter.beginPage() != B_OK) return fail(why, "cannot write the spool file");
    int32 along = fLandscape ? fWidthDots : fHeightDots;
    for (int32 start = -fLeadDots; start < along; start += kBandRows) {
      int32 s = start < 0 ? 0 : start;
      int32 e = start + kBandRows < along ? start + kBandRows : along;
      if (e <= s) continue;
      if (!addStrip(dots, s, e, why)) return false;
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
  bool white(uint32 p) const { return (p & 0xFFFFFFu) == 0xFFFFFFu; }

  // Dots [s, e) along the band axis.
  bool addStrip(const std::vector<uint32>& dots, int32 s, int32 e, std::string* why) {
    // The non-white extent across the band axis.
    int32 across = fLandscape ? fHeightDots : fWidthDots;
    int32 lo = across;
    int32 hi = -1;
    int32 first = e;
    int32 last = -1;
    // Row by row through the page's memory: each row of dots gives its
    // first and last non-white dot in [from, to).
    auto scan = [&](int32 row, int32 from, int32 to, int32* firstAt, int32* lastAt) {
      const uint32* p = &dots[size_t(row) * size_t(fWidthDots)];
      int32 f = from;
      while (f < to && white(p[f])) ++f;
      if (f == to) return false;
      int32 l = to - 1;
      while (white(p[l])) --l;
      *firstAt = f;
      *lastAt = l;
      return true;
    };
    int32 f = 0;
    int32 l = 0;
    if (fLandscape) {
      for (int32 c = 0; c < across; ++c) {
        if (!scan(c, s, e, &f, &l)) continue;
        if (c < lo) lo = c;
        hi = c;
        first = std::min(first, f);
        last = std::max(last, l);
      }
    } else {
      for (int32 a = s; a < e; ++a) {
        if (!scan(a, 0, across, &f, &l)) continue;
        lo = std::min(lo, f);
        hi = std::max(hi, l);
        if (a < first) first = a;
        last = a;
      }
    }
    if (hi < 0) return true;
    lo = lo / kCropStep * kCropStep;
    hi = std::min(across, (hi / kCropStep + 1) * kCropStep);
    // Along the band axis too, in steps from the band's start.
    s += (first - s) / kCropStep * kCropStep;
    e = std::min(e, s + ((last - s) / kCropStep + 1) * kCropStep);

    int32 x0 = fLandscape ? s : lo;
    int32 y0 = fLandscape ? lo : s;
    int32 w = fLandscape ? e - s : hi - lo;
    int32 h = fLandscape ? hi - lo : e - s;
    // Full-width strips are recorded straight from the page's rows.
    std::vector<uint32> strip;
    const uint32* pixels = &dots[size_t(y0) * size_t(fWidthDots)];
    if (x0 != 0 || w != fWidthDots) {
      strip.resize(size_t(w) * size_t(h));
      for (int32 y = 0; y < h; ++y) {
        std::memcpy(&strip[size_t(y) * size_t(w)], &dots[size_t(y0 + y) * size_t(fWidthDots) + size_t(x0)],
                    size_t(w) * 4);
      }
      pixels = strip.data();
    }
    BPicture picture;
    BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
    recorder.BeginPicture(&picture);
    float wp = float(double(w) / kDotsPerPoint);
    float hp = float(double(h) / kDotsPerPoint);
    BRect shown(0, 0, wp - 1, hp - 1);
    recorder.DrawPixels(BRect(0, 0, float(w - 1), float(h - 1)), shown, w, h, w * 4, B_RGB32, pixels,
                        size_t(w) * size_t(h) * 4);
    recorder.EndPicture();
    BPoint where(float(double(x0) / kDotsPerPoint), float(double(y0) / kDotsPerPoint));
    if (fWriter.addPicture(where, shown, picture) != B_OK) return fail(why, "cannot write the spool file");
    return true;
  }

  TSpoolWriter& fWriter;
  const TJobChoices& fChoices;
  BRect fPaper;
  BRect fPrintable;
  bool fLandscape = false;
  int32 fWidthDots = 0;
  int32 fHeightDots = 0;
  int32 fLeadDots = 0;
  int32 fSourcePage = 0;
};

bool interruptedNow(const std::atomic<bool>* interrupted, std::string* why) {
  if (interrupted && interrupted->load()) {
    *why = "interrupted";
    return true;
  }
  return false;
}

// --- PDF ---

bool spoolPDF(const std::string& file, TPageSink& sink, std::string* why,
              const std::atomic<bool>* interrupted) {
  GError* error = nullptr;
  std::error_code noError;
  std::string absolute = std::filesystem::absolute(file, noError).string();
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "bad file name";
    if (error) g_error_free(error);
    return fail(why, file + ": " + text);
  }
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &error);
  g_free(uri);
  if (!doc) {
    std::string text = error ? error->message : "cannot read the PDF";
    if (error) g_error_free(error);
    return fail(why, file + ": " + text);
  }
  std::unique_ptr<PopplerDocument, void (*)(PopplerDocument*)> hold(doc, [](PopplerDocument* d) { g_object_unref(d); });

  BRect paper = sink.paper();
  BRect printable = sink.printable();
  int32 w = sink.widthDots();
  int32 h = sink.heightDots();
  int pages = poppler_document_get_n_pages(doc);
  // One page buffer for all pages: whitened again for each.
  std::vector<uint32> dots;
  for (int i = 0; i < pages; ++i) {
    if (interruptedNow(interrupted, why)) return false;
    if (!sink.nextPageWanted()) continue;
    PopplerPage* page = poppler_document_get_page(doc, i);
    if (!page) return fail(why, file + ": page " + std::to_string(i + 1) + " cannot be read");
    double pw = 0, ph = 0;
    poppler_page_get_size(page, &pw, &ph);
    dots.assign(size_t(w) * size_t(h), 0xFFFFFFFFu);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(dots.data()), CAIRO_FORMAT_RGB24, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    // The PDF page fills the paper (aspect kept, centred), turned a quarter
    // anticlockwise when its shape is the other way round than the paper's
    // (its top then runs along the paper's left edge); the bitmap is the
    // printable part of the paper.
    double paperW = paper.Width(), paperH = paper.Height();
    bool turn = pw > 0 && ph > 0 && (pw > ph) != (paperW > paperH);
    double shownW = turn ? ph : pw, shownH = turn ? pw : ph;
    double fit = (pw > 0 && ph > 0) ? std::min(paperW / shownW, paperH / shownH) : 1.0;
    cairo_scale(cr, kDotsPerPoint, kDotsPerPoint);
    cairo_translate(cr, -printable.left, -printable.top);
    cairo_translate(cr, (paperW - shownW * fit) / 2, (paperH - shownH * fit) / 2);
    cairo_scale(cr, fit, fit);
    if (turn) {
      cairo_translate(cr, 0, pw);
      cairo_rotate(cr, -M_PI / 2);
    }
    poppler_page_render_for_printing(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(page);
    if (!sink.addBitmapPage(dots, why)) return false;
  }
  return true;
}

// --- images ---

bool spoolImage(const std::string& file, TPageSink& sink, std::string* why) {
  if (!sink.nextPageWanted()) return true;
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!loaded) {
    std::string text = error ? error->message : "cannot read the image";
    if (error) g_error_free(error);
    return fail(why, file + ": " + text);
  }
  GdkPixbuf* image = gdk_pixbuf_apply_embedded_orientation(loaded);
  g_object_unref(loaded);
  if (!image) return fail(why, file + ": cannot read the image");

  int32 w = sink.widthDots();
  int32 h = sink.heightDots();
  int iw = gdk_pixbuf_get_width(image);
  int ih = gdk_pixbuf_get_height(image);
  double fit = std::min(double(w) / iw, double(h) / ih);
  int tw = std::max(1, int(std::floor(iw * fit)));
  int th = std::max(1, int(std::floor(ih * fit)));
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, tw, th, GDK_INTERP_BILINEAR);
  g_object_unref(image);
  if (!scaled) return fail(why, file + ": not enough memory to scale the image");

  std::vector<uint32> dots(size_t(w) * size_t(h), 0xFFFFFFFFu);
  int ox = (w - tw) / 2;
  int oy = (h - th) / 2;
  int channels = gdk_pixbuf_get_n_channels(scaled);
  bool alpha = gdk_pixbuf_get_has_alpha(scaled);
  int stride = gdk_pixbuf_get_rowstride(scaled);
  const guchar* px = gdk_pixbuf_read_pixels(scaled);
  for (int y = 0; y < th; ++y) {
    const guchar* row = px + size_t(y) * size_t(stride);
    uint32* out = &dots[size_t(oy + y) * size_t(w) + size_t(ox)];
    for (int x = 0; x < tw; ++x) {
      const guchar* p = row + x * channels;
      uint32 r = p[0], g = p[1], b = p[2];
      if (alpha) {
        // Over white paper.
        uint32 a = p[3];
        r = (r * a + 255 * (255 - a) + 127) / 255;
        g = (g * a + 255 * (255 - a) + 127) / 255;
        b = (b * a + 255 * (255 - a) + 127) / 255;
      }
      out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  g_object_unref(scaled);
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

bool spoolText(const std::string& file, const std::string& text, TPageSink& sink, std::string* why,
               const std::atomic<bool>* interrupted) {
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

  for (const auto& lines : pages) {
    if (interruptedNow(interrupted, why)) return false;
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
  (void)file;
  return true;
}

bool readHead(const std::string& file, std::string* head, std::string* why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(why, file + ": cannot open the file");
  char buffer[16] = {};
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

bool BuildJobSettings(const TJobChoices& choices, const TPrinterInfo& printer, BMessage* settings,
                      std::string* why) {
  const char* model = printer.model.c_str();
  if (!encapsulatorFamily(model)) return fail(why, "the printer's model \"" + printer.model + "\" is not supported");
  int32 paper = printer.defaultPaper == eA4 ? eA4 : eUSLetter;
  if (choices.paper == "a4") paper = eA4;
  else if (choices.paper == "letter") paper = eUSLetter;
  else if (!choices.paper.empty()) return fail(why, "unknown paper size \"" + choices.paper + "\" (letter or a4)");

  if (choices.safeMargins && !hasSafeMarginsCheckBox(model)) {
    return fail(why, "--safe-margins: the " + printer.model + " has no two-sided safe margins");
  }
  int32 quality = eBetterQuality;
  if (choices.quality == "faster") quality = eFasterQuality;
  else if (choices.quality == "gray") quality = eFaxGrayScaleQuality;
  else if (choices.quality != "better") return fail(why, "unknown quality \"" + choices.quality + "\" (better, faster or gray)");
  if (choices.copies < 1) return fail(why, "--copies must be at least 1");

  int32 useAutoDuplexer = autoDuplexerDefault(model);
  int32 duplexEngaged = 0;
  if (choices.duplex == "auto") {
    if (!hasTwoSidedTab(model) && useAutoDuplexer == 0) {
      return fail(why, "--duplex auto: the " + printer.model + " has no two-sided printing module");
    }
    duplexEngaged = 1;
    useAutoDuplexer = 1;
  } else if (choices.duplex == "manual") {
    if (!hasTwoSidedTab(model) && useAutoDuplexer != 0) {
      return fail(why, "--duplex manual is not offered for the " + printer.model);
    }
    duplexEngaged = 1;
    useAutoDuplexer = 0;
  } else if (!choices.duplex.empty()) {
    return fail(why, "unknown two-sided mode \"" + choices.duplex + "\" (auto or manual)");
  }

  // As the page setup dialog writes it...
  TPageGeometry g = pageSetupGeometry(paper, choices.landscape, choices.safeMargins, model);
  BMessage m(FourCC("okok"));
  m.SetInt32("orientation", choices.landscape ? eLandscape : ePortrait);
  m.SetInt32("paper_size_type", paper);
  m.SetRect("paper_rect", g.fPaperRect);
  m.SetRect("printable_rect", g.fPrintableRect);
  m.SetInt32("xres", 300);
  m.SetInt32("yres", 300);
  m.SetInt32("safe_margins", choices.safeMargins ? 1 : 0);
  // ... then the print dialog.
  m.SetInt32("first_page", choices.firstPage);
  m.SetInt32("last_page", choices.lastPage);
  m.SetInt32("copies", choices.copies);
  m.SetInt32("reverseOrderEnabled", choices.reverse ? 1 : 0);
  m.SetInt32("quality", quality);
  m.SetInt32("duplexEngaged", duplexEngaged);
  m.SetInt32("useAutoDuplexer", useAutoDuplexer);
  *settings = m;
  return true;
}

bool SpoolDocuments(const std::vector<std::string>& files, const BMessage& settings,
                    const TJobChoices& choices, const std::string& path, std::string* why,
                    int32* pagesWritten, const std::atomic<bool>* interrupted) {
  *pagesWritten = 0;
  if (files.empty()) return fail(why, "no documents to print");
  // Find every input's kind first, so that a bad file stops before any work.
  std::vector<EInputKind> kinds;
  std::vector<std::string> texts(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    std::string head;
    if (!readHead(files[i], &head, why)) return false;
    EInputKind kind = inputKind(head);
    if (kind == EInputKind::eText) {
      if (!readText(files[i], &texts[i], why)) return false;
      if (!validUTF8(texts[i])) {
        return fail(why, files[i] + ": not a PDF, PNG, JPEG or BMP file, nor UTF-8 text");
      }
    }
    kinds.push_back(kind);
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
      ok = true;
      for (size_t i = 0; ok && i < files.size(); ++i) {
        switch (kinds[i]) {
          case EInputKind::ePDF: ok = spoolPDF(files[i], sink, why, interrupted); break;
          case EInputKind::eImage: ok = spoolImage(files[i], sink, why); break;
          default: ok = spoolText(files[i], texts[i], sink, why, interrupted); break;
        }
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

}  // namespace ferljet
