// SPDX-License-Identifier: GPL-2.0-or-later
// The print dialog's logic: the record it edits (quality, reverse order,
// two-sided, copies, page range, automatic or manual two-sided printing),
// its message codes, the number fields' parsing and the key filter of the
// three number fields. A presenter draws it; without one the dialog answers
// as if Print was pressed at once.
#pragma once

#include <string>

#include "job/setup_entry.h"
#include "ui/dialog_window.h"

class TPrintDialogPresenter;

enum : uint32 {
  eMsgQualityBetter = 14,
  eMsgQualityFaster = 15,
  eMsgQualityGray = 16,
  eMsgReverseOrder = 17,
  eMsgTwoSided = 18,
  eMsgCopies = 19,  // string "text": the copies field's text
  eMsgPageRangeAll = 20,
  eMsgPageRangeFrom = 21,
  eMsgFromPage = 22,  // string "text": the first-page field's text
  eMsgToPage = 23,    // string "text": the last-page field's text
  eMsgAutoDuplex = 24,
  eMsgManualDuplex = 25,
};

// The field a key-down message is aimed at.
enum ENumberField : int32 { eNotANumberField, eCopiesField, eFromPageField, eToPageField };

// The key filter of the number fields: true lets the key through, false
// drops it. modifiers: the key-down message's "modifiers" (B_COMMAND_KEY
// 0x2); bytes: its "bytes" string, null when it has none; textLength and
// selectionLength: the target field's text before the key.
bool numberFieldKeyPasses(ENumberField target, int32 modifiers, const char* bytes, int32 textLength,
                          int32 selectionLength);
// The same for a key-down message.
bool numberFieldKeyPasses(ENumberField target, const BMessage& keyDown, int32 textLength, int32 selectionLength);

// A field's text as a decimal number, read like strtol (an empty or
// non-numeric text gives 0; values beyond int32 are clamped).
int32 numberFieldValue(const char* text);

class TPrintDialogWindow : public TSetupDialogWindow {
 public:
  // Replaces gJobSettings with the printer's settings and creates gPrintGuru
  // for the window's lifetime (both deleted and set null by the destructor).
  // Needs gPrinterAttrDir, gUI, gMemMgr and gPrintDialogSemaphore.
  explicit TPrintDialogWindow(TPrintDialogSettings* settings);
  ~TPrintDialogWindow() override;

  void MessageReceived(BMessage* message) override;

  TPrintDialogSettings settings() const;
  // Label string of the quality menu's title: 53 Better, 52 Faster, 54 Grayscale.
  int32 qualityLabelId() const;
  // 'cat2' picture of the quality view: 6 Better, 4 Grayscale, 5 Faster;
  // of the page order view: 0 reversed, 1 normal.
  int32 qualityPictureId() const;
  int32 pageOrderPictureId() const;
  bool hasTwoSidedTab() const;
  bool pageRangeFromOn() const;
  std::string copiesText() const;

 private:
  void setResultAndRelease(int32 result) override;
  void setButtonsEnabled(bool enabled) override;
  void beep() override;
  void graphicFeedback(uint32 what) override;
  void setFromOn();

  TPrintDialogSettings* fSettings;
  TPrintDialogPresenter* fPresenter = nullptr;
  std::string fCopiesText;
  std::string fFromText;
  std::string fToText;
  bool fFromOn = false;
};
