// SPDX-License-Identifier: GPL-2.0-or-later
// Ditherers: turn one row of one ink (0 = none .. 255 = full) into dots in
// the planes of a TRaster. Ordered dither with a 6x6 matrix, and serpentine
// error diffusion with two, three or four output levels.
#pragma once

#include "imaging/raster.h"
#include "platform/support_defs.h"

// Row n splits an error of magnitude n into shares for: the next pixel in the
// direction of travel, the pixel below, below-behind and below-ahead.
extern const uint8 (&errorDistribution)[256][4];
extern const uint8 kOrderedDitherMatrix[6][6];

class TDitherer {
 public:
  explicit TDitherer(long planeOffset) : fPlaneOffset(int32(planeOffset)) {}
  virtual ~TDitherer() = default;
  TDitherer(const TDitherer&) = delete;
  TDitherer& operator=(const TDitherer&) = delete;

  // rasterNumber: the row's number on the page at this ink's vertical
  // resolution; src: sLen ink amounts.
  virtual void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster) = 0;

  int32 fPlaneOffset;
};

class TOrderedDitherer2Level : public TDitherer {
 public:
  explicit TOrderedDitherer2Level(long planeOffset) : TDitherer(planeOffset) {}
  void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster) override;
};

// One error diffuser's row as its kernel sees it: the ink amounts, the two
// error rows, the output plane(s) and the direction.
struct TDiffusionRow {
  const uint8* fSrc;
  const int16* fCurrent;
  int16* fNext;
  uint8* fLow;
  uint8* fHigh;  // null with two levels
  int32 fLevels;
  int32 fLength;  // samples
  bool fLeftToRight;
  // False when the row has no ink and carries no error in: it then sets no
  // dot and leaves every error at zero.
  bool fActive;
};

class TErrorDiffuser : public TDitherer {
 public:
  TErrorDiffuser(long planeOffset, long width, int32 numLevels);
  ~TErrorDiffuser() override;

  // Swaps the current and next error rows and clears the new next row.
  void InitErrorTerms();

  // Halftone is prepareRow, the kernel, then finishRow. A caller that runs
  // several rows in one interleaved pass (diffuseTogether) calls the two
  // halves itself; the results are the same.
  void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster) override;
  virtual TDiffusionRow prepareRow(unsigned long rasterNumber, unsigned char* src, long sLen,
                                   TRaster& outputRaster) = 0;
  virtual void finishRow(long sLen, TRaster& outputRaster) = 0;

  int32 fWidth;
  int32 fNumErrorTerms;
  int32 fLastRasterNumber;
  int16* fCurrentErrors;
  int16* fNextErrors;
  int32 fNumLevels;

 protected:
  // Advances (or, after a gap, resets) the error rows. Returns true when
  // the row runs left to right.
  bool beginRow(unsigned long rasterNumber, long sLen);
  TDiffusionRow makeRow(bool leftToRight, unsigned char* src, long sLen, uint8* low, uint8* high) const;
  TDiffusionRow prepareTwoPlaneRow(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster);
  void finishTwoPlaneRow(long sLen, TRaster& outputRaster);
};

class TErrorDiffuser2Level : public TErrorDiffuser {
 public:
  TErrorDiffuser2Level(long planeOffset, long width, long planeCycle);
  TDiffusionRow prepareRow(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster) override;
  void finishRow(long sLen, TRaster& outputRaster) override;

  uint8 fThresholds[1];
  uint8 fLevels[2];
  int32 fPlaneCycle;
  int32 fPlaneIndex;
};

class TErrorDiffuser3Level : public TErrorDiffuser {
 public:
  TErrorDiffuser3Level(long planeOffset, long width);
  TDiffusionRow prepareRow(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster) override {
    return prepareTwoPlaneRow(rasterNumber, src, sLen, outputRaster);
  }
  void finishRow(long sLen, TRaster& outputRaster) override { finishTwoPlaneRow(sLen, outputRaster); }

  uint8 fThresholds[2];
  uint8 fLevels[3];
};

class TErrorDiffuser4Level : public TErrorDiffuser {
 public:
  TErrorDiffuser4Level(long planeOffset, long width);
  TDiffusionRow prepareRow(unsigned long rasterNumber, unsigned char* src, long sLen, TRaster& outputRaster) override {
    return prepareTwoPlaneRow(rasterNumber, src, sLen, outputRaster);
  }
  void finishRow(long sLen, TRaster& outputRaster) override { finishTwoPlaneRow(sLen, outputRaster); }

  uint8 fThresholds[3];
  uint8 fLevels[4];
};

// Whether diffuseTogether has a kernel for black rows of blackLevels levels
// with blackSamples samples per colour pixel, and colour rows of colorLevels.
bool canDiffuseTogether(int32 blackLevels, int32 blackSamples, int32 colorLevels);
// Runs one black row and the three colour rows (all prepared, same
// direction) in one interleaved pass; the same results as four passes.
void diffuseTogether(const TDiffusionRow& black, const TDiffusionRow (&color)[3]);
// The three colour rows alone (all prepared, same direction, same levels:
// 2, 3 or 4) in one interleaved pass; the same results as three passes.
void diffuseColorsTogether(const TDiffusionRow (&color)[3]);
