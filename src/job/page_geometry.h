// SPDX-License-Identifier: GPL-2.0-or-later
// The page geometry of the page settings: paper and printable rectangles in
// points for a paper size, orientation, margin choice and printer model.
// Shared by the page setup entry point and the spool writer, so that a
// spooled job carries exactly what the dialog would have written.
#pragma once

#include "platform/support_defs.h"

struct TPageGeometry {
  BRect fPaperRect;
  BRect fPrintableRect;
};

// As the page setup entry point writes it. paperSizeType is eUSLetter or
// eA4; anything else is treated as US Letter.
TPageGeometry pageSetupGeometry(int32 paperSizeType, bool landscape, bool twoSidedSafeMargins, const char* model);

// As the default settings entry point writes it (portrait, 18-point margins,
// 36 at the bottom).
TPageGeometry defaultSettingsGeometry(int32 paperSizeType);
