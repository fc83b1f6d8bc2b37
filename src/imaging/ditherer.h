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
  virtual void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                        TRaster& outputRaster) = 0;

  int32 fPlaneOffset;
};

class TOrderedDitherer2Level : public TDitherer {
 public:
  explicit TOrderedDitherer2Level(long planeOffset) : TDitherer(planeOffset) {}
  void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                TRaster& outputRaster) override;
};

class TErrorDiffuser : public TDitherer {
 public:
  TErrorDiffuser(long planeOffset, long width);
  ~TErrorDiffuser() override;

  // Swaps the current and next error rows and clears the new next row.
  void InitErrorTerms();

  int32 fWidth;
  int32 fNumErrorTerms;
  int32 fLastRasterNumber;
  int16* fCurrentErrors;
  int16* fNextErrors;

 protected:
  // Steps 1 to 3 of every diffuser: advances (or resets, after a gap) the
  // error rows. Returns true when the row runs left to right.
  bool beginRow(unsigned long rasterNumber, long sLen);
};

class TErrorDiffuser2Level : public TErrorDiffuser {
 public:
  TErrorDiffuser2Level(long planeOffset, long width, long planeCycle);
  void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                TRaster& outputRaster) override;

  uint8 fThresholds[1];
  uint8 fLevels[2];
  int32 fPlaneCycle;
  int32 fPlaneIndex;
};

class TErrorDiffuser3Level : public TErrorDiffuser {
 public:
  TErrorDiffuser3Level(long planeOffset, long width);
  void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                TRaster& outputRaster) override;

  uint8 fThresholds[2];
  uint8 fLevels[3];
};

class TErrorDiffuser4Level : public TErrorDiffuser {
 public:
  TErrorDiffuser4Level(long planeOffset, long width);
  void Halftone(unsigned long rasterNumber, unsigned char* src, long sLen,
                TRaster& outputRaster) override;

  uint8 fThresholds[3];
  uint8 fLevels[4];
};
