// SPDX-License-Identifier: GPL-2.0-or-later
// TPrintGuru: the capability rules of the job's printer (black and colour
// resolutions, the two-pen question, bands per page), read from the job's
// settings through gJobSettings.
#pragma once

#include "platform/support_defs.h"

class TPrintGuru {
 public:
  TPrintGuru();

  // True for a two-pen printer that prints black at 600 dpi across; a
  // positive answer is remembered.
  bool TwoPenColor600();
  int32 GetBlackResH();
  int32 GetBlackResV();
  int32 GetColorResH();
  int32 GetColorResV();
  int32 GetNumBands();

  int32 fTwoPenState;
};

// The job's capability rules; created and deleted by whoever runs the job
// or the settings window.
extern TPrintGuru* gPrintGuru;
