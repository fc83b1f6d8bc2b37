// SPDX-License-Identifier: GPL-2.0-or-later
// The driver file: the entry points take_job, config_page, config_job,
// add_printer and default_settings come from the job library (linked in
// whole); this file adds the marker by which the driver finds its own image
// and, through it, its resources.
#include "platform/support_defs.h"

extern "C" __attribute__((visibility("default"), used)) const uint32 FerlJet20MagicCookie = FourCC("FJ20");
