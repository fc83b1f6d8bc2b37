// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/raster.h"

#include "imaging/print_guru.h"
#include "runtime/mem_mgr.h"

// Sizes and owns the plane buffers of one row. The raster type fixes the plane counts,
// gPrintGuru's resolutions widen the black planes when there is colour, and gMemMgr supplies the
// buffers and takes them back in the destructor, so it must outlive the raster.
TRaster::TRaster(ERasterType type, long width) : fType(type), fNumPlanes(0) {
  int32 blackPlanes = 0;
  int32 colorPlanes = 0;
  switch (type) {
    case eKRaster:
      blackPlanes = 1;
      colorPlanes = 0;
      break;
    case eKCMYRaster:
      blackPlanes = 1;
      colorPlanes = 3;
      break;
    case eK2CMY2Raster:
    case eKKCMY2Raster:
      blackPlanes = 2;
      colorPlanes = 6;
      break;
    default: FJ_ASSERT(0);
  }
  FJ_ASSERT(width >= 0);
  fNumPlanes = blackPlanes + colorPlanes;
  // Rounds up to whole bytes: 2600 pixels take 325, 2601 take 326.
  const int32 bytesPerRow = int32((width + 7) / 8);
  int32 blackScale = 1;
  if (colorPlanes != 0) {
    FJ_ASSERT(gPrintGuru);
    // Black at 600 over colour at 300 gives 2, so 325-byte rows get 650-byte black planes.
    blackScale = gPrintGuru->GetBlackResH() / gPrintGuru->GetColorResH();
  }
  FJ_ASSERT(gMemMgr);
  for (int32 i = 0; i < fNumPlanes; ++i) {
    TRasterPlane& p = fPlane[i];
    p.fCapacity = i < blackPlanes ? bytesPerRow * blackScale : bytesPerRow;
    p.fBits = static_cast<uint8*>(gMemMgr->AllocBlock(p.fCapacity, __FILE__, __LINE__, "", 1, 24));
    FJ_ASSERT(fPlane[i].fBits);
    p.fLength = 0;
  }
}

TRaster::~TRaster() {
  for (int32 i = 0; i < fNumPlanes; ++i) {
    if (fPlane[i].fBits != nullptr) gMemMgr->FreeBlock(fPlane[i].fBits);
    fPlane[i].fBits = nullptr;
  }
}
