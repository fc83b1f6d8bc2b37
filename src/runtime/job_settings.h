// SPDX-License-Identifier: GPL-2.0-or-later
// TJobSettings: the job's choices (from the settings message) and the
// printer's identity (from its settings node), read once per job or dialog;
// plus the value sets of the settings message keys.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"

class BMessage;

// The print quality, the one set of its values: these numbers are what the
// settings message's "quality" holds (and the catalogue's rules take).
enum EPrintQuality : int32 {
  eBetterQuality = 0,
  eFasterQuality = -1,
  eFaxGrayScaleQuality = 2,
};

enum EOrientation : int32 {
  ePortrait = 1,
  eLandscape = 2,
};

enum ePaperSizeType : int32 {
  eUSLetter = 2,
  eA4 = 26,
};

// The keys of the settings message, as the page setup dialog (orientation
// to safe margins) and the print dialog (first page to the two-sided module)
// write them. The spellings are stored in spool files and saved printer
// defaults: they never change.
namespace settings_key {
inline constexpr char kOrientation[] = "orientation";           // EOrientation
inline constexpr char kPaperSizeType[] = "paper_size_type";     // ePaperSizeType
inline constexpr char kPaperRect[] = "paper_rect";              // BRect, points
inline constexpr char kPrintableRect[] = "printable_rect";      // BRect, points
inline constexpr char kXRes[] = "xres";                         // 300
inline constexpr char kYRes[] = "yres";                         // 300
inline constexpr char kSafeMargins[] = "safe_margins";          // 0 or 1
inline constexpr char kFirstPage[] = "first_page";              // 0: from the first
inline constexpr char kLastPage[] = "last_page";                // INT32_MAX: to the last
inline constexpr char kCopies[] = "copies";                     // 1 to kMaxCopies
inline constexpr char kReverseOrder[] = "reverseOrderEnabled";  // 0 or 1
inline constexpr char kQuality[] = "quality";                   // EPrintQuality
inline constexpr char kDuplexEngaged[] = "duplexEngaged";       // 0 or 1
inline constexpr char kUseAutoDuplexer[] = "useAutoDuplexer";   // 0 or 1
}  // namespace settings_key

// The most copies the print dialog's three-digit field can hold.
constexpr int32 kMaxCopies = 999;

class TJobSettings {
 public:
  // The job constructor: every settings key, then the printer attributes.
  // A message without "orientation" is portrait; one without
  // "paper_size_type" takes the printer's "paper size" attribute.
  explicit TJobSettings(BMessage* settings);
  // The dialogs' constructor: only the printer's name, model and language.
  TJobSettings();
  ~TJobSettings() = default;

  // Settings come from outside (the spool file): checks every value the
  // pipeline depends on, each within what the dialogs can write (copies
  // 1 to 999, switches 0 or 1, a page range 0 <= first <= last). Returns
  // false with a readable reason in `why`.
  bool validate(char* why, size_t whySize) const;
  // The keys of the message the driver does not keep but the dialogs always
  // write one way: "xres" and "yres", when present, are the int32 300.
  static bool validateMessage(const BMessage* settings, char* why, size_t whySize);

  BRect getPaperRect() const { return fPaperRect; }
  BRect getPrintableRect() const { return fPrintableRect; }
  int32 getPaperSizeType() const { return fPaperSizeType; }
  int32 getFirstPage() const { return fFirstPage; }
  int32 getLastPage() const { return fLastPage; }
  int32 getCopies() const { return fCopies; }
  int32 getReverseOrderEnabled() const { return fReverseOrderEnabled; }
  int32 getQuality() const { return fQuality; }
  int32 getOrientation() const { return fOrientation; }
  int32 getUseAutoDuplexer() const { return fUseAutoDuplexer; }
  int32 getDuplexEngaged() const { return fDuplexEngaged; }
  int32 getUILanguage() const { return fUILanguage; }
  const char* getTransportName() const { return fTransportName; }
  const char* getTransportAddress() const { return fTransportAddress; }
  const char* getPrinterName() const { return fPrinterName; }
  const char* getPrinterModel() const { return fPrinterModel; }

 private:
  BRect fPaperRect;
  BRect fPrintableRect;
  int32 fPaperSizeType = 0;
  int32 fFirstPage = 0;
  int32 fLastPage = 0;
  int32 fCopies = 0;
  int32 fReverseOrderEnabled = 0;
  int32 fQuality = 0;
  int32 fOrientation = 0;
  int32 fUseAutoDuplexer = 0;
  int32 fDuplexEngaged = 0;
  int32 fUILanguage = 0;
  char fTransportName[256] = {};
  char fTransportAddress[256] = {};
  char fPrinterName[256] = {};
  char fPrinterModel[256] = {};
};
