// SPDX-License-Identifier: GPL-2.0-or-later
// What the page setup window and the print dialog share: the window as a
// looper with its on-screen frame, placement from the stored position
// attribute and the attribute rewritten on every move, the Service and About
// tab messages (codes 3 to 8), and the idle / service-running state.
#pragma once

#include <mutex>
#include <string>

#include "platform/looper.h"
#include "platform/support_defs.h"

// Window message codes shared by the dialogs.
enum : uint32 {
  eMsgOK = 1,
  eMsgCancel = 2,
  eMsgTestPage = 3,
  eMsgAlign = 4,
  eMsgClean = 5,
  eMsgServiceDone = 6,
  eMsgWebPage = 7,
  eMsgLocalDocs = 8,
};

// Where a dialog of this frame opens: the stored top-left when it, or the
// bottom-right corner it gives (top-left + (width, height)), lies on the
// screen; else centred with integer half sizes.
BPoint dialogPlacement(BRect frame, bool stored, BPoint storedPoint, BRect screenFrame);

class TSetupDialogWindow : public BLooper {
 public:
  // frame: the window's frame as built (before placement); positionAttr: the
  // printer attribute holding its last top-left (read from gPrinterAttrDir).
  TSetupDialogWindow(BRect frame, const char* title, const char* positionAttr);
  ~TSetupDialogWindow() override;

  const char* Title() const { return fTitle.c_str(); }
  // The frame on screen: the built frame moved to the last placement or move.
  BRect Frame() const;
  // Where the window opens on a screen of this frame (the presenter asks it
  // at Show and moves the window there).
  BPoint placement(BRect screenFrame) const;
  bool hasStoredPosition() const { return fHasStoredPosition; }

  // The window moved: the new top-left goes to the position attribute (8
  // bytes, 'BPNT'). Any thread.
  virtual void FrameMoved(BPoint where);
  // The close box: cancels when idle, else only beeps; never closes itself.
  bool QuitRequested() override;

  bool serviceIdle() const;

 protected:
  // Codes 1 to 8; false for any other code.
  bool handleDialogMessage(BMessage* message);
  // True when no window can be shown for this dialog: it then answers as if
  // OK (Print) was pressed at once.
  void answerWithoutWindow(const char* what);

  // The dialog's own parts.
  virtual void setResultAndRelease(int32 result) = 0;
  virtual void setButtonsEnabled(bool enabled) = 0;
  virtual void beep() = 0;
  virtual void graphicFeedback(uint32 what) = 0;

  mutable std::mutex fStateLock;  // the record, read by presenters on their thread

 private:
  void startServiceJob(uint32 what);
  void openLink(uint32 what);

  std::string fTitle;
  std::string fPositionAttr;
  BRect fFrame;
  bool fHasStoredPosition = false;
  BPoint fStoredPosition{100, 100};
  bool fServiceIdle = true;
};
