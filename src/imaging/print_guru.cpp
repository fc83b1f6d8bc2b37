// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/print_guru.h"

#include "imaging/model_rules.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"

// Answers resolution and band questions for the current job by reading gJobSettings and putting
// its model to the catalogue's group rules. Qualities other than better give 300 dpi throughout.
// Only a positive two-pen answer is stored, so a negative one is worked out again on the next
// call, while a positive one outlives a change of model in the settings.
TPrintGuru* gPrintGuru = nullptr;

namespace {

const char* jobModel() {
  FJ_ASSERT(gJobSettings);
  return gJobSettings->getPrinterModel();
}

int32 jobQuality() {
  FJ_ASSERT(gJobSettings);
  const int32 q = gJobSettings->getQuality();
  FJ_ASSERT(q == eBetterQuality || q == eFasterQuality || q == eFaxGrayScaleQuality);
  return q;
}

}  // namespace

TPrintGuru::TPrintGuru() : fTwoPenState(0) {}

bool TPrintGuru::TwoPenColor600() {
  if (fTwoPenState == 1) return true;
  if (fTwoPenState != 0) return false;
  if (inTwoPen600x300Group(jobModel())) {
    fTwoPenState = 1;
    return true;
  }
  return false;
}

int32 TPrintGuru::GetBlackResH() {
  if (jobQuality() != eBetterQuality) return 300;
  // The two-pen group raises only the horizontal resolution: in better quality a DeskJet 690 gets
  // 600 x 300 and a DeskJet 970 gets 600 x 600.
  if (TwoPenColor600() || inBlack600x600Group(jobModel())) return 600;
  return 300;
}

int32 TPrintGuru::GetBlackResV() {
  if (jobQuality() != eBetterQuality) return 300;
  return inBlack600x600Group(jobModel()) ? 600 : 300;
}

int32 TPrintGuru::GetColorResH() { return 300; }

int32 TPrintGuru::GetColorResV() { return 300; }

int32 TPrintGuru::GetNumBands() {
  FJ_ASSERT(gJobSettings);
  switch (gJobSettings->getPaperSizeType()) {
    case eUSLetter: return 11;
    case eA4: return 12;
    default: FJ_ASSERT(0); return 0;
  }
}
