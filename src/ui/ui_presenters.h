// SPDX-License-Identifier: GPL-2.0-or-later
// The window presenters of libferljet-ui.so, the toolkit library the driver
// loads with dlopen only when a window is needed and a display is present.
// The library exports one C symbol, ferljet_ui_presenters(), returning the
// table below. The windows' state and logic (settings records, what-code
// handling, enabling rules, field parsing, key filter, placement) live in
// the driver's own window classes (ui/page_setup_window.h,
// ui/print_dialog_window.h, ui/add_printer_window.h, ui/info_window.h,
// ui/alignment_windows.h); a
// presenter only draws a window from that state and forwards the user's
// actions to it.
//
// Threads. The toolkit's event loop runs on the process's main thread
// (runEventLoop). The entry points run on a worker thread and block on their
// semaphores. Every dialog window is a BLooper with its own message thread:
//  - user actions reach the window as posted messages, from any thread:
//    window.PostMessage(code) with the window message codes (1 OK/Print,
//    2 Cancel, 3 Test Page, 4 Align, 5 Clean, 7 web, 8 documentation, 9..13
//    page setup, 14..25 print dialog, 26..30 add printer), with the fields
//    each window header lists; the close box posts B_QUIT_REQUESTED;
//  - a moved window calls window.FrameMoved(new top-left) from any thread;
//  - the window calls its presenter on the window's message thread (or on
//    the entry point's thread for Show and Quit); a presenter crosses into
//    the toolkit thread itself (queued calls; Show and Quit block until the
//    toolkit window exists or is gone).
// After Quit returns the presenter must not touch the window again; the
// window deletes its presenter right after Quit.
//
// Linking: the library links libferljet.so (DT_NEEDED) for gUI,
// loadBitmapFromResource and the window classes, so it resolves them in the
// driver image already loaded, however the driver itself was loaded.
#pragma once

#include "platform/support_defs.h"

class BAlertPresenter;
class BLooper;
class TAddPrinter2;
class TFlipPresenter;
class HelloWindow;
class TPageSetupWindow;
class TPrintDialogWindow;
class TStatusPresenter;
class TWaitNoticePresenter;

// Page setup window ("FerlJet Page Setup").
class TPageSetupPresenter {
 public:
  virtual ~TPageSetupPresenter() = default;
  // Builds the window from window.settings() and the window's accessors and
  // shows it with its top-left at window.placement(<screen frame>).
  virtual void Show(TPageSetupWindow& window) = 0;
  // The record changed (codes 9 to 13): redraw the thumbnail at once
  // (window.thumbnail() gives what to draw).
  virtual void InvalidateThumbnail() = 0;
  // Enables or disables Test Page, Align, Clean, OK and Cancel together.
  virtual void SetButtonsEnabled(bool enabled) = 0;
  virtual void Beep() = 0;
  // The link button's fade after code 7 (web button "TURLPicButtonName") or
  // 8 (documentation button "TURLLocalDoxPicButton"); blocks about 0.25 s.
  virtual void GraphicFeedback(uint32 what) = 0;
  virtual void Quit() = 0;
};

// Print dialog ("FerlJet Print Dialog").
class TPrintDialogPresenter {
 public:
  virtual ~TPrintDialogPresenter() = default;
  // Builds the window from window.settings(): quality from
  // window.qualityLabelId(), range "All" on and both page fields empty, the
  // Two Sided tab when window.hasTwoSidedTab().
  virtual void Show(TPrintDialogWindow& window) = 0;
  // Enables or disables Test Page, Align, Clean, Print and Cancel together.
  virtual void SetButtonsEnabled(bool enabled) = 0;
  // Codes 14 to 16 changed the quality picture, 17 the page order picture.
  virtual void InvalidateQualityPicture() = 0;
  virtual void InvalidatePageOrderPicture() = 0;
  // Turns the "From" radio button on (typing in a page field selects it).
  virtual void SetPageRangeFromOn() = 0;
  // Replaces the copies field's text and selects all of it (a copies value
  // below 1 is put back to "1").
  virtual void SetCopiesText(const char* text) = 0;
  virtual void Beep() = 0;
  virtual void GraphicFeedback(uint32 what) = 0;
  virtual void Quit() = 0;
};

// Add printer window ("FerlJet Driver Setup").
class TAddPrinterPresenter {
 public:
  virtual ~TAddPrinterPresenter() = default;
  // Builds the window (model list from window.seriesCount() and friends,
  // every heading collapsed, US Letter and English on, OK disabled) and
  // shows it.
  virtual void Show(TAddPrinter2& window) = 0;
  virtual void SetOKEnabled(bool enabled) = 0;
  // Opens or closes a series heading (0 = first series). The logic decides
  // expansion: the toolkit list offers no expand arrows of its own, so the
  // visible indexes it sends with code 26 match window.visibleItem().
  virtual void SetExpanded(int32 series, bool expanded) = 0;
  virtual void DeselectAll() = 0;
  // The close box: hide at once (the entry point closes the window later).
  virtual void Hide() = 0;
  virtual void Quit() = 0;
};

// The stand-alone information window ("FerlJet Information"): the About
// pane alone, frame (100, 100, 420, 300).
class TInfoPresenter {
 public:
  virtual ~TInfoPresenter() = default;
  virtual void Show(HelloWindow& window) = 0;
  virtual void Beep() = 0;
  virtual void GraphicFeedback(uint32 what) = 0;
  virtual void Quit() = 0;
};

// What libferljet-ui.so provides. A factory answers null when it cannot show
// a window now (no event loop running); the caller then behaves as without
// a display. Factories that are null pointers are not provided.
struct TFerlJetUIPresenters {
  // sizeof(TFerlJetUIPresenters) as the library was built; the driver
  // refuses a table of another size.
  uint32 fSize;
  // Runs the toolkit's event loop on the calling (main) thread and work(data)
  // on a new worker thread; the loop ends when work returns and its value is
  // returned. Windows can be shown only while this runs.
  int32 (*runEventLoop)(int32 (*work)(void* data), void* data);
  TPageSetupPresenter* (*makePageSetupPresenter)();
  TPrintDialogPresenter* (*makePrintDialogPresenter)();
  TAddPrinterPresenter* (*makeAddPrinterPresenter)();
  TInfoPresenter* (*makeInfoPresenter)();
  // Opens the manual alignment wizard (start window first) for the current
  // printer (gJobSettings, gUI exist while the dialog that starts it is
  // open). Every way out of the wizard posts code 6 exactly once to
  // replyLooper. False when no window can be shown. The wizard's logic is
  // in ui/alignment_windows.h: implement this as
  // startAlignmentWizard(replyLooper, <the library's TAlignPresenter factory>).
  bool (*openAlignmentWizard)(BLooper* replyLooper);
  // The job's windows; installed in place of the console ones when the
  // library is loaded.
  TStatusPresenter* (*makeStatusPresenter)();
  TFlipPresenter* (*makeFlipPresenter)();
  TWaitNoticePresenter* (*makeWaitNoticePresenter)();
  // Alerts as windows; the library keeps the object alive.
  BAlertPresenter* (*alertPresenter)();
  // Called once before anything else: picks the toolkit's platform for the
  // display there is (its plugin must be installed and load); false when
  // none can be used, and the driver then goes on without windows (the
  // toolkit would otherwise end the process). Null: nothing to check.
  bool (*prepareDisplay)();
};

// The library's one exported symbol.
extern "C" const TFerlJetUIPresenters* ferljet_ui_presenters();
using TFerlJetUIPresentersFunc = const TFerlJetUIPresenters* (*)();
constexpr const char kFerlJetUIPresentersSymbol[] = "ferljet_ui_presenters";
// File name of the library, looked up beside the driver file.
constexpr const char kFerlJetUILibraryName[] = "libferljet-ui.so";
