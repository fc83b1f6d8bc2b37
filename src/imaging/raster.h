// SPDX-License-Identifier: GPL-2.0-or-later
// TRaster: one printed raster row as up to eight 1-bit planes, black planes
// first. Pixel 0 is bit 7 of byte 0.
#pragma once

#include "imaging/raster_type.h"
#include "platform/support_defs.h"

struct TRasterPlane {
  int32 fCapacity = 0;     // bytes allocated for fBits
  int32 fLength = 0;       // valid bytes of the latest row
  uint8* fBits = nullptr;  // from gMemMgr
};

class TRaster {
 public:
  // width: the widest row in pixels at colour resolution.
  TRaster(ERasterType type, long width);
  ~TRaster();
  TRaster(const TRaster&) = delete;
  TRaster& operator=(const TRaster&) = delete;

  int32 GetNumPlanes() const { return fNumPlanes; }

  ERasterType fType;
  int32 fNumPlanes;
  TRasterPlane fPlane[8];
};
