// SPDX-License-Identifier: GPL-2.0-or-later
// The page setup window's logic: the record it edits (orientation, paper
// size, "Two Sided safe margins"), its message codes and the thumbnail's
// geometry. A presenter (ui_presenters.h) draws it; without one the window
// answers as if OK was pressed at once.
#pragma once

#include "job/setup_entry.h"
#include "ui/dialog_window.h"

class TPageSetupPresenter;

enum : uint32 {
  eMsgUSLetter = 9,
  eMsgA4 = 10,
  eMsgPortrait = 11,
  eMsgLandscape = 12,
  eMsgSafeMargins = 13,  // int32 "be:value": 1 on, 0 off
};

// What the thumbnail draws, in page units of 1/72 inch: a rectangle R drawn
// at scale f covers the pixels fCentre + f * R of the view.
struct TPageSetupThumbnail {
  float fScale = 0;  // s: the full-size sheet touches the view's top and left
  BPoint fCentre;    // c, pixels from the view's top-left
  BRect fPaper;      // P, centred on (0, 0)
  BRect fPrintable;  // Q, centred likewise
  // Drawing order: P at s filled (120, 120, 120) and outlined black; P at
  // 0.8 s filled white and outlined black; at 0.8 s the lines x = Q.left and
  // x = Q.right from P.top to P.bottom, y = Q.top and y = Q.bottom from
  // P.left to P.right, pattern B_MIXED_COLORS of (128, 128, 128) and white;
  // at scale 1 the icon ('cat2' 3) centred on fCentre.
};

// viewWidth / viewHeight: the thumbnail's bounds right - left and bottom -
// top (160 and 170 in the window).
TPageSetupThumbnail pageSetupThumbnail(const TPageSetupSettings& settings, const char* model, float viewWidth = 160,
                                       float viewHeight = 170);

class TPageSetupWindow : public TSetupDialogWindow {
 public:
  // Builds the window for the record and shows it (through a presenter) or
  // answers OK at once when no window can be shown. Needs gPrinterAttrDir,
  // gJobSettings, gUI, gMemMgr and gPageSettingsSemaphore.
  explicit TPageSetupWindow(TPageSetupSettings* settings);
  ~TPageSetupWindow() override;

  void MessageReceived(BMessage* message) override;

  // A copy of the record (presenters read it on their own thread).
  TPageSetupSettings settings() const;
  TPageSetupThumbnail thumbnail(float viewWidth = 160, float viewHeight = 170) const;
  // The "Two Sided safe margins" check box and its text are shown.
  bool hasSafeMarginsCheckBox() const;
  const char* model() const;

 private:
  void setResultAndRelease(int32 result) override;
  void setButtonsEnabled(bool enabled) override;
  void beep() override;
  void graphicFeedback(uint32 what) override;

  TPageSetupSettings* fSettings;
  TPageSetupPresenter* fPresenter = nullptr;
};

// Installs the dialog window factories of the setup entry points.
void InstallSetupWindows();
