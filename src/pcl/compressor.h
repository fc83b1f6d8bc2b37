// SPDX-License-Identifier: GPL-2.0-or-later
// Raster row compression: PCL methods 0 (none), 2 (TIFF PackBits) and 9
// (compressed replacement delta row against the plane's seed row).
#pragma once

#include "platform/support_defs.h"

enum eCompressionModeType : int32 {
  eNoCompression = 0,
  eMode2Compression = 2,
  eMode9Compression = 9,
};

class TPCL_Compressor {
 public:
  // width: the widest row this compressor will see, in bytes.
  TPCL_Compressor(long width, eCompressionModeType mode);
  ~TPCL_Compressor();
  TPCL_Compressor(const TPCL_Compressor&) = delete;
  TPCL_Compressor& operator=(const TPCL_Compressor&) = delete;

  // The result stays valid until the next call. The last byte of curRaster
  // is used as a scan sentinel and restored before returning.
  void compressRaster(unsigned char* curRaster, unsigned char* seedRaster, long rasterWidthInBytes,
                      unsigned char** compressedData, int32* compressedLength);

  int32 Mode2Compression(unsigned char* curRaster, long rasterWidthInBytes, unsigned char* compressedDataPtr);
  int32 Mode9Compression(unsigned char* curRaster, unsigned char* seedRaster, long rasterWidthInBytes,
                         unsigned char* compressedDataPtr);
  static void outputVLIBytes(long value, unsigned char*& out);

  eCompressionModeType GetCompressionMode() const { return fCompressionMode; }

 private:
  unsigned char* fCompressedDataPtr = nullptr;
  eCompressionModeType fCompressionMode;
  long fMaxWidthInBytes;  // rows wider than this would overrun the output buffer
};
