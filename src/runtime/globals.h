// SPDX-License-Identifier: GPL-2.0-or-later
// The job-wide globals that layers below the job read. A deleted global is
// set to null at once.
#pragma once

#include <atomic>

class BNode;
class TJobSettings;

// The printer's settings node for the current entry-point call.
extern BNode* gPrinterAttrDir;
extern TJobSettings* gJobSettings;
// Set by the status monitor's Cancel; read by the job thread between bands and
// pages; atomic so that the cross-thread write needs no lock.
extern std::atomic<bool> gUserCancel;
