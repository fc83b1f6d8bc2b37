// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/globals.h"

// Storage for the job-wide globals, which start null and not cancelled.
BNode* gPrinterAttrDir = nullptr;
TJobSettings* gJobSettings = nullptr;
std::atomic<bool> gUserCancel{false};
