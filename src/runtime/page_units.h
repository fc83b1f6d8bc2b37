// SPDX-License-Identifier: GPL-2.0-or-later
// The driver's one resolution and its page units. Pages are laid out in
// points (1/72 inch) and rendered at 300 dots per inch, band by band; a band
// is one inch of the page: 300 rows, 72 points.
#pragma once

#include "platform/support_defs.h"

constexpr int32 kDotsPerInch = 300;
constexpr int32 kPointsPerInch = 72;

// 300/72: page points to dots, in each precision it is used in (views take
// the float one).
constexpr double kDotsPerPoint = double(kDotsPerInch) / double(kPointsPerInch);
constexpr float kDotsPerPointFloat = float(kDotsPerInch) / float(kPointsPerInch);

// A band: its rows in dots, and its height in page points.
constexpr int32 kBandRows = kDotsPerInch;
constexpr float kBandPoints = float(kPointsPerInch);
