// SPDX-License-Identifier: GPL-2.0-or-later
// Band renderer: plays a page's pictures into a 300-row band bitmap, one band
// at a time, turns landscape and automatic back-side bands into the
// printer's row order, and hands every row to the halftoner and every
// non-blank row to the PCL encapsulator.
#include "job/band_renderer.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/color_match.h"
#include "imaging/halftoner.h"
#include "imaging/model_rules.h"
#include "imaging/print_guru.h"
#include "job/print_drv.h"
#include "job/status_monitor.h"
#include "pcl/pcl_encapsulator.h"
#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/picture.h"
#include "platform/region.h"
#include "platform/view.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/page_units.h"

namespace {

constexpr int32 kWidestRow = 2600;
#ifndef FERLJET_PAGE_MESSAGE
#define FERLJET_PAGE_MESSAGE ""
#endif

// Enciphered at compile time: the plain text never reaches the driver file.
constexpr TEncipheredMessage EncryptedMessage = encipherPageMessage(FERLJET_PAGE_MESSAGE);

inline uint32* pixelRow(BBitmap* bitmap, int32 row) {
  return reinterpret_cast<uint32*>(static_cast<uint8*>(bitmap->Bits()) + ptrdiff_t(row) * bitmap->BytesPerRow());
}

// Halftones `count` rows of a band (rows `stride` bytes apart, `w` pixels
// each, the first one numbered rasterNumberBase) and sends every row that is
// not blank.
void sendBandRows(const uint8* rows, int32 stride, int32 w, int32 rasterNumberBase, int32 count) {
  for (int32 row = 0; row < count; ++row) {
    bool rowIsBlank = false;
    unsigned char* src = const_cast<unsigned char*>(rows + size_t(row) * size_t(stride));
    TRaster& raster = gHalftoner->Halftone32(rasterNumberBase + row, src, w, rowIsBlank);
    if (!rowIsBlank) gPCLEncap->printRasters(raster, rasterNumberBase + row);
  }
}

// Threads the job may use now: those the process may run on.
int32 usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? int32(n) : 1;
}

// Rows the band pipeline hands on at a time, and the chunks it holds: three
// chunks of 60 rows keep the workers as busy as two half bands did, in 60 %
// of the memory (what the workers need is a chunk ready whenever they finish
// one, not a deep queue: their work and the job thread's are about even).
constexpr int32 kChunkRows = 60;
static_assert(kBandRows % kChunkRows == 0, "a band is whole chunks");
constexpr int64 kSlots = 3;

// A page's bands on several threads, in chunks of rows, through kSlots slots.
// The job thread draws a band, then colour matches each chunk of its rows
// into the ink rows of a slot. (Matching stays on the job thread: threads
// started for every chunk to share it out cost more than they saved as soon
// as the cores were busy with anything else.) Worker
// threads that live as long as the page take the chunks in order: with a
// colour halftoner one dithers black and one cyan, magenta and yellow, each
// into the slot's rows of planes, and a third compresses and sends them;
// with the gray halftoner one worker dithers and sends. So while the job
// thread matches chunk n, earlier chunks are dithered and sent, and a worker
// that finds its next chunk ready goes on without waiting.
// Every ink's rows are dithered by the same ditherer in the same order as on
// the job thread alone, every plane of a sent row comes from that row, rows
// are sent in page order by the one encapsulator, and matching depends on
// the colour only, so the printer gets the same bytes.
class TBandPipeline {
 public:
  explicit TBandPipeline(int32 w) : fWidth(w) {
    fColor = dynamic_cast<TColorHalftoner*>(gHalftoner);
    fInkBytes = gHalftoner->inkBytes(w);
    for (TSlot& slot : fSlots) {
      slot.fInks = static_cast<uint8*>(gMemMgr->AllocBlock(fInkBytes * kChunkRows, __FILE__, __LINE__, "", 1, 24));
    }
    if (fColor) {
      // Each row's planes: as many bytes as the halftoner's own planes hold.
      for (int32 p = 0; p < gHalftoner->fNumPlanes; ++p) {
        fPlaneAt[p] = fRowBytes;
        fRowBytes += gHalftoner->fPlane[p].fCapacity;
      }
      for (TSlot& slot : fSlots) {
        slot.fPlanes =
            static_cast<uint8*>(gMemMgr->AllocBlock(size_t(fRowBytes) * kChunkRows, __FILE__, __LINE__, "", 1, 24));
      }
      fBlackOut = new TRaster(gHalftoner->fType, fColor->fWidth);
      fColorOut = new TRaster(gHalftoner->fType, fColor->fWidth);
    }
    if (!buffersReady()) return;
    try {
      if (fColor) {
        fWorkers.emplace_back(&TBandPipeline::ditherLoop, this, true);
        fWorkers.emplace_back(&TBandPipeline::ditherLoop, this, false);
        fWorkers.emplace_back(&TBandPipeline::sendLoop, this);
      } else {
        fWorkers.emplace_back(&TBandPipeline::ditherAndSendLoop, this);
      }
      fReady = true;
    } catch (const std::system_error&) {
      // Not every worker started: the page goes on the job thread alone.
    }
  }

  ~TBandPipeline() {
    wait();
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fStop = true;
    }
    fChanged.notify_all();
    for (std::thread& t : fWorkers) t.join();
    for (TSlot& slot : fSlots) {
      if (slot.fInks) gMemMgr->FreeBlock(slot.fInks);
      if (slot.fPlanes) gMemMgr->FreeBlock(slot.fPlanes);
    }
    delete fBlackOut;
    delete fColorOut;
  }

  bool ready() const { return fReady; }

  // Hands on a drawn band; the band's pixels are not used once this returns.
  void send(BBitmap* band, int32 rasterNumberBase) {
    const uint8* bits = static_cast<const uint8*>(band->Bits());
    const int32 stride = band->BytesPerRow();
    for (int32 first = 0; first < kBandRows; first += kChunkRows) {
      sendChunk(bits + size_t(first) * size_t(stride), stride, rasterNumberBase + first, first > 0);
    }
  }

  // Hands on a drawn landscape band, turned into portrait rows (half turned
  // too for a back side) a chunk at a time in `buffer`, a chunk and the row
  // above it high.
  void sendTurned(BBitmap* landscape, bool backSide, BBitmap* buffer, int32 rasterNumberBase) {
    const uint8* bits = static_cast<const uint8*>(buffer->Bits());
    const int32 stride = buffer->BytesPerRow();
    for (int32 first = 0; first < kBandRows; first += kChunkRows) {
      const int32 from = first > 0 ? first - 1 : first;
      turnBandRows(landscape, backSide, from, first + kChunkRows - from, buffer);
      sendChunk(bits + size_t(first - from) * size_t(stride), stride, rasterNumberBase + first, first > 0);
    }
  }

  // Everything handed over is sent.
  void wait() {
    std::unique_lock<std::mutex> lock(fMutex);
    fChanged.wait(lock, [this] { return fSent == fMatched; });
  }

 private:
  struct TSlot {
    // Written by the job thread, read by the ditherers.
    uint8* fInks = nullptr;
    bool fBlank[kChunkRows] = {};
    int32 fRasterNumberBase = 0;
    // The dithered rows (colour halftoner): each row's planes one after the
    // other, and the chunk's blank rows and first row again, for the sender
    // (the job thread may refill the inks while the sender is still on them).
    uint8* fPlanes = nullptr;
    int32 fLength[kChunkRows][8] = {};
    bool fSendBlank[kChunkRows] = {};
    int32 fSendBase = 0;
  };

  bool buffersReady() const {
    for (const TSlot& slot : fSlots) {
      if (slot.fInks == nullptr || (fColor && slot.fPlanes == nullptr)) return false;
    }
    return true;
  }

  // Chunk n lives in slot n % kSlots. Counts, under fMutex: chunks matched,
  // dithered by the black and the colour worker, and sent.
  // `continuesBand`: the band's row before `bits` is the last row of chunk n - 1.
  void sendChunk(const uint8* bits, int32 stride, int32 rasterNumberBase, bool continuesBand) {
    const int64 n = fMatched;
    TSlot& slot = fSlots[n % kSlots];
    const TSlot& before = fSlots[(n + kSlots - 1) % kSlots];
    {
      // The slot's inks held chunk n - kSlots: it must be dithered.
      std::unique_lock<std::mutex> lock(fMutex);
      fChanged.wait(lock, [this, n] { return std::min(fBlackDone, fColorDone) >= n - kSlots + 1; });
    }
    slot.fRasterNumberBase = rasterNumberBase;
    const size_t rowPixelBytes = size_t(fWidth) * 4;
    for (int32 row = 0; row < kChunkRows; ++row) {
      const uint8* src = bits + ptrdiff_t(row) * stride;
      uint8* inks = slot.fInks + size_t(row) * size_t(fInkBytes);
      // A row that repeats the one above it takes that row's inks (matching
      // depends on the colour only): most rows of a picture scaled up to the
      // printer's resolution repeat the row above. The chunk before is
      // still in its slot; only the matcher's one-entry cache is left as it
      // was, and it never changes a match.
      const uint8* aboveInks = nullptr;
      bool aboveBlank = false;
      if (row > 0) {
        aboveInks = inks - fInkBytes;
        aboveBlank = slot.fBlank[row - 1];
      } else if (continuesBand) {
        aboveInks = before.fInks + size_t(kChunkRows - 1) * size_t(fInkBytes);
        aboveBlank = before.fBlank[kChunkRows - 1];
      }
      if (aboveInks != nullptr && std::memcmp(src, src - stride, rowPixelBytes) == 0) {
        if (!aboveBlank) std::memcpy(inks, aboveInks, size_t(fInkBytes));
        slot.fBlank[row] = aboveBlank;
        continue;
      }
      slot.fBlank[row] = gHalftoner->inkRow(src, fWidth, gColorMatch, inks);
    }
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fMatched = n + 1;
    }
    fChanged.notify_all();
  }

  // Waits until `ready` holds or the pipeline stops; false when it stopped.
  template <typename F>
  bool waitFor(F ready) {
    std::unique_lock<std::mutex> lock(fMutex);
    fChanged.wait(lock, [&] { return fStop || ready(); });
    return !fStop || ready();
  }

  void finished(int64& count) {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      ++count;
    }
    fChanged.notify_all();
  }

  // The gray halftoner's worker: dithers and sends each chunk.
  void ditherAndSendLoop() {
    for (int64 n = 0;; ++n) {
      if (!waitFor([this, n] { return fMatched > n; })) return;
      TSlot& slot = fSlots[n % kSlots];
      for (int32 row = 0; row < kChunkRows; ++row) {
        if (slot.fBlank[row]) continue;
        const int32 number = slot.fRasterNumberBase + row;
        TRaster& raster = gHalftoner->ditherInks(number, slot.fInks + size_t(row) * size_t(fInkBytes), fWidth);
        gPCLEncap->printRasters(raster, number);
      }
      std::lock_guard<std::mutex> lock(fMutex);
      fBlackDone = fColorDone = fSent = n + 1;
      fChanged.notify_all();
    }
  }

  // One half of each colour chunk's dithering: black or the three colours.
  // A chunk's planes go into its slot once the chunk before in that slot
  // has been sent.
  void ditherLoop(bool black) {
    TRaster& out = black ? *fBlackOut : *fColorOut;
    const int32 first = black ? 0 : fColor->blackPlanes();
    const int32 end = black ? fColor->blackPlanes() : out.fNumPlanes;
    for (int64 n = 0;; ++n) {
      if (!waitFor([this, n] { return fMatched > n && fSent >= n - kSlots + 1; })) return;
      TSlot& slot = fSlots[n % kSlots];
      if (black) {
        std::copy(std::begin(slot.fBlank), std::end(slot.fBlank), std::begin(slot.fSendBlank));
        slot.fSendBase = slot.fRasterNumberBase;
      }
      for (int32 row = 0; row < kChunkRows; ++row) {
        if (slot.fBlank[row]) continue;
        const unsigned long number = unsigned(slot.fRasterNumberBase + row);
        const uint8* rowInks = slot.fInks + size_t(row) * size_t(fInkBytes);
        if (black) {
          fColor->ditherBlackInks(number, rowInks, fWidth, out);
        } else {
          fColor->ditherColorInks(number, rowInks, fWidth, out);
        }
        uint8* rowPlanes = slot.fPlanes + size_t(row) * size_t(fRowBytes);
        for (int32 p = first; p < end; ++p) {
          std::memcpy(rowPlanes + fPlaneAt[p], out.fPlane[p].fBits, size_t(out.fPlane[p].fLength));
          slot.fLength[row][p] = out.fPlane[p].fLength;
        }
      }
      finished(black ? fBlackDone : fColorDone);
    }
  }

  // Puts each dithered row's planes into the halftoner's raster and sends
  // it, chunk after chunk.
  void sendLoop() {
    TRaster& raster = *gHalftoner;
    for (int64 n = 0;; ++n) {
      if (!waitFor([this, n] { return std::min(fBlackDone, fColorDone) > n; })) return;
      const TSlot& slot = fSlots[n % kSlots];
      for (int32 row = 0; row < kChunkRows; ++row) {
        if (slot.fSendBlank[row]) continue;
        const uint8* rowPlanes = slot.fPlanes + size_t(row) * size_t(fRowBytes);
        for (int32 p = 0; p < raster.fNumPlanes; ++p) {
          std::memcpy(raster.fPlane[p].fBits, rowPlanes + fPlaneAt[p], size_t(slot.fLength[row][p]));
          raster.fPlane[p].fLength = slot.fLength[row][p];
        }
        gPCLEncap->printRasters(raster, slot.fSendBase + row);
      }
      finished(fSent);
    }
  }

  int32 fWidth;
  TColorHalftoner* fColor = nullptr;
  long fInkBytes = 0;
  TSlot fSlots[kSlots];
  int32 fPlaneAt[8] = {};
  int32 fRowBytes = 0;
  TRaster* fBlackOut = nullptr;
  TRaster* fColorOut = nullptr;
  bool fReady = false;
  std::mutex fMutex;
  std::condition_variable fChanged;
  int64 fMatched = 0;
  int64 fBlackDone = 0;
  int64 fColorDone = 0;
  int64 fSent = 0;
  bool fStop = false;
  std::vector<std::thread> fWorkers;
};

bool pageMessageIsEmpty() {
  char message[kPageMessageLength];
  FibonacciDecrypt(EncryptedMessage.data(), kPageMessageLength, message);
  return message[0] == '\0';
}

// The landscape band is turned into portrait rows a chunk at a time (see
// setup_bitmap): the portrait bitmap then holds the row above the chunk and
// the chunk.
bool turnedInChunks(const TPrintDrv& drv) {
  return drv.fLandscapeBitmap != nullptr && drv.fPortraitBitmap->Height() == kChunkRows + 1;
}

bool isAutomaticBackSide(int32 pageIndex) {
  return gJobSettings->getUseAutoDuplexer() != 0 && gJobSettings->getDuplexEngaged() != 0 && (pageIndex % 2) == 1;
}

}  // namespace

int32 gBandThreads = 0;

void FibonacciDecrypt(const char* in, int32 length, char* out) {
  uint8 older = kPageMessageSeedOlder;
  uint8 s = kPageMessageSeedFirst;
  for (int32 i = 0; i < length; ++i) {
    out[i] = char(uint8(uint8(in[i]) - s));
    uint8 next = uint8(older + s);
    older = s;
    s = next;
  }
}

void decipherPageMessage(char out[128]) {
  FibonacciDecrypt(EncryptedMessage.data(), kPageMessageLength, out);
  out[kPageMessageLength - 1] = '\0';
}

void drawPageMessage(BView* view, const TEncipheredMessage& enciphered) {
  char* message = static_cast<char*>(gMemMgr->AllocBlock(kPageMessageLength, __FILE__, __LINE__, "", 1, 24));
  FJ_ASSERT(message);
  FibonacciDecrypt(enciphered.data(), kPageMessageLength, message);
  message[kPageMessageLength - 1] = '\0';
  if (message[0] != '\0') {
    view->PushState();
    view->SetHighColor(0, 0, 0, 255);
    view->SetLowColor(255, 255, 255, 255);
    view->SetFont(be_plain_font, B_FONT_ALL);
    view->SetFontSize(8);
    view->MovePenTo(76, 11);
    view->DrawString(message);
    view->PopState();
  }
  gMemMgr->FreeBlock(message);
}

TBandPlacement bandPlacement(int32 band, bool landscape, BRect printable, BPoint point, BRect rect) {
  float dx = 0;
  float dy = 0;
  if (landscape) {
    dx = printable.left - kBandPoints * float(band);
  } else {
    dy = printable.top - kBandPoints * float(band);
  }
  TBandPlacement p;
  p.fOrigin = BPoint(point.x + dx, point.y + dy);
  p.fClip = BRect(p.fOrigin.x + rect.left, p.fOrigin.y + rect.top, p.fOrigin.x + rect.right, p.fOrigin.y + rect.bottom);
  return p;
}

bool pictureReachesBand(BView* view, int32 band, bool landscape, BRect printable, BPoint point, BRect rect) {
  // What the band shows, in the view's coordinates, with a point to spare:
  // a picture clipped to a rectangle outside it cannot draw into the band.
  BRect frame = view->Frame();
  float scale = view->Scale();
  BRect visible(-1, -1, (frame.Width() + 1) / scale + 1, (frame.Height() + 1) / scale + 1);
  TBandPlacement p = bandPlacement(band, landscape, printable, point, rect);
  BRect reach(p.fClip.left, p.fClip.top, p.fClip.right + 1, p.fClip.bottom + 1);
  return reach.Intersects(visible);
}

void drawBand(BView* view, int32 band, bool landscape, BRect printable, int32 count, BPicture** pictures,
              BPoint* points, BRect* rects) {
  view->SetHighColor(255, 255, 255, 255);
  view->FillRect(view->Bounds(), B_SOLID_HIGH);
  BRegion* region = new BRegion();
  for (int32 i = 0; i < count; ++i) {
    if (!pictureReachesBand(view, band, landscape, printable, points[i], rects[i])) continue;
    FJ_ASSERT(pictures[i] != nullptr);
    TBandPlacement p = bandPlacement(band, landscape, printable, points[i], rects[i]);
    region->Set(p.fClip);
    view->ConstrainClippingRegion(region);
    view->DrawPicture(pictures[i], p.fOrigin);
  }
  view->ConstrainClippingRegion(nullptr);
  delete region;
}

void quarterTurnBand(BBitmap* landscape, BBitmap* portrait) {
  FJ_ASSERT(landscape && portrait);
  FJ_ASSERT(landscape->ColorSpace() == B_RGB32 && portrait->ColorSpace() == B_RGB32);
  int32 landscapeColumns = landscape->Width();  // 301
  int32 h = landscape->Height() - 1;            // W
  FJ_ASSERT(portrait->Width() == h + 1 && portrait->Height() == landscapeColumns);
  const uint8* src = static_cast<const uint8*>(landscape->Bits());
  int32 srcStride = landscape->BytesPerRow();
  for (int32 x = 0; x < landscapeColumns; ++x) {
    uint32* out = pixelRow(portrait, x);
    const uint8* column = src + ptrdiff_t(x) * 4;
    for (int32 j = 0; j <= h; ++j) { std::memcpy(&out[j], column + ptrdiff_t(h - j) * srcStride, 4); }
  }
}

void halfTurnBand(BBitmap* bitmap) {
  int32 bytesPerRow = bitmap->BytesPerRow();
  uint32* buffer = static_cast<uint32*>(gMemMgr->AllocBlock(bytesPerRow, __FILE__, __LINE__, "", 1, 24));
  FJ_ASSERT(buffer);
  int32 c = int32(bitmap->Bounds().right);
  int32 topRow = 0;
  int32 bottomRow = bitmap->Height() - 1;
  while (topRow <= bottomRow) {
    uint32* top = pixelRow(bitmap, topRow);
    uint32* bottom = pixelRow(bitmap, bottomRow);
    std::memcpy(buffer, top, size_t(bytesPerRow));
    for (int32 i = 0; i <= c; ++i) top[i] = bottom[c - i];
    for (int32 i = 0; i <= c; ++i) bottom[i] = buffer[c - i];
    ++topRow;
    --bottomRow;
  }
  gMemMgr->FreeBlock(buffer);
}

void turnBandRows(BBitmap* landscape, bool backSide, int32 first, int32 count, BBitmap* out) {
  FJ_ASSERT(landscape && out && landscape->ColorSpace() == B_RGB32 && out->ColorSpace() == B_RGB32);
  const int32 h = landscape->Height() - 1;  // the portrait band's last column
  const int32 lastRow = landscape->Width() - 1;
  FJ_ASSERT(out->Width() == h + 1 && count <= out->Height() && first >= 0 && first + count - 1 <= lastRow);
  const uint8* src = static_cast<const uint8*>(landscape->Bits());
  const int32 srcStride = landscape->BytesPerRow();
  for (int32 k = 0; k < count; ++k) {
    uint32* to = pixelRow(out, k);
    const int32 x = first + k;
    if (!backSide) {
      // Portrait (column j, row x) = landscape (column x, row h - j).
      const uint8* column = src + ptrdiff_t(x) * 4;
      for (int32 j = 0; j <= h; ++j) std::memcpy(&to[j], column + ptrdiff_t(h - j) * srcStride, 4);
    } else {
      // Half turned after: (column j, row x) = portrait (h - j, lastRow - x)
      // = landscape (column lastRow - x, row j).
      const uint8* column = src + ptrdiff_t(lastRow - x) * 4;
      for (int32 j = 0; j <= h; ++j) std::memcpy(&to[j], column + ptrdiff_t(j) * srcStride, 4);
    }
  }
}

void TPrintDrv::setup_bitmap() {
  fLandscapeBitmap = nullptr;
  BRect r = gJobSettings->getPrintableRect();
  FJ_ASSERT(r.left < r.right);
  FJ_ASSERT(r.top < r.bottom);
  int32 orientation = gJobSettings->getOrientation();
  if (orientation == eLandscape) { r = BRect(r.top, r.left, r.bottom, r.right); }
  int32 w = determineWidthInPixelsOfRaster(r);
  FJ_ASSERT(w <= kWidestRow);

  // A landscape band is turned into portrait rows; without a page message to
  // draw on the portrait band, that is done a chunk of rows at a time (and
  // the row above it), so the portrait bitmap holds a chunk, not a band.
  const bool inChunks = orientation == eLandscape && pageMessageIsEmpty();
  BRect portraitBounds(0, 0, float(w), float(inChunks ? kChunkRows : kBandRows));
  fPortraitBitmap = new BBitmap(portraitBounds, B_RGB32, true, false);
  FJ_ASSERT(fPortraitBitmap && fPortraitBitmap->IsValid());
  fPortraitView = new BView(portraitBounds, "Test", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  fPortraitView->SetDrawsForPrint(true);
  fPortraitBitmap->AddChild(fPortraitView);

  if (orientation == eLandscape) {
    BRect landscapeBounds(0, 0, float(kBandRows), float(w));
    fLandscapeBitmap = new BBitmap(landscapeBounds, B_RGB32, true, false);
    FJ_ASSERT(fLandscapeBitmap && fLandscapeBitmap->IsValid());
    std::memset(fLandscapeBitmap->Bits(), 0xFF, size_t(fLandscapeBitmap->BitsLength()));
    fLandscapeView = new BView(landscapeBounds, "land", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    fLandscapeView->SetDrawsForPrint(true);
    fLandscapeBitmap->AddChild(fLandscapeView);
    fCurrentView = fLandscapeView;
    fCurrentBitmap = fLandscapeBitmap;
  } else {
    FJ_ASSERT(orientation == ePortrait);
    std::memset(fPortraitBitmap->Bits(), 0xFF, size_t(fPortraitBitmap->BitsLength()));
    fCurrentView = fPortraitView;
    fCurrentBitmap = fPortraitBitmap;
  }
}

int32 TPrintDrv::determineWidthInPixelsOfRaster(BRect a_rect) {
  FJ_ASSERT(a_rect.left < a_rect.right);
  FJ_ASSERT(a_rect.top < a_rect.bottom);
  double width = double(a_rect.right - a_rect.left) * kDotsPerInch / kPointsPerInch + 0.5;
  int32 w = int32(width);
  return (w + 7) / 8 * 8;
}

bool printBands(TPrintDrv& drv, int32 count, BPicture** pictures, BPoint* points, BRect* rects, int32 pageIndex,
                TPictureLoader* loader) {
  FJ_ASSERT(drv.fCurrentView && drv.fPortraitView && drv.fPortraitBitmap);
  drv.fCurrentView->SetScale(kDotsPerPointFloat);
  drv.fPortraitBitmap->Lock();
  drv.fPortraitView->SetScale(kDotsPerPointFloat);
  drv.fPortraitBitmap->Unlock();

  const char* model = gJobSettings->getPrinterModel();
  int32 quality = gJobSettings->getQuality();
  std::optional<THalftonerChoice> choice = halftonerChoice(model, quality);
  FJ_ASSERT(choice.has_value());
  if (choice->fKind == eGrayHalftonerKind) {
    gHalftoner = new TGrayHalftoner(choice->fRasterType, choice->fDitherType, kWidestRow);
  } else {
    gHalftoner = new TColorHalftoner(choice->fRasterType, choice->fDitherType, kWidestRow);
  }
  gColorMatch = new TColorMatch(plainPaper, normalQuality, photoMatching);

  bool landscape = gJobSettings->getOrientation() == eLandscape;
  BRect printable = gJobSettings->getPrintableRect();
  int32 numBands = gPrintGuru->GetNumBands();
  bool backSide = isAutomaticBackSide(pageIndex);
  const bool inChunks = turnedInChunks(drv);
  int32 first = backSide ? numBands - 1 : 0;
  int32 step = backSide ? -1 : 1;
  const int32 w = int32(drv.fPortraitBitmap->Bounds().right - drv.fPortraitBitmap->Bounds().left);
  const int32 cores = gBandThreads > 0 ? gBandThreads : usableCores();
  std::unique_ptr<TBandPipeline> pipeline;
  if (cores > 1) {
    pipeline = std::make_unique<TBandPipeline>(w);
    if (!pipeline->ready()) pipeline.reset();
  }

  // With a loader, each picture is read before the first band (in the
  // order the bands are drawn) that it reaches and let go after the last.
  std::vector<int32> lastBand;
  if (loader != nullptr) {
    lastBand.assign(size_t(count), -1);
    for (int32 b = first; b >= 0 && b < numBands; b += step) {
      for (int32 i = 0; i < count; ++i) {
        if (pictureReachesBand(drv.fCurrentView, b, landscape, printable, points[i], rects[i])) lastBand[size_t(i)] = b;
      }
    }
  }
  bool readOk = true;
  for (int32 b = first; b >= 0 && b < numBands && !jobStopped(); b += step) {
    for (int32 i = 0; loader != nullptr && i < count; ++i) {
      if (pictures[i] != nullptr ||
          !pictureReachesBand(drv.fCurrentView, b, landscape, printable, points[i], rects[i])) {
        continue;
      }
      pictures[i] = loader->load(i);
      if (pictures[i] == nullptr) readOk = false;
    }
    if (!readOk) break;
    if (gStatusWindow) {
      gStatusWindow->Lock();
      gStatusWindow->moveToNextBand();
      gStatusWindow->Unlock();
    }
    drawBand(drv.fCurrentView, b, landscape, printable, count, pictures, points, rects);

    drv.fPortraitBitmap->Lock();
    drv.fCurrentView->Sync();
    if (!inChunks) {
      if (landscape) quarterTurnBand(drv.fLandscapeBitmap, drv.fPortraitBitmap);
      drv.fPortraitView->Sync();
      if (backSide) halfTurnBand(drv.fPortraitBitmap);
      if (b == first) drawPageMessage(drv.fPortraitView, EncryptedMessage);
      drv.fPortraitView->Sync();
    }
    drv.fPortraitBitmap->Unlock();

    if (pipeline && inChunks) {
      pipeline->sendTurned(drv.fLandscapeBitmap, backSide, drv.fPortraitBitmap, drv.fRasterNumberBase);
    } else if (pipeline) {
      pipeline->send(drv.fPortraitBitmap, drv.fRasterNumberBase);
    } else if (inChunks) {
      for (int32 row = 0; row < kBandRows; row += kChunkRows) {
        turnBandRows(drv.fLandscapeBitmap, backSide, row, kChunkRows, drv.fPortraitBitmap);
        sendBandRows(static_cast<const uint8*>(drv.fPortraitBitmap->Bits()), drv.fPortraitBitmap->BytesPerRow(), w,
                     drv.fRasterNumberBase + row, kChunkRows);
      }
    } else {
      drv.processAndSend_bitmap();
    }
    drv.fRasterNumberBase += kBandRows;
    for (int32 i = 0; loader != nullptr && i < count; ++i) {
      if (lastBand[size_t(i)] != b) continue;
      delete pictures[i];
      pictures[i] = nullptr;
    }
  }
  pipeline.reset();  // the last band is sent before the page's objects go

  FJ_ASSERT(gColorMatch);
  delete gColorMatch;
  gColorMatch = nullptr;
  delete gHalftoner;
  gHalftoner = nullptr;
  return readOk;
}

void TPrintDrv::do_image(int32 count, BPicture** pictures, BPoint* points, BRect* rects, int32 pageIndex) {
  printBands(*this, count, pictures, points, rects, pageIndex, nullptr);
}

void TPrintDrv::processAndSend_bitmap() {
  int32 w = int32(fPortraitBitmap->Bounds().right - fPortraitBitmap->Bounds().left);
  sendBandRows(static_cast<const uint8*>(fPortraitBitmap->Bits()), fPortraitBitmap->BytesPerRow(), w, fRasterNumberBase,
               kBandRows);
}
