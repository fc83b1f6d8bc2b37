// SPDX-License-Identifier: GPL-2.0-or-later
// The PCL encapsulator: turns a job into the printer's PCL byte stream (job
// start, page header with the raster configuration, compressed rows per plane
// against their seed rows, page and job end). Abstract: the six model
// families (model_families.h) add the prologue and the service operations.
#pragma once

#include "imaging/raster.h"
#include "platform/support_defs.h"
#include "runtime/job_settings.h"

class TPCL_Cmd_Queue;
class TPCL_Compressor;

enum ePQSettingsType : int32 {
  eInvalidPrintQuality = -9998,
  ePQDraft = -1,
  ePQNormal = 0,
};

// ePaperSizeType (eUSLetter 2, eA4 26) comes with the job settings; its
// values are the PCL page size codes.
constexpr ePaperSizeType eInvalidPaperSizeType = static_cast<ePaperSizeType>(0);

enum ePaperSurfaceType : int32 {
  eInvalidPaperType = 0,
  ePlainPaper = 1,
};

enum EPenType : int32 {
  eInvalidPenType = 0,
  ePenTypeDefault = 1,
};

// What the encapsulator needs to know of the job: the printer model text,
// the print quality and the two duplex flags. A job takes them from
// gJobSettings; tools and tests give them directly.
struct TPCLJobTraits {
  char fPrinterModel[256] = {};
  int32 fQuality = 0;
  int32 fUseAutoDuplexer = 0;
  int32 fDuplexEngaged = 0;

  static TPCLJobTraits Make(const char* model, int32 quality, int32 useAutoDuplexer = 0, int32 duplexEngaged = 0);
  // From gJobSettings (which must exist).
  static TPCLJobTraits FromJobSettings();
};

class TPCL_encapsulator {
 public:
  static constexpr int32 kMaxPlanes = 8;
  static constexpr int32 kSeedRowWidthInBytes = 675;

  explicit TPCL_encapsulator(const TPCLJobTraits& job);
  virtual ~TPCL_encapsulator();
  TPCL_encapsulator(const TPCL_encapsulator&) = delete;
  TPCL_encapsulator& operator=(const TPCL_encapsulator&) = delete;

  virtual void productSpecificJobStartStuff() {}
  virtual void cleanPens() = 0;
  virtual void testPage() = 0;
  virtual void AlignmentTransmitSettings(char p1, char p2, char p3, char p4) = 0;
  virtual void AlignmentPrintQueryPage() = 0;
  virtual void AlignmentPrintResultsPage() = 0;

  void setPrintQuality(ePQSettingsType q) { fPQSetting = q; }
  void setMediaSizeType(ePaperSizeType s) { fPaperSize = s; }
  void setMediaSurfaceType(ePaperSurfaceType s) { fPaperSurfaceType = s; }
  void setPenType(EPenType p) { fPenType = p; }
  void setKResAndLevels(long x, long y, long levels);
  void setColorResAndLevels(long x, long y, long levels);

  void startJob();
  void startPage();
  void printRasters(TRaster& raster, long rasterNumber);
  void endPage();
  void endJob();

  void sendDownStartOfConnectionBytes();
  void resetPrinter();
  void moveCAP(long x, long y);
  void rasterYOffset(long rows);
  void TransmitCompressionMode();
  void ensureWeAreReadyToPrint();

  const TPCLJobTraits& JobTraits() const { return fJob; }
  TPCL_Cmd_Queue* CmdQueue() { return fPclCmdQ; }

 protected:
  // Sends a formatted text command through the queue (combined with its
  // neighbours); data, when given, is the block that belongs to it.
  void sendCmd(const char* format, long value, const void* data = nullptr, long len = 0);
  void sendCmd(const char* cmd);
  void sendBlock(const void* bytes, long len);
  void sendInt16(long value);
  void clearSeedRows();

  TRasterPlane fPlaneSeedRow[kMaxPlanes];  // the last row sent on each plane
  int32 fSeedRowWidthInBytes = kSeedRowWidthInBytes;
  TPCL_Cmd_Queue* fPclCmdQ = nullptr;
  TPCL_Compressor* fCompressor = nullptr;
  ePQSettingsType fPQSetting = eInvalidPrintQuality;
  int32 fXKRes = 0, fYKRes = 0;
  int32 fXColorRes = 0, fYColorRes = 0;
  int32 fMaxRasterWidthInBytes = kSeedRowWidthInBytes;
  int32 fLastLowestResRasterNumberPrinted = -9999;
  int32 fNumberOfKLevels = -1;
  int32 fNumberOfColorLevels = -1;
  EPenType fPenType = eInvalidPenType;
  ePaperSurfaceType fPaperSurfaceType = eInvalidPaperType;
  ePaperSizeType fPaperSize = eInvalidPaperSizeType;
  TPCLJobTraits fJob;
};

// The encapsulator of the running job or service job; null otherwise.
extern TPCL_encapsulator* gPCLEncap;
