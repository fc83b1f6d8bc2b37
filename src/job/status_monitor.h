// SPDX-License-Identifier: GPL-2.0-or-later
// The job's status monitor ("FerlJet Monitor"): page and copy counters, the
// job's progress and a thumbnail of the page with the sent bands darkened.
// The state and the thumbnail pixels live here, free of any toolkit; a
// presenter (console or window) shows them. Also the wait notice shown while
// a previous job still holds the printer connection.
#pragma once

#include <mutex>

#include "platform/support_defs.h"

class BBitmap;
class BMessage;
class BPicture;
class BView;
class TStatusWindow;

// Shows a status window. The window calls it on the thread that changes the
// window's state, with the window locked; a presenter that draws elsewhere
// copies what it needs before it returns.
class TStatusPresenter {
 public:
  enum : uint32 {
    ePageChanged = 1 << 0,
    eCopyChanged = 1 << 1,
    eProgressChanged = 1 << 2,
    eThumbnailChanged = 1 << 3,
  };
  virtual ~TStatusPresenter() = default;
  virtual void Show(TStatusWindow& window) = 0;
  virtual void Changed(TStatusWindow& window, uint32 changes) = 0;
  // Cancel was pressed; the system beep.
  virtual void Beep() = 0;
  virtual void Quit(TStatusWindow& window) = 0;
  // False when the presenter never shows the page's thumbnail: the window
  // then does not draw it (a second rendering of every page).
  virtual bool ShowsThumbnail() const { return true; }
};

// Installed by the driver's start-up (console, or windows when a display is
// present) and by tests; null shows nothing.
using TStatusPresenterFactory = TStatusPresenter* (*)();
extern TStatusPresenterFactory gStatusPresenterFactory;

class TStatusWindow {
 public:
  TStatusWindow(long copyCount, long pageCount, long bandsPerPageCount);
  virtual ~TStatusWindow();

  // Window operations of the platform's window class.
  bool Lock();
  void Unlock();
  void Show();
  // Hides the window and deletes it; the caller holds the lock.
  void Quit();
  virtual void MessageReceived(BMessage* message);
  virtual bool QuitRequested();
  virtual void FrameMoved(BPoint where);

  void updatePage(long current, long total);
  void updateCopy(long current, long total);
  void updateThumbNail(long count, BPicture** pictures, BPoint* where, BRect* frames);
  void moveToNextBand();
  void updateProgressBar(float percent);
  void darkenLastThumbNailBand();
  void makeThumbNailGrayScale(BBitmap* bitmap);

  // Where the window opens on a screen with this frame: the saved position
  // when one of its corners is on screen, else 6 pixels in from the lower
  // right corner.
  BPoint placement(BRect screenFrame) const;
  BRect Frame() const { return fFrame; }

  // Read by presenters.
  const char* pageText() const { return fPageText; }
  const char* copyText() const { return fCopyText; }
  float progress() const { return fProgress; }
  BBitmap* thumbNail() const { return fThumbNailBM; }
  bool isShown() const { return fShown; }
  // Whether updateThumbNail draws the page (it needs every picture then).
  bool showsThumbnail() const { return fPresenter != nullptr && fPresenter->ShowsThumbnail(); }

  int64 fJobBandCount = 0;
  int32 fBandsPerPage = 0;
  int64 fBandCounter = 0;
  int32 fLastDarkenedRow = -1;
  float fBandHeight = 0;
  BBitmap* fThumbNailBM = nullptr;
  BView* fThumbNailBMView = nullptr;
  BBitmap* fLandscapeThumbNailBM = nullptr;
  BView* fLandscapeThumbNailBMView = nullptr;
  BRect fThumbRect;
  BRect fLandscapeRect;

 private:
  void notify(uint32 changes);

  // The thumbnail view's frame inside the window.
  static constexpr BRect kThumbnailFrame{12, 9, 83, 105};

  std::recursive_mutex fLock;
  TStatusPresenter* fPresenter = nullptr;
  BRect fFrame{100, 100, 318, 215};
  bool fHasSavedPosition = false;
  BPoint fSavedPosition;
  char fPageText[64] = "0/0";
  char fCopyText[64] = "0/0";
  float fProgress = 0;
  bool fShown = false;
};

extern TStatusWindow* gStatusWindow;

// Shows the wait notice and its growing row of dots.
class TWaitNoticePresenter {
 public:
  virtual ~TWaitNoticePresenter() = default;
  virtual void Show(BRect frame, const char* text) = 0;
  virtual void Update(const char* text) = 0;
  virtual void Quit() = 0;
};

using TWaitNoticePresenterFactory = TWaitNoticePresenter* (*)();
extern TWaitNoticePresenterFactory gWaitNoticePresenterFactory;

// Time between two dots of the wait notice, in microseconds; tests shorten it.
extern bigtime_t gWaitNoticeInterval;

// Blocks the caller while a job still holds the printer connection (gSocket
// set), showing the wait notice centred on `frame`.
void EnsurePreviousIOIsDone(BRect frame);
