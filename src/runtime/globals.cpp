// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/globals.h"

BNode* gPrinterAttrDir = nullptr;
TJobSettings* gJobSettings = nullptr;
std::atomic<bool> gUserCancel{false};
std::atomic<bool> gCancelRequested{false};

void requestJobCancel() {
  // The request goes first: a job start that clears the flag in between still finds the request
  // and cancels.
  gCancelRequested = true;
  gUserCancel = true;
}

void startJobUncancelled() {
  gUserCancel = false;
  if (gCancelRequested) gUserCancel = true;
}
