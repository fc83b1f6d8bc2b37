// SPDX-License-Identifier: GPL-2.0-or-later
#include "decode/pcl_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Turns a PCL printer stream back into page images or into a readable listing. TParser cuts the
// bytes into one TCommand at a time. For Render, TRenderer carries cursor, raster settings and one
// seed row per plane from command to command, adds each completed row to an ink canvas and
// converts that canvas to RGB when the page ends. Dump prints the same commands as text, and
// ScanJobQuality reads only the set-up ahead of the first raster data. PCLDumpFile and
// PCLRenderFile apply these to files.
constexpr uint8_t ESC = 0x1B;

// One parsed PCL command: a parameterised sequence (\e&l0L; combined ones
// come out one by one with the terminator in upper case), a two-character
// sequence (\eE), a form feed, or a run of other bytes.
struct TCommand {
  enum Kind { eParam, eTwoChar, eFormFeed, eText } kind = eText;
  char param = 0;  // '&', '*', '%' ...
  char group = 0;  // 'l', 'b' ... or 0
  char term = 0;   // upper-case terminator
  bool hasValue = false;
  bool hasSign = false;  // "+" or "-": a move relative to the cursor
  long value = 0;
  // Points into the caller's buffer and is not a copy, so a command is valid only as long as the
  // stream it was parsed from.
  const uint8_t* data = nullptr;  // the data block or the text bytes
  size_t dataLength = 0;
  size_t offset = 0;
};

// Decides whether the value of a command is a count of raw bytes that follow it. A wrong answer
// puts the parser out of step: payload would be read as commands, or commands swallowed as
// payload.
bool isDataCommand(char param, char group, char term) {
  // \e&k#W sets a DeskJet print mode; every other ...W carries data.
  if (term == 'W') return !(param == '&' && group == 'k');
  if (term == 'V' && param == '*' && group == 'b') return true;
  if (term == 'X' && param == '&' && group == 'p') return true;  // transparent print data
  return false;
}

// Walks the stream once without copying it. Between calls fPos stands at the next unread byte, and
// fInGroup says whether that byte continues a combined sequence whose prefix is held in fParam and
// fGroup.
class TParser {
 public:
  TParser(const uint8_t* d, size_t n) : fD(d), fN(n) {}

  // Next command into c; false at the end or on an error (fError set).
  bool next(TCommand& c) {
    // Some writers end a combined group with a lower-case letter: a new
    // escape ends the group as well.
    if (fInGroup && (fPos >= fN || fD[fPos] == ESC)) fInGroup = false;
    if (fInGroup) return continueGroup(c);
    if (fPos >= fN) return false;
    c = TCommand();
    c.offset = fPos;
    const uint8_t b = fD[fPos];
    if (b == ESC) return escape(c);
    if (b == '\f') {
      c.kind = TCommand::eFormFeed;
      ++fPos;
      return true;
    }
    // The byte at fPos is neither an escape nor a form feed here, so the run has at least one byte
    // and the parser always advances.
    size_t end = fPos;
    while (end < fN && fD[end] != ESC && fD[end] != '\f') ++end;
    c.kind = TCommand::eText;
    c.data = fD + fPos;
    c.dataLength = end - fPos;
    fPos = end;
    return true;
  }

  const std::string& error() const { return fError; }

 private:
  // Moving fPos to the end and leaving the group makes every later call of next return false, so
  // the first error is the one that stays.
  bool fail(const char* what, size_t at) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s at byte %zu", what, at);
    fError = buf;
    fPos = fN;
    fInGroup = false;
    return false;
  }

  bool escape(TCommand& c) {
    if (fPos + 1 >= fN) return fail("truncated escape sequence", fPos);
    const uint8_t c1 = fD[fPos + 1];
    if (c1 >= 0x21 && c1 <= 0x2F) {
      fParam = static_cast<char>(c1);
      fGroup = 0;
      size_t j = fPos + 2;
      // The group letter is optional: \e%-12345X has none, so fGroup stays 0 and the number
      // follows the parameter character directly.
      if (j < fN && fD[j] >= 0x60 && fD[j] <= 0x7E) fGroup = static_cast<char>(fD[j++]);
      fPos = j;
      fInGroup = true;
      return continueGroup(c);
    }
    if (c1 >= 0x30 && c1 <= 0x7E) {
      c.kind = TCommand::eTwoChar;
      c.term = static_cast<char>(c1);
      fPos += 2;
      return true;
    }
    // An escape byte that starts nothing: pass it on as text.
    c.kind = TCommand::eText;
    c.data = fD + fPos;
    c.dataLength = 1;
    ++fPos;
    return true;
  }

  // Parses one value and terminator of a group. From \e&l1o2A the first call returns value 1 with
  // terminator O and leaves the group open, and the next returns value 2 with A and closes it.
  // Both carry the same prefix, so callers never see the combined form.
  bool continueGroup(TCommand& c) {
    c = TCommand();
    c.kind = TCommand::eParam;
    c.param = fParam;
    c.group = fGroup;
    c.offset = fPos;
    size_t j = fPos;
    bool negative = false;
    if (j < fN && (fD[j] == '+' || fD[j] == '-')) {
      c.hasSign = true;
      negative = fD[j++] == '-';
    }
    long v = 0;
    size_t digits = 0;
    while (j < fN && fD[j] >= '0' && fD[j] <= '9') {
      // Twelve digits at most keep the accumulated value far below the limit of a 64-bit long.
      if (++digits > 12) return fail("number too long", j);
      v = v * 10 + (fD[j++] - '0');
    }
    // Decimals are checked and skipped, so 12.9 counts as 12.
    if (j < fN && fD[j] == '.') {
      ++j;
      size_t frac = 0;
      while (j < fN && fD[j] >= '0' && fD[j] <= '9') {
        if (++frac > 12) return fail("number too long", j);
        ++j;
      }
    }
    if (j >= fN) return fail("truncated escape sequence", j);
    const uint8_t t = fD[j];
    bool last;
    if (t >= 0x60 && t <= 0x7E) last = false;
    else if (t >= 0x40 && t <= 0x5E) last = true;
    else return fail("malformed escape sequence", j);
    // Lower-case terminators are 0x20 above their upper-case forms, so both spellings reach the
    // renderer as the same command.
    c.term = static_cast<char>(last ? t : t - 0x20);
    c.hasValue = digits > 0;
    c.value = negative ? -v : v;
    ++j;
    if (isDataCommand(c.param, c.group, c.term)) {
      if (c.value < 0) return fail("negative data length", c.offset);
      // Comparing with the bytes left, instead of adding the length to j, cannot overflow. The
      // negative case must be refused first because the cast would turn it into a huge count.
      if (static_cast<size_t>(c.value) > fN - j) return fail("data block runs past the end", c.offset);
      c.data = fD + j;
      c.dataLength = static_cast<size_t>(c.value);
      j += c.dataLength;
    }
    fPos = j;
    fInGroup = !last;
    // Some writers continue a row after an upper-case plane terminator
    // (\e*b0V0v98v...) or go on with the rows after an upper-case skip
    // (\e*b373Y0v0v13v...): a parameter right after one continues the group.
    if (last && c.param == '*' && c.group == 'b' && (c.term == 'V' || c.term == 'Y') && parameterAt(j)) fInGroup = true;
    return true;
  }

  // A signed number and a command letter start at j.
  bool parameterAt(size_t j) const {
    if (j < fN && (fD[j] == '+' || fD[j] == '-')) ++j;
    const size_t start = j;
    while (j < fN && fD[j] >= '0' && fD[j] <= '9' && j - start <= 12) ++j;
    // At least one digit is required, so an ordinary escape or text after the terminator does not
    // reopen the group.
    return j > start && j < fN && fD[j] >= 0x40 && fD[j] <= 0x7E;
  }

  const uint8_t* fD;
  size_t fN;
  size_t fPos = 0;
  bool fInGroup = false;
  char fParam = 0, fGroup = 0;
  std::string fError;
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// --- row decompression (every method bounded by the output capacity) ---

// Method 1: pairs of (count - 1, byte).
size_t decodeMethod1(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
  size_t o = 0;
  // A lone last byte without its partner is ignored. The pair 02 FF writes three FF bytes.
  for (size_t i = 0; i + 1 < n; i += 2) {
    size_t count = size_t(in[i]) + 1;
    for (size_t k = 0; k < count && o < cap; ++k) out[o++] = in[i + 1];
  }
  return o;
}

// Method 2: TIFF PackBits.
size_t decodeMethod2(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
  size_t o = 0, i = 0;
  while (i < n) {
    // As a signed byte, 02 copies the next three bytes and FE (-2) repeats the next byte 1 + 2 = 3
    // times; 80 (-128) does nothing. Literals past the capacity are still consumed, which keeps
    // the following control byte in step.
    int c = static_cast<int8_t>(in[i++]);
    if (c >= 0) {
      size_t count = size_t(c) + 1;
      for (size_t k = 0; k < count && i < n; ++k, ++i)
        if (o < cap) out[o++] = in[i];
    } else if (c != -128) {
      if (i >= n) break;
      size_t count = size_t(1 - c);
      for (size_t k = 0; k < count && o < cap; ++k) out[o++] = in[i];
      ++i;
    }
  }
  return o;
}

// Method 3: delta row against the seed (row holds the seed on entry).
size_t decodeMethod3(const uint8_t* in, size_t n, uint8_t* row, size_t len, size_t cap) {
  size_t pos = 0, i = 0;
  while (i < n) {
    const uint8_t cmd = in[i++];
    // The top three bits hold the count less one and the low five the offset from the current
    // position. 41 therefore skips one byte and replaces the next three; bytes not named keep
    // their seed value.
    size_t count = size_t(cmd >> 5) + 1;
    size_t offset = cmd & 31;
    // An offset of 31 goes on in further bytes until one is below 255: 31, 255, 10 gives 296.
    if (offset == 31) {
      uint8_t e;
      do {
        if (i >= n) return len;
        e = in[i++];
        offset += e;
      } while (e == 255);
    }
    pos += offset;
    for (size_t k = 0; k < count && i < n; ++k, ++i) {
      if (pos < cap) {
        row[pos] = in[i];
        len = std::max(len, pos + 1);
      }
      ++pos;
    }
  }
  // The length can grow but not shrink, since the untouched seed bytes still belong to the row.
  // Empty input thus repeats the row before.
  return len;
}

// Adds extension bytes to v, which already holds the largest value its bit field can carry, and
// ends after the first byte below 255. False means that the input ran out inside the number.
bool readVLI(const uint8_t* in, size_t n, size_t& i, size_t& v) {
  uint8_t e;
  do {
    if (i >= n) return false;
    e = in[i++];
    v += e;
  } while (e == 255);
  return true;
}

// Method 9: compressed replacement delta row.
size_t decodeMethod9(const uint8_t* in, size_t n, uint8_t* row, size_t len, size_t cap) {
  size_t pos = 0, i = 0;
  while (i < n) {
    const uint8_t cmd = in[i++];
    size_t offset, count;
    if (cmd & 0x80) {
      // With the top bit set, one byte is repeated. A5 skips one byte and writes 5 + 2 = 7 copies
      // of the byte after it.
      offset = (cmd >> 5) & 3;
      count = size_t(cmd & 31) + 2;
      // Both extensions can be present, and the offset's comes first in the stream, so these two
      // reads cannot change places.
      if (offset == 3 && !readVLI(in, n, i, offset)) break;
      if ((cmd & 31) == 31 && !readVLI(in, n, i, count)) break;
      if (i >= n) break;
      const uint8_t b = in[i++];
      pos += offset;
      for (size_t k = 0; k < count; ++k, ++pos) {
        if (pos >= cap) break;
        row[pos] = b;
        len = std::max(len, pos + 1);
      }
    } else {
      // With the top bit clear, literal bytes follow. 12 skips two bytes and copies 2 + 1 = 3.
      offset = (cmd >> 3) & 15;
      count = size_t(cmd & 7) + 1;
      if (offset == 15 && !readVLI(in, n, i, offset)) break;
      if ((cmd & 7) == 7 && !readVLI(in, n, i, count)) break;
      pos += offset;
      for (size_t k = 0; k < count && i < n; ++k, ++i, ++pos) {
        if (pos < cap) {
          row[pos] = in[i];
          len = std::max(len, pos + 1);
        }
      }
    }
    if (pos > cap + 1) pos = cap + 1;  // keeps huge offsets from overflowing
  }
  return len;
}

// --- page rendering ---

struct TComponent {
  // levels counts the tones of a dot including blank, and bits is the number of planes needed to
  // send them.
  int32_t xres = 300, yres = 300, levels = 2, bits = 1;
  int ink = 0;         // 0 K, 1 C, 2 M, 3 Y
  int strength = 255;  // light inks print at half strength
};

// Says what one transferred plane means: which component, which of its finer rows within a canvas
// row, and which bit of the dot's level, lowest bit first.
struct TPlaneRef {
  int component = 0;
  int subRow = 0;
  int bit = 0;
};

// A sheet and where the printer puts the left edge of its logical page
// (raster column 0 and cursor column 0): 0.25 inch on the US papers, 3.4 mm
// on the ISO ones.
struct TPaper {
  double widthInches = 8.5, heightInches = 11.0;
  double leftInches = 0.25;
};

constexpr double kISOLeft = 3.4 / 25.4;

// Widths and heights are in inches. Any code not listed, including the default 2, gives letter
// paper.
TPaper paperFor(long code) {
  switch (code) {
    case 1: return {7.25, 10.5, 0.25};
    case 3: return {8.5, 14.0, 0.25};
    case 6: return {11.0, 17.0, 0.25};
    case 25: return {5.83, 8.27, kISOLeft};
    case 26: return {8.27, 11.69, kISOLeft};
    case 27: return {11.69, 16.54, kISOLeft};
    default: return {8.5, 11.0, 0.25};
  }
}

// Cursor positions are kept in 1/7200 inch, the unit every PCL unit divides.
constexpr long kInternalUnits = 7200;
// Moves are clamped to this before they are multiplied by 7200, so the product stays near five
// billion and fits a 64-bit long.
constexpr long kMaxPosition = 100 * kInternalUnits;  // 100 inches

// Ink spreading into the paper: each pixel of ink i takes its share of how
// dark the ink around it (9 x 9 pixels) looks, so that a patch of mean
// coverage a looks as dark as the model's Apparent(a) while each dot keeps
// its place. Where the patch looks darker than its dots the paper between
// them darkens; where lighter, the dots themselves fade.
void spreadInk(std::vector<uint8_t>& ink, int32_t w, int32_t h, const inkmodel::TInkModel& model) {
  constexpr int32_t r = 4, cells = (2 * r + 1) * (2 * r + 1);
  std::vector<uint8_t> out(size_t(w) * size_t(h), 0);
  std::vector<uint32_t> column(static_cast<size_t>(w), 0);
  // Per mean coverage (in steps of 1/(255 cells)): the dots' own factor and
  // the share of the paper between them.
  std::vector<double> dot(255 * cells + 1), paper(255 * cells + 1);
  for (int i = 0; i < 4; ++i) {
    for (size_t s = 0; s < dot.size(); ++s) {
      // If a quarter of the area is covered and should look 0.4 dark, the dots keep their value
      // and the paper between takes (0.4 - 0.25) / 0.75 = 0.2, so the patch averages 0.25 + 0.75 *
      // 0.2 = 0.4.
      const double a = double(s) / double(255 * cells);
      const double d = model.Apparent(i, a);
      // Coverage 0 takes the first branch because the model returns 0 for it, which avoids
      // dividing by zero.
      dot[s] = d >= a ? 1.0 : d / a;
      paper[s] = d >= a && a < 1 ? (d - a) / (1 - a) : 0.0;
    }
    // column holds the vertical sums of the 9-row window for one ink, so it must start from zero
    // for the next ink.
    std::fill(column.begin(), column.end(), 0);
    auto at = [&](int32_t x, int32_t y) { return ink[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(i)]; };
    // Only the first four rows are loaded in advance; the loop below adds the row at y + 4 itself,
    // so row 0 starts with rows 0 to 4.
    for (int32_t y = 0; y < std::min(h, r); ++y)
      for (int32_t x = 0; x < w; ++x) column[size_t(x)] += at(x, y);
    for (int32_t y = 0; y < h; ++y) {
      if (y + r < h)
        for (int32_t x = 0; x < w; ++x) column[size_t(x)] += at(x, y + r);
      if (y - r - 1 >= 0)
        for (int32_t x = 0; x < w; ++x) column[size_t(x)] -= at(x, y - r - 1);
      const int32_t rows = std::min(h, y + r + 1) - std::max(0, y - r);
      uint32_t sum = 0;
      for (int32_t x = 0; x < std::min(w, r); ++x) sum += column[size_t(x)];
      for (int32_t x = 0; x < w; ++x) {
        // The same sliding scheme runs across the columns: each step adds one column sum and drops
        // one, so the cost per pixel does not depend on the window size.
        if (x + r < w) sum += column[size_t(x) + size_t(r)];
        if (x - r - 1 >= 0) sum -= column[size_t(x - r - 1)];
        // At the page's edges the window is smaller: scale to full cells.
        const uint32_t n = uint32_t(rows * (std::min(w, x + r + 1) - std::max(0, x - r)));
        // In a page corner just 5 x 5 = 25 cells exist, so the sum is multiplied by 81 / 25, with
        // rounding, to index the same table. The index cannot exceed 81 * 255 = 20655, the last
        // entry.
        const size_t s = n == cells ? sum : (size_t(sum) * cells + n / 2) / n;
        const int a = at(x, y);
        const long v = std::lround(a * dot[s] + (255 - a) * paper[s]);
        out[size_t(y) * size_t(w) + size_t(x)] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
      }
    }
    // The result is copied back only after the whole plane is done, because the windows must read
    // unspread ink.
    for (size_t p = 0; p < out.size(); ++p) ink[p * 4 + size_t(i)] = out[p];
  }
}

// Keeps the printer's state and draws the pages. Limits, ink model, result and callback are held
// by reference and must outlive the renderer. A false return from command or finish means that
// decoding must stop and error() tells why.
class TRenderer {
 public:
  TRenderer(const TPCLDecodeLimits& limits, const inkmodel::TInkModel& inkModel, TPCLDecodeResult& result,
            const std::function<void(const TPCLPageImage&)>& onPage)
      : fLimits(limits), fInkModel(inkModel), fResult(result), fOnPage(onPage) {
    resetConfig();
  }

  bool command(const TCommand& c) {
    switch (c.kind) {
      case TCommand::eText: return true;
      case TCommand::eFormFeed: return endPage(true);
      case TCommand::eTwoChar:
        if (c.term == 'E') {  // reset: a marked page is printed, the configuration is lost
          // The page must be closed before the reset, since its pending raster still depends on
          // the old resolution and margin.
          if (!endPage(false)) return false;
          resetConfig();
        }
        return true;
      case TCommand::eParam: return param(c);
    }
    return true;
  }

  bool finish() { return endPage(false); }
  const std::string& error() const { return fError; }

 private:
  bool fail(const char* what) {
    fError = what;
    return false;
  }

  void resetConfig() {
    // The components must be in place before layoutPlanes, which derives canvas resolution, plane
    // order and seed buffers from them.
    fComponents.assign(1, TComponent());
    fSimpleMode = 1;
    fRasterRes = 300;
    fMethod = 0;
    fUnits = 300;
    fPaperCode = 2;
    fCRD = false;
    layoutPlanes();
    fInRaster = false;
    fCursorX = fCursorY = 0;
    fTopMargin = 0;
    fVMI = kInternalUnits / 6;
  }

  // Chooses the coarsest component as the page grid and lists the planes in the order a row sends
  // them. With two-level black at 600 dpi and three colours at 300 dpi, the grid is 300 dpi, and
  // black contributes two planes, one per fine row, ahead of one for each colour.
  void layoutPlanes() {
    fCanvasX = fCanvasY = 100000;
    for (const TComponent& comp : fComponents) {
      fCanvasX = std::min(fCanvasX, comp.xres);
      fCanvasY = std::min(fCanvasY, comp.yres);
    }
    fPlanes.clear();
    for (size_t i = 0; i < fComponents.size(); ++i) {
      const TComponent& comp = fComponents[i];
      int sub = std::max(1, comp.yres / fCanvasY);
      for (int s = 0; s < sub; ++s)
        for (int b = 0; b < comp.bits; ++b) fPlanes.push_back({int(i), s, b});
    }
    if (static_cast<int32_t>(fPlanes.size()) > fLimits.fMaxPlanes) fPlanes.resize(fLimits.fMaxPlanes);
    int32_t ratio = 1;
    for (const TComponent& comp : fComponents) ratio = std::max(ratio, comp.xres / std::max(fCanvasX, 1));
    // A plane is as wide as the finest component needs: at twice the canvas resolution it holds
    // two bits per canvas pixel, rounded up to whole bytes.
    fPlaneCap = (size_t(fLimits.fMaxWidth) * size_t(ratio) + 7) / 8;
    fSeed.assign(fPlanes.size(), std::vector<uint8_t>(fPlaneCap, 0));
    fSeedLen.assign(fPlanes.size(), 0);
    fPlaneIndex = 0;
  }

  void clearSeeds() {
    for (auto& s : fSeed) std::fill(s.begin(), s.end(), 0);
    std::fill(fSeedLen.begin(), fSeedLen.end(), 0);
  }

  // Expects a format byte, a component count and then six bytes per component: horizontal and
  // vertical resolution and levels, each a big-endian 16-bit number. The new set replaces the old
  // one only after all entries have passed.
  bool configureRasterData(const uint8_t* d, size_t n) {
    if (n < 2 || d[0] != 2) return true;  // other formats are not used by these printers
    const size_t count = d[1];
    if (count < 1 || count > 8 || n < 2 + 6 * count) return fail("bad raster configuration");
    std::vector<TComponent> comps(count);
    static const int kInk1[] = {0};
    static const int kInk3[] = {1, 2, 3};
    // Inks by position for sets other than one or three: black, cyan, magenta, yellow, then cyan
    // and magenta again as the light inks.
    static const int kInkN[] = {0, 1, 2, 3, 1, 2, 0, 0};
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = d + 2 + 6 * i;
      TComponent& c = comps[i];
      c.xres = be16(p);
      c.yres = be16(p + 2);
      c.levels = be16(p + 4);
      if (c.xres < 50 || c.xres > 2400 || c.yres < 50 || c.yres > 2400 || c.levels < 2 || c.levels > 256)
        return fail("bad raster configuration");
      c.bits = 1;
      while ((1 << c.bits) < c.levels) ++c.bits;
      c.ink = count == 1 ? kInk1[0] : count == 3 ? kInk3[i] : kInkN[i];
      c.strength = (count > 4 && i >= 4) ? 128 : 255;
    }
    fComponents = comps;
    fCRD = true;
    layoutPlanes();
    return true;
  }

  // Sets up two-level planes at the current raster resolution: four inks for -4, cyan, magenta and
  // yellow for 3 or -3, and black alone for anything else. It also ends the effect of a raster
  // configuration.
  void simpleColour(long mode) {
    fCRD = false;
    fSimpleMode = mode;
    int n = (mode == -4) ? 4 : (mode == -3 || mode == 3) ? 3 : 1;
    fComponents.assign(n, TComponent());
    for (int i = 0; i < n; ++i) {
      fComponents[i].xres = fComponents[i].yres = fRasterRes;
      fComponents[i].ink = n == 4 ? i : n == 3 ? i + 1 : 0;
    }
    layoutPlanes();
  }

  // The canvas row of a cursor position (measured from the top margin).
  long rowAt(long cursorY) const { return (fTopMargin + cursorY) * fCanvasY / kInternalUnits; }

  void startRaster(bool atCursor = true) {
    // Rows and skips call this each time, so it must do nothing while a raster is open; otherwise
    // row position and seeds would be lost.
    if (fInRaster) return;
    fInRaster = true;
    fRow = rowAt(fCursorY);
    fRasterLeft = atCursor ? fCursorX * fCanvasX / kInternalUnits : 0;
    fPlaneIndex = 0;
    // Blank seeds make the first delta row of a raster build on white and not on the last row of
    // an earlier one.
    clearSeeds();
    fDirty = true;
  }

  void endRaster() {
    if (!fInRaster) return;
    fInRaster = false;
    // Hands the row position back to the cursor, so a later raster goes on below this one. Row 150
    // at 300 dpi is 3600 units, from which the top margin is taken off again.
    fCursorY = std::clamp(fRow * kInternalUnits / std::max(fCanvasY, 1) - fTopMargin, 0L, kMaxPosition);
  }

  // A vertical cursor move, absolute or relative; between raster rows it
  // places the next row (other drivers position each group of rows so).
  void moveY(const TCommand& c, long unitsPerInch) {
    // One unit at 300 per inch is 24 internal units, and one decipoint is 10.
    const long v = std::clamp(c.value, -kMaxPosition, kMaxPosition) * kInternalUnits / unitsPerInch;
    if (fInRaster) {
      // fCursorY is not updated while a raster is open, so a relative move has to start from the
      // current row.
      const long y = c.hasSign ? fRow * kInternalUnits / std::max(fCanvasY, 1) - fTopMargin + v : v;
      fRow = rowAt(std::clamp(y, 0L, kMaxPosition));
    } else {
      fCursorY = std::clamp(c.hasSign ? fCursorY + v : v, 0L, kMaxPosition);
    }
  }

  void moveX(const TCommand& c, long unitsPerInch) {
    const long v = std::clamp(c.value, -kMaxPosition, kMaxPosition) * kInternalUnits / unitsPerInch;
    fCursorX = std::clamp(c.hasSign ? fCursorX + v : v, 0L, kMaxPosition);
  }

  bool ensureCanvas() {
    // The canvas is made at the first row or at the page end, by when paper and resolution have
    // been chosen. An empty fInk is the sign that no canvas exists.
    if (!fInk.empty()) return true;
    const TPaper paper = paperFor(fPaperCode);
    fPage = TPCLPageImage();
    fPage.fXDpi = fCanvasX;
    fPage.fYDpi = fCanvasY;
    fPage.fWidth = std::min<int32_t>(fLimits.fMaxWidth, int32_t(std::lround(paper.widthInches * fCanvasX)));
    fPage.fHeight = std::min<int32_t>(fLimits.fMaxHeight, int32_t(std::lround(paper.heightInches * fCanvasY)));
    fPage.fOriginX = int32_t(std::lround(paper.leftInches * fCanvasX));
    // The test comes before the allocation of four bytes per pixel; letter paper at 300 dpi
    // already takes about 34 million.
    if (size_t(fPage.fWidth) * size_t(fPage.fHeight) > fLimits.fMaxPagePixels) return fail("page too large");
    fInk.assign(size_t(fPage.fWidth) * fPage.fHeight * 4, 0);
    fRowInked.assign(size_t(fPage.fHeight), 0);
    return true;
  }

  // Decodes one plane into its slot, and with the last plane of a row draws that row and moves
  // down. Planes beyond the configured number are ignored, but the row still ends with its W
  // command.
  bool planeData(const TCommand& c, bool lastPlane) {
    startRaster();
    if (fPlaneIndex < fPlanes.size()) {
      // The plane is decoded over its seed, so the finished row serves as the seed of the next one
      // without a copy.
      std::vector<uint8_t>& row = fSeed[fPlaneIndex];
      size_t& len = fSeedLen[fPlaneIndex];
      switch (fMethod) {
        case 0:
          len = std::min(c.dataLength, fPlaneCap);
          std::copy(c.data, c.data + len, row.begin());
          break;
        case 1: len = decodeMethod1(c.data, c.dataLength, row.data(), fPlaneCap); break;
        case 2: len = decodeMethod2(c.data, c.dataLength, row.data(), fPlaneCap); break;
        case 3: len = decodeMethod3(c.data, c.dataLength, row.data(), len, fPlaneCap); break;
        case 9: len = decodeMethod9(c.data, c.dataLength, row.data(), len, fPlaneCap); break;
        default: return fail("unknown compression method");
      }
      // Methods 0 to 2 send a full row, so whatever the previous row left beyond the new length
      // must go; the delta methods need those bytes.
      if (fMethod <= 2) std::fill(row.begin() + len, row.end(), 0);
      ++fPlaneIndex;
    }
    if (lastPlane) {
      // Planes the row did not send are blank; with the delta methods they
      // repeat their seed row, as an empty transfer would (other writers
      // send a bare \e*b0W for a row like the one before).
      if (fMethod != 3 && fMethod != 9) {
        for (size_t p = fPlaneIndex; p < fPlanes.size(); ++p) {
          std::fill(fSeed[p].begin(), fSeed[p].end(), 0);
          fSeedLen[p] = 0;
        }
      }
      if (!ensureCanvas()) return false;
      drawRow();
      ++fRow;
      fPlaneIndex = 0;
      ++fResult.fStats.fRasterRows;
      ++fResult.fStats.fRowsByMethod[fMethod];
    }
    return true;
  }

  void drawRow() {
    // Rows off the page are not drawn, yet the caller still counts them, so later positions stay
    // right.
    if (fRow < 0 || fRow >= fPage.fHeight) return;
    ++fPage.fRowsPrinted;
    fRowInked[size_t(fRow)] = 1;
    uint8_t* line = &fInk[size_t(fRow) * fPage.fWidth * 4];
    const long left = long(fPage.fOriginX) + fRasterLeft;
    std::vector<size_t> planes;
    for (size_t ci = 0; ci < fComponents.size(); ++ci) {
      const TComponent& comp = fComponents[ci];
      const int sub = std::max(1, comp.yres / fCanvasY);
      // Counts how many fine dots fall on one canvas pixel, for instance 2 * 2 = 4 for 600 dpi on
      // a 300 dpi grid.
      const int share = sub * std::max(1, comp.xres / fCanvasX);
      for (int s = 0; s < sub; ++s) {
        // The bit planes of this component's row, and how far they reach.
        planes.clear();
        size_t bytes = 0;
        for (size_t p = 0; p < fPlanes.size(); ++p) {
          if (fPlanes[p].component != int(ci) || fPlanes[p].subRow != s) continue;
          planes.push_back(p);
          bytes = std::max(bytes, fSeedLen[p]);
        }
        for (size_t xb = 0; xb < bytes; ++xb) {
          uint8_t any = 0;
          for (size_t p : planes) any |= fSeed[p][xb];
          // A byte that is empty in all planes is skipped at once, which saves the bit loop on
          // white areas.
          if (!any) continue;
          for (int bit = 0; bit < 8; ++bit) {
            const uint8_t mask = static_cast<uint8_t>(0x80 >> bit);
            if (!(any & mask)) continue;
            int level = 0;
            for (size_t p : planes)
              if (fSeed[p][xb] & mask) level |= 1 << fPlanes[p].bit;
            // Scales the dot's column to the grid: dot 100 at 600 dpi lands 50 pixels right of the
            // raster's left edge at 300 dpi.
            const long cx = left + long(xb * 8 + bit) * fCanvasX / comp.xres;
            if (cx >= fPage.fWidth) break;
            // Dots finer than the page grid share its pixel: each adds its part.
            const int amount = std::min(255, level * comp.strength / (comp.levels - 1));
            // Rounding up lets a fully covered pixel reach full ink: with a share of 4, a full dot
            // adds 64, and four of them make 256, which the next step caps at 255.
            const int part = (amount + share - 1) / share;
            uint8_t& ink = line[size_t(cx) * 4 + comp.ink];
            ink = static_cast<uint8_t>(std::min(255, ink + part));
          }
        }
      }
    }
  }

  // Closes the current page and delivers it. A form feed yields a page even when nothing was
  // drawn, while a reset, an eject or the end of the stream does so only if a raster was started.
  bool endPage(bool formFeed) {
    endRaster();
    if (!formFeed && !fDirty) return true;
    if (fResult.fPages.size() >= fLimits.fMaxPages && !fOnPage) return fail("too many pages");
    if (fPagesDone >= fLimits.fMaxPages) return fail("too many pages");
    if (!ensureCanvas()) return false;
    fPage.fRGB.assign(size_t(fPage.fWidth) * fPage.fHeight * 3, 255);
    // The kept copy must be taken before spreadInk changes fInk, so that it shows the dots as
    // sent.
    if (fLimits.fKeepInk) fPage.fInk = fInk;
    // Spread ink reaches rows next to printed ones; otherwise only printed
    // rows carry ink, and most pages are mostly white.
    const bool spread = !fInkModel.IsIdeal();
    if (spread) spreadInk(fInk, fPage.fWidth, fPage.fHeight, fInkModel);
    const size_t w = size_t(fPage.fWidth);
    for (size_t y = 0; y < size_t(fPage.fHeight); ++y) {
      if (!spread && !fRowInked[y]) continue;
      const uint8_t* k = &fInk[y * w * 4];
      uint8_t* rgb = &fPage.fRGB[y * w * 3];
      for (size_t x = 0; x < w; ++x, k += 4, rgb += 3) {
        if ((k[0] | k[1] | k[2] | k[3]) == 0) continue;
        // Black dims what the colours leave: cyan 128 with black 128 gives red 127 * 127 / 255 =
        // 63.
        const int keep = 255 - k[0];
        rgb[0] = static_cast<uint8_t>((255 - k[1]) * keep / 255);
        rgb[1] = static_cast<uint8_t>((255 - k[2]) * keep / 255);
        rgb[2] = static_cast<uint8_t>((255 - k[3]) * keep / 255);
      }
    }
    ++fPagesDone;
    // With a callback the page is only lent for the call and then dropped, so a long job holds one
    // page in memory at a time.
    if (fOnPage) fOnPage(fPage);
    else fResult.fPages.push_back(std::move(fPage));
    fPage = TPCLPageImage();
    // Emptying fInk makes ensureCanvas start a new page, with the paper and resolution then in
    // force. Margin, compression method and units carry over to it.
    fInk.clear();
    fInk.shrink_to_fit();
    fDirty = false;
    fCursorX = fCursorY = 0;
    return true;
  }

  bool param(const TCommand& c) {
    const char p = c.param, g = c.group, t = c.term;
    if (p == '*' && g == 'b') {
      if (t == 'M') {
        if (c.value < 0 || c.value > 9) return fail("unknown compression method");
        fMethod = static_cast<int>(c.value);
      } else if (t == 'Y') {
        startRaster();
        // Both the step and the resulting row are capped, so repeated huge skips cannot overflow
        // fRow.
        if (c.value > 0) fRow = std::min<long>(fRow + std::min<long>(c.value, fLimits.fMaxHeight), fLimits.fMaxHeight);
        // After a skip, the next delta row builds on white instead of the last printed row.
        clearSeeds();
      } else if (t == 'V') {
        return planeData(c, false);
      } else if (t == 'W') {
        return planeData(c, true);
      }
      return true;
    }
    if (p == '*' && g == 'r') {
      // Values 1 and 3 start the raster at the cursor column, others at the left edge of the
      // logical page.
      if (t == 'A') startRaster(c.value == 1 || c.value == 3);
      else if (t == 'B' || t == 'C') endRaster();
      else if (t == 'U') simpleColour(c.value);
      return true;
    }
    if (p == '*' && g == 'g' && t == 'W') return configureRasterData(c.data, c.dataLength);
    if (p == '*' && g == 't' && t == 'R') {
      if (c.value >= 75 && c.value <= 1200) fRasterRes = static_cast<int32_t>(c.value);
      // The new resolution rebuilds the simple planes, but must not overwrite a raster
      // configuration, which carries its own resolutions.
      if (!fCRD) simpleColour(fSimpleMode);
      return true;
    }
    if (p == '*' && g == 'p' && (t == 'X' || t == 'Y')) {  // cursor in PCL units
      if (t == 'Y') moveY(c, fUnits);
      else if (!fInRaster) moveX(c, fUnits);
      return true;
    }
    if (p == '&' && g == 'a' && (t == 'V' || t == 'H')) {  // cursor in decipoints
      if (t == 'V') moveY(c, 720);
      else if (!fInRaster) moveX(c, 720);
      return true;
    }
    if (p == '&' && g == 'l') {
      if (t == 'A') fPaperCode = c.value;
      // Top margin in lines of the vertical spacing (lines per inch, or
      // the spacing itself in 1/48 inch).
      if (t == 'D' && c.value > 0 && c.value <= 48) fVMI = kInternalUnits / c.value;
      if (t == 'C' && c.value >= 0 && c.value <= 48L * 14) fVMI = c.value * kInternalUnits / 48;
      // At the default spacing of 7200 / 6 = 1200 units, three lines make a margin of 3600 units,
      // half an inch.
      if (t == 'E' && c.value >= 0 && c.value <= 1000) fTopMargin = std::min(c.value * fVMI, kMaxPosition);
      // Only an explicit 0 ejects the page; the command without a number also has value 0 and must
      // not.
      if (t == 'H' && c.hasValue && c.value == 0) return endPage(false);  // eject page
      return true;
    }
    if (p == '&' && g == 'u' && t == 'D') {
      if (c.value >= 96 && c.value <= 7200) fUnits = c.value;
      return true;
    }
    return true;
  }

  const TPCLDecodeLimits& fLimits;
  const inkmodel::TInkModel& fInkModel;
  TPCLDecodeResult& fResult;
  const std::function<void(const TPCLPageImage&)>& fOnPage;
  std::string fError;

  std::vector<TComponent> fComponents;
  std::vector<TPlaneRef> fPlanes;
  // One buffer per plane, holding the latest decoded row; fSeedLen tells how many of its bytes are
  // in use.
  std::vector<std::vector<uint8_t>> fSeed;
  std::vector<size_t> fSeedLen;
  size_t fPlaneCap = 0;
  size_t fPlaneIndex = 0;
  int32_t fCanvasX = 300, fCanvasY = 300;
  long fSimpleMode = 1;
  int32_t fRasterRes = 300;
  int fMethod = 0;
  long fUnits = 300;
  long fPaperCode = 2;
  // True while a raster configuration, not a simple colour mode, defines the components.
  bool fCRD = false;
  bool fInRaster = false;
  bool fDirty = false;
  long fCursorX = 0, fCursorY = 0;  // 1/7200 inch from the left edge and the top margin
  long fTopMargin = 0;              // none unless the stream sets one
  long fVMI = kInternalUnits / 6;
  long fRasterLeft = 0;  // canvas column of raster column 0, from the page's left edge
  // The next canvas row to draw, counted from the top of the sheet with the margin included.
  long fRow = 0;
  size_t fPagesDone = 0;
  TPCLPageImage fPage;
  std::vector<uint8_t> fInk;  // K, C, M, Y per canvas pixel
  std::vector<uint8_t> fRowInked;
};

// The limit counts input bytes, not output characters, so the text may grow longer than max
// through escapes such as \x00.
std::string escaped(const uint8_t* d, size_t n, size_t max) {
  std::string s;
  char buf[8];
  for (size_t i = 0; i < n && i < max; ++i) {
    const uint8_t c = d[i];
    if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '"' || c == '\\') {
      s += '\\';
      s += char(c);
    } else if (c >= 0x20 && c < 0x7F) s += char(c);
    else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  if (n > max) s += "...";
  return s;
}

std::string hex(const uint8_t* d, size_t n, size_t max) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < n && i < max; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", d[i]);
    s += buf;
  }
  if (n > max) s += " ...";
  return s;
}

// Reads the length of the object identifier from byte 6, followed by the identifier, a type byte,
// a length byte and the value. Data that does not start with the PML mark gives an empty string,
// which tells describe to fall back to its general form.
std::string describePML(const uint8_t* d, size_t n) {
  if (n < 7 || std::memcmp(d, "PML ", 4) != 0) return "";
  const size_t oidLen = d[6];
  // The type and length bytes must exist before they are read below.
  if (7 + oidLen + 2 > n) return "PML request (malformed)";
  std::string s = "PML request, object ";
  char buf[8];
  for (size_t i = 0; i < oidLen; ++i) {
    std::snprintf(buf, sizeof buf, i ? ".%02X" : "%02X", d[7 + i]);
    s += buf;
  }
  const uint8_t type = d[7 + oidLen];
  const size_t valueLen = d[8 + oidLen];
  std::snprintf(buf, sizeof buf, "%02X", type);
  s += std::string(", type ") + buf;
  if (9 + oidLen + valueLen > n) return s + ", value (malformed)";
  if (valueLen == 0) return s + ", no value";
  long v = 0;
  // At most four bytes, the first the most significant, enter the number, while the hex text shows
  // up to eight.
  for (size_t i = 0; i < valueLen && i < 4; ++i) v = (v << 8) | d[9 + oidLen + i];
  s += ", value " + hex(d + 9 + oidLen, valueLen, 8);
  // A single byte is shown as signed, so FF reads as -1.
  if (valueLen == 1) s += " (" + std::to_string(static_cast<int8_t>(v)) + ")";
  else s += " (" + std::to_string(v) + ")";
  return s;
}

// Writes a command in its full form, so each part of a combined sequence appears with its own
// prefix: \e&l1o2A is listed as \e&l1O and \e&l2A.
std::string describe(const TCommand& c) {
  switch (c.kind) {
    case TCommand::eFormFeed: return "\\f";
    case TCommand::eTwoChar: return std::string("\\e") + c.term;
    case TCommand::eText: {
      bool zeros = std::all_of(c.data, c.data + c.dataLength, [](uint8_t b) { return b == 0; });
      if (zeros) return std::to_string(c.dataLength) + " zero bytes";
      return "text " + std::to_string(c.dataLength) + " bytes \"" + escaped(c.data, c.dataLength, 200) + "\"";
    }
    case TCommand::eParam: break;
  }
  std::string s = "\\e";
  s += c.param;
  if (c.group) s += c.group;
  if (c.hasValue) s += std::to_string(c.value);
  else if (c.value < 0) s += "-";
  s += c.term;
  if (c.data) {
    s += " [" + std::to_string(c.dataLength) + " bytes]";
    if (c.param == '&' && c.group == 'b') {
      std::string pml = describePML(c.data, c.dataLength);
      if (!pml.empty()) return s + " " + pml;
    }
    if (c.param == '*' && c.group == 'g' && c.dataLength >= 2 && c.data[0] == 2) {
      s += " configure raster data, " + std::to_string(c.data[1]) + " components:";
      // The second test stops the list at the last complete entry when the block is shorter than
      // its count claims.
      for (size_t i = 0; i < c.data[1] && 2 + 6 * i + 6 <= c.dataLength; ++i) {
        const uint8_t* p = c.data + 2 + 6 * i;
        s += " " + std::to_string(be16(p)) + "x" + std::to_string(be16(p + 2)) + "/" + std::to_string(be16(p + 4));
      }
      return s;
    }
    // Raster rows show only their length, since their bytes would swamp the listing.
    if (!(c.param == '*' && c.group == 'b')) s += " " + hex(c.data, c.dataLength, 16);
  }
  return s;
}

}  // namespace

// A page without pixel data also counts as blank.
bool TPCLPageImage::IsBlank() const {
  return std::all_of(fRGB.begin(), fRGB.end(), [](uint8_t b) { return b == 255; });
}

TPCLDecodeResult TPCLDecoder::Render(const uint8_t* data, size_t length,
                                     const std::function<void(const TPCLPageImage&)>& onPage) const {
  TPCLDecodeResult result;
  TParser parser(data, length);
  TRenderer renderer(fLimits, fInk, result, onPage);
  TCommand c;
  while (parser.next(c)) {
    // The count is tested before the command runs, so the one that exceeds the limit has no
    // effect.
    if (++result.fStats.fCommands > fLimits.fMaxCommands) {
      result.fOK = false;
      result.fError = "too many commands";
      return result;
    }
    if (c.kind == TCommand::eParam && c.param == '&' && c.group == 'b' && c.term == 'W') ++result.fStats.fPMLRequests;
    if (!renderer.command(c)) {
      result.fOK = false;
      result.fError = renderer.error() + " at byte " + std::to_string(c.offset);
      return result;
    }
  }
  if (!parser.error().empty()) {
    result.fOK = false;
    result.fError = parser.error();
  }
  // finish runs even after a parse error, so a page already begun is still delivered. An error of
  // its own is recorded only if the parser had none.
  if (!renderer.finish() && result.fOK) {
    result.fOK = false;
    result.fError = renderer.error();
  }
  return result;
}

TPCLDecodeResult TPCLDecoder::Dump(const uint8_t* data, size_t length,
                                   const std::function<void(const std::string&)>& line) const {
  TPCLDecodeResult result;
  TParser parser(data, length);
  TCommand c;
  while (parser.next(c)) {
    if (++result.fStats.fCommands > fLimits.fMaxCommands) {
      result.fOK = false;
      result.fError = "too many commands";
      return result;
    }
    if (c.kind == TCommand::eText && c.dataLength > 0 && c.data[0] == '@') {
      // PJL: one line per command line.
      size_t start = 0;
      for (size_t i = 0; i < c.dataLength; ++i) {
        // The second condition brings out a last line that has no newline.
        if (c.data[i] == '\n' || i + 1 == c.dataLength) {
          line("PJL \"" + escaped(c.data + start, i + 1 - start, 200) + "\"");
          start = i + 1;
        }
      }
      continue;
    }
    if (c.kind == TCommand::eParam && c.param == '&' && c.group == 'b' && c.term == 'W') ++result.fStats.fPMLRequests;
    line(describe(c));
  }
  if (!parser.error().empty()) {
    result.fOK = false;
    result.fError = parser.error();
  }
  return result;
}

// Stops at the first raster row or plane. The last print quality before that point counts, but the
// first component count is kept. Parse errors are not reported; the caller gets what was found up
// to there.
TPCLJobQuality ScanJobQuality(const uint8_t* data, size_t length) {
  TPCLJobQuality q;
  TParser parser(data, length);
  TCommand c;
  // The job's set-up is a few hundred commands at most.
  for (size_t n = 0; n < 100000 && parser.next(c); ++n) {
    if (c.kind != TCommand::eParam) continue;
    if (c.param == '*' && c.group == 'b' && (c.term == 'W' || c.term == 'V')) break;
    if (c.param == '*' && c.group == 'o' && c.term == 'M') {
      q.fHasPrintQuality = true;
      q.fPrintQuality = c.value;
    } else if (c.param == '*' && c.group == 'g' && c.term == 'W' && q.fComponents == 0 && c.dataLength >= 2 &&
               c.data[0] == 2) {
      q.fComponents = c.data[1];
    }
  }
  return q;
}

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  constexpr std::streamoff kMaxInput = std::streamoff(1) << 30;
  // A negative size means that the stream could not tell its length, so nothing is allocated for
  // it.
  if (size < 0 || size > kMaxInput) {
    error = path + " is too large";
    return false;
  }
  in.seekg(0);
  out.resize(size_t(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

// Lines are written as they are parsed, so the listing up to a fault is already out when the error
// message follows. Returns 0 on success and 1 on failure.
int PCLDumpFile(const std::string& path, std::FILE* out, std::FILE* err) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readFile(path, bytes, error)) {
    std::fprintf(err, "ferljet pcl dump: %s\n", error.c_str());
    return 1;
  }
  TPCLDecodeResult r = TPCLDecoder().Dump(bytes.data(), bytes.size(),
                                          [out](const std::string& l) { std::fprintf(out, "%s\n", l.c_str()); });
  if (!r.fOK) {
    std::fprintf(err, "ferljet pcl dump: %s: %s\n", path.c_str(), r.fError.c_str());
    return 1;
  }
  return 0;
}

int PCLRenderFile(const std::string& path, const std::string& prefix, std::FILE* out, std::FILE* err,
                  const inkmodel::TInkModel& ink) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readFile(path, bytes, error)) {
    std::fprintf(err, "ferljet pcl render: %s\n", error.c_str());
    return 1;
  }
  int pageNo = 0;
  // The page callback cannot stop the decoder, so after a failed write this flag makes it ignore
  // the remaining pages.
  bool writeFailed = false;
  TPCLDecodeResult r = TPCLDecoder({}, ink).Render(bytes.data(), bytes.size(), [&](const TPCLPageImage& page) {
    if (writeFailed) return;
    // Pages are numbered from 1: the prefix scan gives scan-1.png, scan-2.png and so on.
    const std::string name = prefix + "-" + std::to_string(++pageNo) + ".png";
    std::string why;
    if (!WritePNG(name, page, &why)) {
      std::fprintf(err, "ferljet pcl render: %s\n", why.c_str());
      writeFailed = true;
      return;
    }
    std::fprintf(out, "%s: %d x %d pixels at %d x %d dpi, %d rows printed\n", name.c_str(), page.fWidth, page.fHeight,
                 page.fXDpi, page.fYDpi, page.fRowsPrinted);
  });
  // The write error was already printed inside the callback, so this returns without a second
  // message.
  if (writeFailed) return 1;
  if (!r.fOK) {
    std::fprintf(err, "ferljet pcl render: %s: %s\n", path.c_str(), r.fError.c_str());
    return 1;
  }
  if (pageNo == 0) std::fprintf(out, "no pages\n");
  return 0;
}
