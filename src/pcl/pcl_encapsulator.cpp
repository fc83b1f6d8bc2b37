// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/pcl_encapsulator.h"

#include <cstdio>
#include <cstring>

#include "imaging/model_rules.h"
#include "imaging/raster.h"
#include "pcl/compressor.h"
#include "pcl/pcl_bytes.h"
#include "pcl/pcl_cmd_queue.h"
#include "runtime/globals.h"
#include "runtime/mem_mgr.h"

TPCL_encapsulator* gPCLEncap = nullptr;

TPCLJobTraits TPCLJobTraits::Make(const char* model, int32 quality, int32 useAutoDuplexer, int32 duplexEngaged) {
  TPCLJobTraits t;
  std::snprintf(t.fPrinterModel, sizeof t.fPrinterModel, "%s", model ? model : "");
  t.fQuality = quality;
  t.fUseAutoDuplexer = useAutoDuplexer;
  t.fDuplexEngaged = duplexEngaged;
  return t;
}

TPCLJobTraits TPCLJobTraits::FromJobSettings() {
  FJ_ASSERT(gJobSettings);
  return Make(gJobSettings->getPrinterModel(), gJobSettings->getQuality(), gJobSettings->getUseAutoDuplexer(),
              gJobSettings->getDuplexEngaged());
}

TPCL_encapsulator::TPCL_encapsulator(const TPCLJobTraits& job) : fJob(job) {
  fPclCmdQ = new TPCL_Cmd_Queue;
  fMaxRasterWidthInBytes = kSeedRowWidthInBytes;
  std::optional<int32> method = compressionMethod(fJob.fPrinterModel);
  FJ_ASSERT(method.has_value());
  fCompressor = new TPCL_Compressor(fMaxRasterWidthInBytes, static_cast<eCompressionModeType>(*method));
  for (TRasterPlane& seed : fPlaneSeedRow) {
    seed.fCapacity = kSeedRowWidthInBytes;
    seed.fLength = 0;
    seed.fBits = static_cast<uint8*>(gMemMgr->AllocBlock(kSeedRowWidthInBytes, __FILE__, __LINE__, "", 1, 24));
    FJ_ASSERT(seed.fBits);
  }
  clearSeedRows();
}

TPCL_encapsulator::~TPCL_encapsulator() {
  delete fPclCmdQ;  // sends the command still held
  fPclCmdQ = nullptr;
  delete fCompressor;
  fCompressor = nullptr;
  for (TRasterPlane& seed : fPlaneSeedRow) {
    gMemMgr->FreeBlock(seed.fBits);
    seed.fBits = nullptr;
  }
}

void TPCL_encapsulator::setKResAndLevels(long x, long y, long levels) {
  fXKRes = static_cast<int32>(x);
  fYKRes = static_cast<int32>(y);
  fNumberOfKLevels = static_cast<int32>(levels);
}

void TPCL_encapsulator::setColorResAndLevels(long x, long y, long levels) {
  fXColorRes = static_cast<int32>(x);
  fYColorRes = static_cast<int32>(y);
  fNumberOfColorLevels = static_cast<int32>(levels);
}

void TPCL_encapsulator::sendCmd(const char* format, long value, const void* data, long len) {
  char cmd[32];
  std::snprintf(cmd, sizeof cmd, format, value);
  fPclCmdQ->sendCStringCMD(cmd, data, len);
}

void TPCL_encapsulator::sendCmd(const char* cmd) { fPclCmdQ->sendCStringCMD(cmd); }

void TPCL_encapsulator::sendBlock(const void* bytes, long len) {
  fPclCmdQ->sendBlock(static_cast<const char*>(bytes), len);
}

void TPCL_encapsulator::sendInt16(long value) {
  fPclCmdQ->sendInt16(static_cast<short>(static_cast<uint16>(value & 0xFFFF)));
}

void TPCL_encapsulator::clearSeedRows() {
  for (TRasterPlane& seed : fPlaneSeedRow) std::memset(seed.fBits, 0, fSeedRowWidthInBytes);
}

void TPCL_encapsulator::sendDownStartOfConnectionBytes() {
  static const char kZero = 0;
  for (int i = 0; i < 645; ++i) sendBlock(&kZero, 1);  // wakes the printer's input
  resetPrinter();
}

void TPCL_encapsulator::resetPrinter() {
  sendCmd("\x1b"
          "E");  // printer reset
}

void TPCL_encapsulator::moveCAP(long x, long y) {
  sendCmd("\x1b*p%ldX", x);  // cursor to column x
  sendCmd("\x1b*p%ldY", y);  // cursor to row y
}

void TPCL_encapsulator::rasterYOffset(long rows) {
  sendCmd("\x1b*b%ldY", rows);  // skip blank raster rows
}

void TPCL_encapsulator::TransmitCompressionMode() {
  sendCmd("\x1b*b%ldM", fCompressor->GetCompressionMode());  // raster compression method
}

void TPCL_encapsulator::startJob() {
  sendDownStartOfConnectionBytes();
  productSpecificJobStartStuff();
  sendCmd("\x1b&l%ldA", fPaperSize);  // page size
  sendCmd("\x1b&l1H");                // paper source: main tray
  sendCmd("\x1b&l0M");                // media type: plain
  FJ_ASSERT(fPQSetting == ePQDraft || fPQSetting == ePQNormal);
  sendCmd("\x1b*o%ldM", fPQSetting);  // print quality
  sendCmd("\x1b&u300D");              // unit of measure: 300 per inch
}

void TPCL_encapsulator::startPage() {
  sendCmd("\x1b&l-2H");  // preload the sheet
  moveCAP(0, 0);
  fLastLowestResRasterNumberPrinted = -1;
  // The printer starts every raster page from zero seed rows.
  clearSeedRows();
  // Configure raster data: format 2, then per component (black first) its
  // resolution across and down and its number of levels, 16 bits each.
  unsigned char crd[6 + 26];
  TPCLBytes b(crd, sizeof crd);
  if (fJob.fQuality == eBetterQuality || fJob.fQuality == eFasterQuality) {
    b.text("\x1b*g26W");  // configure raster data, 26 bytes follow
    b.u8(2).u8(4);        // format 2, four components
    b.be16(uint16(fXKRes)).be16(uint16(fYKRes)).be16(uint16(fNumberOfKLevels));
    for (int c = 0; c < 3; ++c) b.be16(uint16(fXColorRes)).be16(uint16(fYColorRes)).be16(uint16(fNumberOfColorLevels));
  } else {
    FJ_ASSERT(fJob.fQuality == eFaxGrayScaleQuality);
    b.text("\x1b*g8W");             // configure raster data, 8 bytes follow
    b.u8(2).u8(1);                  // format 2, one component
    b.be16(300).be16(300).be16(2);  // black only, 300 x 300 dpi, 2 levels
  }
  sendBlock(b.data(), b.length());
  sendCmd("\x1b*r1A");  // start raster graphics at the cursor
  TransmitCompressionMode();
}

void TPCL_encapsulator::ensureWeAreReadyToPrint() {
  FJ_ASSERT(fLastLowestResRasterNumberPrinted >= -1);
  FJ_ASSERT(fPclCmdQ);
  FJ_ASSERT(fCompressor);
  FJ_ASSERT(fPQSetting != eInvalidPrintQuality);
  FJ_ASSERT(fXKRes != 0);
  FJ_ASSERT(fYKRes != 0);
  FJ_ASSERT(fNumberOfKLevels != -1);
  FJ_ASSERT(fPenType != eInvalidPenType);
  FJ_ASSERT(fPaperSurfaceType != eInvalidPaperType);
  FJ_ASSERT(fPaperSize != eInvalidPaperSizeType);
}

void TPCL_encapsulator::printRasters(TRaster& raster, long rasterNumber) {
  ensureWeAreReadyToPrint();
  FJ_ASSERT(rasterNumber >= 0 && rasterNumber > fLastLowestResRasterNumberPrinted);
  if (rasterNumber != fLastLowestResRasterNumberPrinted + 1) {
    rasterYOffset(rasterNumber - fLastLowestResRasterNumberPrinted - 1);
    clearSeedRows();
  }
  fLastLowestResRasterNumberPrinted = static_cast<int32>(rasterNumber);

  int32 planes = 0;
  switch (raster.fType) {
    case eKRaster: planes = 1; break;
    case eKCMYRaster: planes = 4; break;
    case eK2CMY2Raster:
    case eKKCMY2Raster: planes = 8; break;
    default: FJ_ASSERT(!"raster type"); break;
  }
  FJ_ASSERT(planes == raster.fNumPlanes);

  for (int32 i = 0; i < planes; ++i) {
    auto& plane = raster.fPlane[i];
    // Checked before compressing: a longer row would overrun the compressor.
    FJ_ASSERT(plane.fLength <= fSeedRowWidthInBytes);
    unsigned char* data = nullptr;
    int32 length = 0;
    if (plane.fLength > 0)
      fCompressor->compressRaster(plane.fBits, fPlaneSeedRow[i].fBits, plane.fLength, &data, &length);
    if (plane.fLength > 0) std::memcpy(fPlaneSeedRow[i].fBits, plane.fBits, plane.fLength);
    if (i < planes - 1) sendCmd("\x1b*b%ldV", length, data, length);  // row data of one plane, more follow
    else sendCmd("\x1b*b%ldW", length, data, length);                 // row data of the last plane
  }
}

void TPCL_encapsulator::endPage() {
  sendCmd("\f");  // form feed: print the page
}

void TPCL_encapsulator::endJob() {
  resetPrinter();
  sendCmd("\x1b%-12345X");  // universal exit language; held until destruction
}
