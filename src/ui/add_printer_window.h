// SPDX-License-Identifier: GPL-2.0-or-later
// The add printer window's logic: the model list grouped by series (which
// headings are open, which visible row is which item), the OK enabling rule
// and the record it fills (model, default paper size, language, result).
// A presenter draws it; without one the window cancels at once.
#pragma once

#include <vector>

#include "job/setup_entry.h"
#include "platform/looper.h"

class TAddPrinterPresenter;

enum : uint32 {
  eMsgModelSelected = 26,  // int32 "index": visible row, negative for none
  eMsgPaperA4 = 27,
  eMsgPaperLetter = 28,
  eMsgLanguageEnglish = 29,
  eMsgLanguageGerman = 30,
};

// A row of the model list: a series heading (fModel -1) or a model.
struct TModelListItem {
  int32 fSeries = -1;
  int32 fModel = -1;
  bool isHeading() const { return fModel < 0; }
};

class TAddPrinter2 : public BLooper {
 public:
  // Builds the window (not shown): fDefaultPaperSize 2, fLanguage 0. Needs gUI.
  explicit TAddPrinter2(TAddPrinterSettings* settings);
  ~TAddPrinter2() override;

  // Shows the window through its presenter; without one, says so on stderr
  // and cancels (fResult 2).
  void Show();
  void MessageReceived(BMessage* message) override;
  // The close box: fResult 2 and the window hidden; never closes itself.
  bool QuitRequested() override;

  const char* Title() const;
  BRect Frame() const { return BRect(100, 100, 345, 505); }

  // The list as the presenter builds it.
  int32 seriesCount() const;
  const char* seriesHeading(int32 series) const;
  int32 modelCount(int32 series) const;
  const char* modelText(int32 series, int32 model) const;
  // Visible rows: the headings, and the models of the open headings.
  bool isExpanded(int32 series) const;
  int32 visibleCount() const;
  // The item at a visible row; fSeries -1 when there is none.
  TModelListItem visibleItem(int32 index) const;
  bool okEnabled() const;
  TAddPrinterSettings settings() const;

 private:
  void setResult(int32 result);

  TAddPrinterSettings* fSettings;
  TAddPrinterPresenter* fPresenter = nullptr;
  std::vector<bool> fExpanded;
  bool fOKEnabled = false;
  mutable std::mutex fStateLock;
};
