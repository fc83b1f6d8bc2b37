// SPDX-License-Identifier: GPL-2.0-or-later
// Halftoners: one row of screen pixels to one printed raster row. Each is a
// TRaster whose planes its ditherers fill; pure white and pure black pixels
// skip the colour matcher.
#pragma once

#include "imaging/dither_type.h"
#include "imaging/ditherer.h"
#include "imaging/raster.h"

class TColorMatch;

class THalftoner : public TRaster {
 public:
  THalftoner(ERasterType type, long width) : TRaster(type, width) {}
  virtual ~THalftoner() = default;

  // src: sLen pixels, one colour map index each. rowIsBlank: every pixel
  // was pure white, the planes are untouched and the row is not printed.
  virtual TRaster& Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) = 0;
  // src: sLen pixels of 4 bytes, blue, green, red, alpha.
  virtual TRaster& Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) = 0;

  // Halftone32 in two steps, so that rows can be colour matched ahead, on
  // other threads, while earlier rows are dithered: inkRow turns one row of
  // 32-bit pixels into ink amounts (inkBytes(sLen) bytes at `inks`) with the
  // caller's matcher and touches no state of the halftoner; ditherInks then
  // dithers such a row as Halftone32 would have. inkRow returns true when the
  // row is blank (it must then not be dithered).
  virtual long inkBytes(long sLen) const = 0;
  virtual bool inkRow(const unsigned char* src, long sLen, TColorMatch* matcher, uint8* inks) const = 0;
  virtual TRaster& ditherInks(unsigned long rasterNumber, const uint8* inks, long sLen) = 0;
};

class TColorHalftoner : public THalftoner {
 public:
  // width: the widest row in pixels at colour resolution.
  TColorHalftoner(ERasterType type, EDitherType dither, long width);
  ~TColorHalftoner() override;

  TRaster& Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) override;
  TRaster& Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) override;
  // Inks of a row: black, cyan, magenta, yellow, sLen bytes each. Black is
  // kept once a colour pixel; where it is printed at twice the colour's
  // resolution, its ditherer gets each amount twice (as Halftone32 gives it).
  long inkBytes(long sLen) const override { return sLen * 4; }
  bool inkRow(const unsigned char* src, long sLen, TColorMatch* matcher, uint8* inks) const override;
  TRaster& ditherInks(unsigned long rasterNumber, const uint8* inks, long sLen) override;
  // ditherInks in two halves that touch nothing in common, so that they can
  // run on two threads at once: black, and cyan, magenta and yellow, each
  // into the planes of its own raster (of this halftoner's type and width).
  // The black half uses the halftoner's own black row (for the doubled
  // amounts); the colour half reads only its inks. For each ink, rows must
  // still come in increasing rasterNumber.
  void ditherBlackInks(unsigned long rasterNumber, const uint8* inks, long sLen, TRaster& out);
  void ditherColorInks(unsigned long rasterNumber, const uint8* inks, long sLen, TRaster& out);
  // The planes each half writes: black [0, fBlackPlanes), colour the rest.
  int32 blackPlanes() const { return fType == eKCMYRaster ? 1 : 2; }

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
  // The black amounts of an ink row at the black ditherer's resolution.
  uint8* blackInks(const uint8* inks, long sLen);
  void ditherRow(unsigned long rasterNumber, long sLen, long blackLen, bool blackTwice);
  void ditherTogether(unsigned long rasterNumber, unsigned long blackRow, long sLen, long blackLen);
};

class TGrayHalftoner : public THalftoner {
 public:
  TGrayHalftoner(ERasterType type, EDitherType dither, long width);
  ~TGrayHalftoner() override;

  TRaster& Halftone8(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) override;
  TRaster& Halftone32(unsigned long rasterNumber, unsigned char* src, long sLen, bool& rowIsBlank) override;
  long inkBytes(long sLen) const override { return sLen; }
  bool inkRow(const unsigned char* src, long sLen, TColorMatch* matcher, uint8* inks) const override;
  TRaster& ditherInks(unsigned long rasterNumber, const uint8* inks, long sLen) override;

  TDitherer* fDitherer;
  uint8* fBlack;
  long fWidth;
};

// The page's halftoner.
extern THalftoner* gHalftoner;
