// SPDX-License-Identifier: GPL-2.0-or-later
// The manual cartridge alignment wizard: start window (explanation, Align),
// one selection window (two sets of 11 patterns, or two of 11 and two of
// 5), finish window. Each window is a looper holding the wizard's state;
// a presenter draws it. Every way out of the wizard posts the done message
// (code 6) exactly once to the dialog that started it; Align and Continue
// post none, the wizard goes on.
//
// A toolkit library opens the wizard from its openAlignmentWizard entry
// with startAlignmentWizard(replyLooper, itsFactory). Presenters post the
// window's codes with window.PostMessage (1 Continue / OK, 2 Cancel, 4 Align,
// the radio codes of set(i).fFirstCode + button) and B_QUIT_REQUESTED for
// the close box.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/looper.h"
#include "platform/support_defs.h"
#include "runtime/ui_str.h"

enum EAlignWindow : int32 { eAlignStart, eAlignBi, eAlignQuad, eAlignFinish };

class TAlignWindow;

class TAlignPresenter {
 public:
  virtual ~TAlignPresenter() = default;
  // Builds the window from its accessors and shows it.
  virtual void Show(TAlignWindow& window) = 0;
  // The selection windows' Continue button ("align_v").
  virtual void SetContinueEnabled(bool enabled) = 0;
  virtual void Hide() = 0;
  virtual void Quit() = 0;
};
using TAlignPresenterFactory = TAlignPresenter* (*)(EAlignWindow kind);

// One set of patterns of a selection window: a box labelled fLabelId
// holding the spaced labels fSpacedLabelsId (text view, "Swis721 BT" Roman
// 10) above fButtons radio buttons without labels; button i lies at
// (fFirstX + 30 i, 20, fFirstX + 30 i + 16, 36) in the box and posts
// fFirstCode + i.
struct TAlignSet {
  BRect fBox;
  EUIStr fLabelId;
  EUIStr fSpacedLabelsId;
  int32 fButtons;
  float fFirstX;
  uint32 fFirstCode;
};

class TAlignWindow : public BLooper {
 public:
  ~TAlignWindow() override;

  EAlignWindow kind() const { return fKind; }
  BRect Frame() const { return fFrame; }
  const char* Title() const;
  // Start and finish windows: the explanation (paragraphs with blank lines
  // between); selection windows: the instruction above the sets.
  const char* text() const { return fText.c_str(); }
  // Button labels: cancel_v (start and selection windows) and align_v
  // (Align, Continue, or "OK" in the finish window).
  const char* cancelLabel() const;
  const char* actionLabel() const;

  // Selection windows only.
  int32 setCount() const { return int32(fSets.size()); }
  const TAlignSet& set(int32 index) const { return fSets[size_t(index)]; }
  // The chosen correction of a set (-5..5 or -2..2), or its "none" value
  // (-99, -98, -97, -96).
  int32 choice(int32 set) const;
  bool continueEnabled() const;

  BLooper* replyLooper() const { return fReplyLooper; }

 protected:
  TAlignWindow(EAlignWindow kind, BLooper* replyLooper, TAlignPresenterFactory factory);
  // Shows the window (the constructors of the four windows call it last).
  void open();
  void postDone();
  // Quits this window from its own thread or another.
  void quitSelf();

  EAlignWindow fKind;
  BLooper* fReplyLooper;
  TAlignPresenterFactory fFactory;
  TAlignPresenter* fPresenter = nullptr;
  BRect fFrame;
  std::string fText;
  std::vector<TAlignSet> fSets;
  std::vector<int32> fChoices;
  mutable std::mutex fStateLock;
};

class TAlignStartWindow : public TAlignWindow {
 public:
  TAlignStartWindow(BLooper* replyLooper, TAlignPresenterFactory factory);
  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;
};

// The two selection windows share their handling.
class TAlignSelectionWindow : public TAlignWindow {
 public:
  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;
  // The values sent to the printer, in AlignmentTransmitSettings order.
  void settingsToSend(int8 out[4]) const;

 protected:
  TAlignSelectionWindow(EAlignWindow kind, BLooper* replyLooper, TAlignPresenterFactory factory, thread_id patternJob);

 private:
  void sendSettingsAndFinish();

  // The thread printing the pattern page; Continue sends only after it ends.
  thread_id fPatternJob;
};

class TAlignBiWindow : public TAlignSelectionWindow {
 public:
  TAlignBiWindow(BLooper* replyLooper, TAlignPresenterFactory factory, thread_id patternJob = -1);
};

class TAlignQuadWindow : public TAlignSelectionWindow {
 public:
  TAlignQuadWindow(BLooper* replyLooper, TAlignPresenterFactory factory, thread_id patternJob = -1);
};

class TAlignFinishWindow : public TAlignWindow {
 public:
  TAlignFinishWindow(BLooper* replyLooper, TAlignPresenterFactory factory);
  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;
};

// The current window of each step; kept after the window is gone, so only
// the wizard itself uses them while it runs.
extern TAlignStartWindow* gAlignStartWindow;
extern TAlignSelectionWindow* gAlignSettingsWindow;
extern TAlignFinishWindow* gAlignFinishWindow;

// Opens the start window for the current printer (gJobSettings, gUI and
// gMemMgr exist while the dialog is open). False without a factory or for
// a model without a selection window (nothing is posted then).
bool startAlignmentWizard(BLooper* replyLooper, TAlignPresenterFactory factory);
