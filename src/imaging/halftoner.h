// Halftoners: one row of screen pixels to one printed raster row. Each is a
// TRaster whose planes its ditherers fill; pure white and pure black pixels
// skip the colour matcher.
#pragma once

#include "imaging/dither_type.h"
#include "imaging/ditherer.h"
#include "imaging/raster.h"

class THalftoner : public TRaster {
 public:
  THalftoner(ERasterType type, long width) : TRaster(type, width) {}
  virtual ~THalftoner() = default;

  // src: sLen pixels, one colour map index each. rowIsBlank: every pixel
  // was pure white, the planes are untouched and the row is not printed.
  virtual TRaster& Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen,
                             bool& rowIsBlank) = 0;
  // src: sLen pixels of 4 bytes, blue, green, red, alpha.
  virtual TRaster& Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen,
                              bool& rowIsBlank) = 0;
};

class TColorHalftoner : public THalftoner {
 public:
  // width: the widest row in pixels at colour resolution.
  TColorHalftoner(ERasterType type, EDitherType dither, long width);
  ~TColorHalftoner() override;

  TRaster& Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen,
                     bool& rowIsBlank) override;
  TRaster& Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen,
                      bool& rowIsBlank) override;

  TDitherer* fBlackDitherer;
  TDitherer* fCyanDitherer;
  TDitherer* fMagentaDitherer;
  TDitherer* fYellowDitherer;
  uint8* fBlack;
  uint8* fCyan;
  uint8* fMagenta;
  uint8* fYellow;
  int32 fBlackScaleH;
  int32 fBlackScaleV;
  long fWidth;
  // Chosen once: the four error diffusers run as one interleaved pass.
  bool fDiffuseTogether;

 private:
  void ditherRow(unsigned long rasterNumber, long sLen, long blackLen, bool blackTwice);
  void ditherTogether(unsigned long rasterNumber, unsigned long blackRow, long sLen, long blackLen);
};

class TGrayHalftoner : public THalftoner {
 public:
  TGrayHalftoner(ERasterType type, EDitherType dither, long width);
  ~TGrayHalftoner() override;

  TRaster& Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen,
                     bool& rowIsBlank) override;
  TRaster& Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen,
                      bool& rowIsBlank) override;

  TDitherer* fDitherer;
  uint8* fBlack;
  long fWidth;
};

// The page's halftoner.
extern THalftoner* gHalftoner;
