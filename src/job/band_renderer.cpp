// Band renderer: plays a page's pictures into a 300-row band bitmap, one band
// at a time, turns landscape and automatic back-side bands into the
// printer's row order, and hands every row to the halftoner and every
// non-blank row to the PCL encapsulator.
#include "job/band_renderer.h"

#include <cstring>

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

namespace {

constexpr float kBandScale = 300.0f / 72.0f;
constexpr int32 kBandRows = 300;
constexpr float kBandPoints = 72;
constexpr int32 kWidestRow = 2600;
#ifndef FERLJET_PAGE_MESSAGE
#define FERLJET_PAGE_MESSAGE ""
#endif

// Enciphered at compile time: the plain text never reaches the driver file.
constexpr TEncipheredMessage EncryptedMessage = encipherPageMessage(FERLJET_PAGE_MESSAGE);

inline uint32* pixelRow(BBitmap* bitmap, int32 row) {
  return reinterpret_cast<uint32*>(static_cast<uint8*>(bitmap->Bits()) + row * bitmap->BytesPerRow());
}

bool isAutomaticBackSide(int32 pageIndex) {
  return gJobSettings->getUseAutoDuplexer() != 0 && gJobSettings->getDuplexEngaged() != 0 &&
         (pageIndex % 2) == 1;
}

}  // namespace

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
  char* message =
      static_cast<char*>(gMemMgr->AllocBlock(kPageMessageLength, __FILE__, __LINE__, "", 1, 24));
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
  p.fClip = BRect(p.fOrigin.x + rect.left, p.fOrigin.y + rect.top, p.fOrigin.x + rect.right,
                  p.fOrigin.y + rect.bottom);
  return p;
}

void drawBand(BView* view, int32 band, bool landscape, BRect printable, int32 count,
              BPicture** pictures, BPoint* points, BRect* rects) {
  view->SetHighColor(255, 255, 255, 255);
  view->FillRect(view->Bounds(), B_SOLID_HIGH);
  // What the band shows, in the view's coordinates, with a point to spare:
  // a picture clipped to a rectangle outside it cannot draw into the band.
  BRect frame = view->Frame();
  float scale = view->Scale();
  BRect visible(-1, -1, (frame.Width() + 1) / scale + 1, (frame.Height() + 1) / scale + 1);
  BRegion* region = new BRegion();
  for (int32 i = 0; i < count; ++i) {
    TBandPlacement p = bandPlacement(band, landscape, printable, points[i], rects[i]);
    BRect reach(p.fClip.left, p.fClip.top, p.fClip.right + 1, p.fClip.bottom + 1);
    if (!reach.Intersects(visible)) continue;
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
  int32 h = landscape->Height() - 1;           // W
  FJ_ASSERT(portrait->Width() == h + 1 && portrait->Height() == landscapeColumns);
  const uint8* src = static_cast<const uint8*>(landscape->Bits());
  int32 srcStride = landscape->BytesPerRow();
  for (int32 x = 0; x < landscapeColumns; ++x) {
    uint32* out = pixelRow(portrait, x);
    const uint8* column = src + x * 4;
    for (int32 j = 0; j <= h; ++j) {
      std::memcpy(&out[j], column + (h - j) * srcStride, 4);
    }
  }
}

void halfTurnBand(BBitmap* bitmap) {
  int32 bytesPerRow = bitmap->BytesPerRow();
  uint32* buffer =
      static_cast<uint32*>(gMemMgr->AllocBlock(bytesPerRow, __FILE__, __LINE__, "", 1, 24));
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

void TPrintDrv::setup_bitmap() {
  fLandscapeBitmap = nullptr;
  BRect r = gJobSettings->getPrintableRect();
  FJ_ASSERT(r.left < r.right);
  FJ_ASSERT(r.top < r.bottom);
  int32 orientation = gJobSettings->getOrientation();
  if (orientation == eLandscape) {
    r = BRect(r.top, r.left, r.bottom, r.right);
  }
  int32 w = determineWidthInPixelsOfRaster(r);
  FJ_ASSERT(w <= kWidestRow);

  BRect portraitBounds(0, 0, float(w), float(kBandRows));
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
  double width = double(a_rect.right - a_rect.left) * 300.0 / 72.0 + 0.5;
  int32 w = int32(width);
  return (w + 7) / 8 * 8;
}

int32 TPrintDrv::do_image(int32 count, BPicture** pictures, BPoint* points, BRect* rects,
                          int32 pageIndex) {
  FJ_ASSERT(fCurrentView && fPortraitView && fPortraitBitmap);
  fCurrentView->SetScale(kBandScale);
  fPortraitBitmap->Lock();
  fPortraitView->SetScale(kBandScale);
  fPortraitBitmap->Unlock();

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
  int32 first = backSide ? numBands - 1 : 0;
  int32 step = backSide ? -1 : 1;

  for (int32 b = first; b >= 0 && b < numBands && !gUserCancel; b += step) {
    if (gStatusWindow) {
      gStatusWindow->Lock();
      gStatusWindow->moveToNextBand();
      gStatusWindow->Unlock();
    }
    drawBand(fCurrentView, b, landscape, printable, count, pictures, points, rects);

    fPortraitBitmap->Lock();
    fCurrentView->Sync();
    if (landscape) quarterTurnBand(fLandscapeBitmap, fPortraitBitmap);
    fPortraitView->Sync();
    if (backSide) halfTurnBand(fPortraitBitmap);
    if (b == first) drawPageMessage(fPortraitView, EncryptedMessage);
    fPortraitView->Sync();
    fPortraitBitmap->Unlock();

    processAndSend_bitmap();
    fRasterNumberBase += kBandRows;
  }

  FJ_ASSERT(gColorMatch);
  delete gColorMatch;
  gColorMatch = nullptr;
  delete gHalftoner;
  gHalftoner = nullptr;
  return 0;
}

void TPrintDrv::processAndSend_bitmap() {
  int32 w = int32(fPortraitBitmap->Bounds().right - fPortraitBitmap->Bounds().left);
  for (int32 row = 0; row < kBandRows; ++row) {
    bool rowIsBlank = false;
    unsigned char* src = reinterpret_cast<unsigned char*>(pixelRow(fPortraitBitmap, row));
    TRaster& raster = gHalftoner->Halftone32(fRasterNumberBase + row, src, w, rowIsBlank);
    if (!rowIsBlank) gPCLEncap->printRasters(raster, fRasterNumberBase + row);
  }
}
