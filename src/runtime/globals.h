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
// A cancel asked for by whoever runs the job (a signal to the program) at any
// moment, also before the job has started: a job's start resets gUserCancel
// but keeps this one. Its owner sets it (requestJobCancel) and clears it.
extern std::atomic<bool> gCancelRequested;

// Cancels the job that runs or is about to start; safe in a signal handler.
void requestJobCancel();
// A job's start: the cancel flag of an earlier job is cleared, a cancel
// requested for this one is kept. The flag is cleared before the request is
// read, so a request that arrives meanwhile is seen either way.
void startJobUncancelled();
