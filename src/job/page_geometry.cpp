// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/page_geometry.h"

#include "imaging/model_rules.h"
#include "runtime/job_settings.h"
#include "runtime/page_units.h"

namespace {

// The printers put raster column 0 at 0.25 inch from the left edge of a US
// Letter sheet and 3.4 mm (0.13386 inch) from that of an A4 sheet; the
// printable area is 8 inches wide on both, centred across the sheet.
constexpr float kLetterLeftMargin = 18;    // 0.25 inch
constexpr float kA4LeftMargin = 9.63792f;  // 0.13386 inch
constexpr float kPrintableWidth = 576;     // 8 inches

void paperSize(int32 paperSizeType, float& width, float& height) {
  if (paperSizeType == eA4) {
    width = 595.27557f;
    height = 841.88977f;
  } else {
    width = 612;
    height = 792;
  }
}

}  // namespace

TPageGeometry pageSetupGeometry(int32 paperSizeType, bool landscape, bool twoSidedSafeMargins, const char* model) {
  float width, height;
  paperSize(paperSizeType, width, height);
  const float kLeftMargin = paperSizeType == eA4 ? kA4LeftMargin : kLetterLeftMargin;
  double top = 0.25;
  double bottom = pageGeometryBottomMarginInches(model);
  if (twoSidedSafeMargins) top = bottom = 0.7;
  float topPoints = float(kPointsPerInch * top);
  float bottomPoints = float(kPointsPerInch * bottom);

  TPageGeometry g;
  if (!landscape) {
    g.fPaperRect = BRect(0, 0, width, height);
    g.fPrintableRect = BRect(kLeftMargin, topPoints, kLeftMargin + kPrintableWidth, height - bottomPoints);
  } else {
    g.fPaperRect = BRect(0, 0, height, width);
    g.fPrintableRect = BRect(topPoints, kLeftMargin, height - bottomPoints, kLeftMargin + kPrintableWidth);
  }
  return g;
}

TPageGeometry defaultSettingsGeometry(int32 paperSizeType) {
  float width, height;
  paperSize(paperSizeType, width, height);
  TPageGeometry g;
  g.fPaperRect = BRect(0, 0, width, height);
  g.fPrintableRect = BRect(18, 18, width - 18, height - 36);
  return g;
}
