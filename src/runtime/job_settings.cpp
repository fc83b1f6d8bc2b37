// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/job_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/page_units.h"

namespace {

// A string attribute of the printer node: its bytes, at most 256, always
// NUL-terminated within the field; empty when missing.
void readStringAttr(const char* name, char (&field)[256]) {
  field[0] = '\0';
  if (gPrinterAttrDir == nullptr) return;
  ssize_t got = gPrinterAttrDir->ReadAttr(name, B_ASCII_TYPE, 0, field, sizeof(field));
  if (got <= 0) {
    field[0] = '\0';
    return;
  }
  field[got < ssize_t(sizeof(field)) ? got : ssize_t(sizeof(field)) - 1] = '\0';
}

// An int32 attribute; `fallback` when missing or short.
int32 readInt32Attr(const char* name, int32 fallback) {
  if (gPrinterAttrDir == nullptr) return fallback;
  int32 value = 0;
  ssize_t got = gPrinterAttrDir->ReadAttr(name, B_INT32_TYPE, 0, &value, sizeof(value));
  return got == ssize_t(sizeof(value)) ? value : fallback;
}

bool isKnownQuality(int32 q) { return q == eBetterQuality || q == eFasterQuality || q == eFaxGrayScaleQuality; }

// Rectangles come from outside: finite, not inverted, and no larger than a
// sheet anyone prints on (200 inches), so that band sizes stay sane.
bool isSaneRect(const BRect& r) {
  constexpr float kLimit = 200 * kPointsPerInch;
  const float v[4] = {r.left, r.top, r.right, r.bottom};
  for (float f : v) {
    if (!std::isfinite(f) || f < -kLimit || f > kLimit) return false;
  }
  return r.left < r.right && r.top < r.bottom;
}

}  // namespace

TJobSettings::TJobSettings(BMessage* settings) {
  fPaperRect = get_rect_or_invalid(settings, settings_key::kPaperRect);
  fPrintableRect = get_rect_or_invalid(settings, settings_key::kPrintableRect);
  // A job set up only with default settings has neither key: portrait, and
  // the printer's own paper size, as the page settings dialog would start.
  if (settings->FindInt32(settings_key::kOrientation, &fOrientation) != B_OK) fOrientation = ePortrait;
  if (settings->FindInt32(settings_key::kPaperSizeType, &fPaperSizeType) != B_OK)
    fPaperSizeType = readInt32Attr("paper size", 0);
  fQuality = get_int32_or_zero(settings, settings_key::kQuality);
  fReverseOrderEnabled = get_int32_or_zero(settings, settings_key::kReverseOrder);
  // A job set up only with default settings has no copy count: one copy.
  if (settings->FindInt32(settings_key::kCopies, &fCopies) != B_OK) fCopies = 1;
  fFirstPage = get_int32_or_zero(settings, settings_key::kFirstPage);
  fLastPage = get_int32_or_zero(settings, settings_key::kLastPage);
  fDuplexEngaged = get_int32_or_zero(settings, settings_key::kDuplexEngaged);
  fUseAutoDuplexer = get_int32_or_zero(settings, settings_key::kUseAutoDuplexer);

  fUILanguage = readInt32Attr("UI Language", 0);
  readStringAttr("Printer Name msg", fPrinterName);
  readStringAttr("Comments", fPrinterModel);
  readStringAttr("transport_address", fTransportAddress);
  readStringAttr("transport", fTransportName);
}

TJobSettings::TJobSettings() {
  fPaperRect = BRect(0, 0, -1, -1);
  fPrintableRect = BRect(0, 0, -1, -1);
  readStringAttr("Printer Name msg", fPrinterName);
  readStringAttr("Comments", fPrinterModel);
  fUILanguage = readInt32Attr("UI Language", 0);
}

bool TJobSettings::validate(char* why, size_t whySize) const {
  if (!isKnownQuality(fQuality)) {
    snprintf(why, whySize, "The job's print quality (%d) is not one of Better, Faster or Grayscale/Fax.",
             int(fQuality));
    return false;
  }
  if (fOrientation != ePortrait && fOrientation != eLandscape) {
    snprintf(why, whySize, "The job's orientation (%d) is neither portrait nor landscape.", int(fOrientation));
    return false;
  }
  if (fPaperSizeType != eUSLetter && fPaperSizeType != eA4) {
    snprintf(why, whySize, "The job's paper size (%d) is neither US Letter nor A4.", int(fPaperSizeType));
    return false;
  }
  if (fCopies < 1) {
    snprintf(why, whySize, "The job's number of copies (%d) is below 1.", int(fCopies));
    return false;
  }
  if (fCopies > kMaxCopies) {
    snprintf(why, whySize, "The job's number of copies (%d) is above %d.", int(fCopies), int(kMaxCopies));
    return false;
  }
  const struct {
    const char* name;
    int32 value;
  } switches[] = {{"reverse page order", fReverseOrderEnabled},
                  {"two-sided", fDuplexEngaged},
                  {"two-sided module", fUseAutoDuplexer}};
  for (const auto& sw : switches) {
    if (sw.value != 0 && sw.value != 1) {
      snprintf(why, whySize, "The job's %s setting (%d) is neither on nor off.", sw.name, int(sw.value));
      return false;
    }
  }
  // "All pages" is 0 to the largest int32; a chosen range starts at 0 (an
  // empty From field) or later and does not end before it starts.
  if (fFirstPage < 0 || fLastPage < fFirstPage) {
    snprintf(why, whySize, "The job's page range (%d to %d) is not a range of pages.", int(fFirstPage), int(fLastPage));
    return false;
  }
  if (!isSaneRect(fPaperRect) || !isSaneRect(fPrintableRect)) {
    snprintf(why, whySize, "The job's paper or printable rectangle is missing or invalid.");
    return false;
  }
  if (fUILanguage != 0 && fUILanguage != 1000) {
    snprintf(why, whySize, "The printer's UI language (%d) is neither English nor German.", int(fUILanguage));
    return false;
  }
  return true;
}

bool TJobSettings::validateMessage(const BMessage* settings, char* why, size_t whySize) {
  for (const char* key : {settings_key::kXRes, settings_key::kYRes}) {
    type_code type = 0;
    int32 count = 0;
    if (settings->GetInfo(key, &type, &count) != B_OK) continue;
    int32 value = 0;
    if (type != B_INT32_TYPE || count != 1 || settings->FindInt32(key, &value) != B_OK || value != kDotsPerInch) {
      snprintf(why, whySize, "The job's resolution (\"%s\") is not 300 dots per inch.", key);
      return false;
    }
  }
  return true;
}
