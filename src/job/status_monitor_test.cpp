// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/status_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "job/render_test_support.h"
#include "platform/bitmap.h"
#include "platform/kernel.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "transport/ferl_io.h"

namespace {

// Records what the window asks of its presenter.
struct TRecordingStatusPresenter : TStatusPresenter {
  // The factory takes no arguments, so the test reaches the log through this static pointer. The
  // methods use it unchecked, so it must point to a live vector before a window calls its
  // presenter.
  static inline std::vector<std::string>* sLog = nullptr;
  void Show(TStatusWindow& w) override { sLog->push_back(std::string("show ") + w.pageText()); }
  void Changed(TStatusWindow& w, uint32 changes) override {
    // The two bits are tested separately, so one call carrying both logs the page line first and
    // the copy line second.
    if (changes & ePageChanged) sLog->push_back(std::string("page ") + w.pageText());
    if (changes & eCopyChanged) sLog->push_back(std::string("copy ") + w.copyText());
  }
  void Beep() override { sLog->push_back("beep"); }
  void Quit(TStatusWindow&) override { sLog->push_back("quit"); }
};

// Each test gets a fresh log and the recording factory. A window has to be made inside the test
// body, between SetUp() and TearDown(), for its presenter calls to land in fLog.
class StatusMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    TRecordingStatusPresenter::sLog = &fLog;
    gStatusPresenterFactory = [] { return static_cast<TStatusPresenter*>(new TRecordingStatusPresenter); };
  }
  void TearDown() override {
    // Both globals outlive the fixture while fLog does not, so they are cleared here; a later test
    // would otherwise log into a destroyed vector.
    gStatusPresenterFactory = nullptr;
    TRecordingStatusPresenter::sLog = nullptr;
  }
  std::vector<std::string> fLog;
};

rgb_color pixel(BBitmap* b, int32 x, int32 y) { return b->PixelAt(x, y); }

TEST_F(StatusMonitor, BandCountsDriveTheProgressBar) {
  TRenderGlobals globals;
  // The arguments are copies, pages and bands per page: 3 x 4 x 11 = 132 bands for the job.
  TStatusWindow* w = new TStatusWindow(3, 4, 11);
  EXPECT_EQ(w->fJobBandCount, 132);
  // The 96 rows of the thumbnail are shared by 11 bands, about 8.73 rows each, so the height has
  // to stay fractional.
  EXPECT_FLOAT_EQ(w->fBandHeight, 96.0f / 11.0f);
  struct Step {
    int32 bands;
    float progress;
  } steps[] = {{1, 100.0f / 132}, {66, 50}, {132, 100}};
  // The count carries over from step to step, so the table holds running totals and must ascend:
  // the second step adds 65 calls to the first one.
  int32 done = 0;
  for (const Step& s : steps) {
    while (done < s.bands) {
      w->moveToNextBand();
      ++done;
    }
    EXPECT_FLOAT_EQ(w->progress(), s.progress) << s.bands;
  }
  // As in the Be API, the window is locked before Quit(), which also disposes of it. There is no
  // delete, and w must not be used afterwards.
  w->Lock();
  w->Quit();
}

// Copies x pages x bands of a large job pass the int32 range.
TEST_F(StatusMonitor, LargeJobsCountTheirBandsWithoutOverflow) {
  TRenderGlobals globals;
  TStatusWindow* w = new TStatusWindow(999, 1000000, 12);
  // The cast on the first factor makes the whole product 64 bits wide. It is 11,988,000,000;
  // wrapped to int32 it would be -896,901,888.
  EXPECT_EQ(w->fJobBandCount, int64(999) * 1000000 * 12);
  w->moveToNextBand();
  // One band is about 0.0000000083 percent. The lower bound catches a total that wrapped negative
  // as well as a quotient cut to zero.
  EXPECT_GT(w->progress(), 0.0f);
  EXPECT_LT(w->progress(), 0.001f);
  w->Lock();
  w->Quit();
}

TEST_F(StatusMonitor, EachBandDarkensItsRowsOfTheThumbnail) {
  TRenderGlobals globals;
  TStatusWindow* w = new TStatusWindow(1, 2, 11);
  // With no pictures the page stays white, so any darker pixel below comes from the band reports
  // alone.
  w->updateThumbNail(0, nullptr, nullptr, nullptr);
  BBitmap* thumb = w->thumbNail();
  // Bands reported -> last darkened row.
  struct Case {
    int32 band;
    // The last row is the whole part of band x 96 / 11, less one: 2 bands give 17.45, so 17 rows
    // are dark and the last is row 16.
    int32 lastRow;
  } cases[] = {{1, 7}, {2, 16}, {10, 86}, {11, 95}};
  int32 done = 0;
  for (const Case& c : cases) {
    while (done < c.band) {
      w->moveToNextBand();
      ++done;
    }
    SCOPED_TRACE(c.band);
    EXPECT_EQ(w->fLastDarkenedRow, c.lastRow);
    // A row darkened twice would read about 163, so this also catches bands that overlap.
    EXPECT_EQ(pixel(thumb, 10, c.lastRow).red, 204);  // 255 x 0.8
    if (c.band < 11) { EXPECT_EQ(pixel(thumb, 10, c.lastRow + 1).red, 255); }
  }
  // Each row is darkened once; the view's right edge and the row below
  // the view are left alone.
  EXPECT_EQ(pixel(thumb, 0, 0).green, 204);
  EXPECT_EQ(pixel(thumb, 70, 95).blue, 204);
  EXPECT_EQ(pixel(thumb, 71, 50).red, 255);
  EXPECT_EQ(pixel(thumb, 10, 96).red, 255);
  // The next page starts white again and darkens from its top.
  w->updateThumbNail(0, nullptr, nullptr, nullptr);
  // -1 means that no row of the page is dark yet, which lets the next band begin at row 0. The
  // bitmap pointer fetched before the first page still serves for the second.
  EXPECT_EQ(w->fLastDarkenedRow, -1);
  w->moveToNextBand();
  EXPECT_EQ(w->fLastDarkenedRow, 7);
  EXPECT_EQ(pixel(thumb, 10, 3).red, 204);
  w->Lock();
  w->Quit();
}

TEST_F(StatusMonitor, CountersAndPresenterCalls) {
  TRenderGlobals globals;
  TStatusWindow* w = new TStatusWindow(2, 5, 11);
  EXPECT_STREQ(w->pageText(), "0/0");
  // Updates made before Show() only change the texts. The presenter first hears of them through
  // "show 1/5", and the log has no page or copy line for them.
  w->updatePage(1, 5);
  w->updateCopy(1, 2);
  w->Show();
  w->updatePage(2, 5);
  w->updateCopy(2, 2);
  EXPECT_STREQ(w->pageText(), "2/5");
  EXPECT_STREQ(w->copyText(), "2/2");
  w->Lock();
  w->Quit();
  std::vector<std::string> expected = {"show 1/5", "page 2/5", "copy 2/2", "quit"};
  EXPECT_EQ(fLog, expected);
}

TEST_F(StatusMonitor, CancelSetsTheFlagAndBeepsEachTime) {
  TRenderGlobals globals;
  TStatusWindow* w = new TStatusWindow(1, 1, 11);
  w->Show();
  // The message code 2 is the cancel request. Code 7 below must leave no trace in the log.
  BMessage cancel(2);
  w->MessageReceived(&cancel);
  w->MessageReceived(&cancel);
  BMessage other(7);
  w->MessageReceived(&other);
  EXPECT_TRUE(gUserCancel);
  w->Lock();
  w->Quit();
  std::vector<std::string> expected = {"show 0/0", "beep", "beep", "quit"};
  EXPECT_EQ(fLog, expected);
}

TEST_F(StatusMonitor, GrayscaleJobShowsAGrayThumbnail) {
  TRenderJob job;
  job.quality = eFaxGrayScaleQuality;
  TRenderGlobals globals(job);
  BPicture red = MakeRectPicture(BRect(0, 0, 611, 791), rgb_color{255, 0, 0, 255});
  BPicture* pictures[] = {&red};
  BPoint points[] = {BPoint(0, 0)};
  BRect rects[] = {BRect(0, 0, 611, 791)};
  TStatusWindow* w = new TStatusWindow(1, 1, 11);
  w->updateThumbNail(1, pictures, points, rects);
  rgb_color c = pixel(w->thumbNail(), 30, 40);
  // Pure red becomes 255 / 3 = 85 in all channels, a plain average; the usual luminance weights
  // would give about 76.
  EXPECT_EQ(c.red, 85);
  EXPECT_EQ(c.green, 85);
  EXPECT_EQ(c.blue, 85);
  w->Lock();
  w->Quit();
}

// A presenter that shows only counters and progress.
struct TTextOnlyStatusPresenter : TRecordingStatusPresenter {
  // Logging is inherited unchanged; only the answer that decides whether the thumbnail gets drawn
  // differs.
  bool ShowsThumbnail() const override { return false; }
};

TEST_F(StatusMonitor, ThumbnailIsDrawnOnlyWhenThePresenterShowsIt) {
  TRenderGlobals globals;
  BPicture red = MakeRectPicture(BRect(0, 0, 611, 791), rgb_color{255, 0, 0, 255});
  BPicture* pictures[] = {&red};
  BPoint points[] = {BPoint(0, 0)};
  BRect rects[] = {BRect(0, 0, 611, 791)};
  const struct {
    const char* label;
    TStatusPresenterFactory factory;
    uint8 green;  // of a pixel inside the page
  } cases[] = {
      {"thumbnail shown", [] { return static_cast<TStatusPresenter*>(new TRecordingStatusPresenter); }, 0},
      {"text only", [] { return static_cast<TStatusPresenter*>(new TTextOnlyStatusPresenter); }, 255},
      {"no presenter", nullptr, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The factory has to be in place before the window is constructed. The null entry checks that
    // a window also works with no presenter at all.
    gStatusPresenterFactory = c.factory;
    TStatusWindow* w = new TStatusWindow(1, 1, 11);
    w->updateThumbNail(1, pictures, points, rects);
    // Green tells the two outcomes apart: a red page has 0 there and an untouched white one 255,
    // while the red channel would be 255 in both.
    EXPECT_EQ(pixel(w->thumbNail(), 30, 40).green, c.green);
    w->Lock();
    w->Quit();
  }
}

TEST_F(StatusMonitor, LandscapePageIsTurnedAQuarterClockwise) {
  TRenderJob job;
  job.orientation = eLandscape;
  TRenderGlobals globals(job);
  // The left half of the landscape page is black.
  BPicture left = MakeRectPicture(BRect(0, 0, 395, 611), rgb_color{0, 0, 0, 255});
  BPicture* pictures[] = {&left};
  BPoint points[] = {BPoint(0, 0)};
  BRect rects[] = {BRect(0, 0, 395, 611)};
  // The picture covers 396 of the page's 792 columns, so after the turn the upper 48 of the 96
  // thumbnail rows are black. Rows 10 and 90 lie well clear of that border; a counterclockwise
  // turn would swap their colours.
  TStatusWindow* w = new TStatusWindow(1, 1, 11);
  w->updateThumbNail(1, pictures, points, rects);
  // Turned clockwise, the landscape page's left edge becomes the top.
  EXPECT_EQ(pixel(w->thumbNail(), 36, 10).red, 0);
  EXPECT_EQ(pixel(w->thumbNail(), 36, 90).red, 255);
  // The landscape bitmap's bottom-left corner lands at the top-left.
  EXPECT_EQ(pixel(w->fLandscapeThumbNailBM, 0, 71), pixel(w->thumbNail(), 0, 0));
  w->Lock();
  w->Quit();
}

TEST_F(StatusMonitor, PlacementFollowsTheSavedPosition) {
  TRenderGlobals globals;
  BRect screen(0, 0, 1023, 767);
  {
    TStatusWindow* w = new TStatusWindow(1, 1, 11);
    // No saved position: the lower right corner, 6 pixels in.
    EXPECT_EQ(w->placement(screen), BPoint(1023 - 218 - 6, 767 - 115 - 6));
    // Two moves are reported and the later one has to win. Its negative coordinates must survive
    // being stored.
    w->FrameMoved(BPoint(300, 200));
    w->FrameMoved(BPoint(-100, -50));
    w->Lock();
    w->Quit();
  }
  BPoint stored;
  ASSERT_EQ(globals.Node()->ReadAttr("ferl_status_window_posn", B_POINT_TYPE, 0, &stored, sizeof stored),
            ssize_t(sizeof stored));
  EXPECT_EQ(stored, BPoint(-100, -50));
  struct Case {
    // The window extends 218 x 115 from its corner: saved at (-100, -50) it still reaches (118,
    // 65) on the screen, while at (5000, 5000) nothing of it is visible.
    BPoint saved;
    BPoint expected;
  } cases[] = {
      // Top-left off screen, bottom-right on screen: used unchanged.
      {BPoint(-100, -50), BPoint(-100, -50)},
      {BPoint(400, 300), BPoint(400, 300)},
      // Both corners off screen: the default corner.
      {BPoint(5000, 5000), BPoint(1023 - 218 - 6, 767 - 115 - 6)},
  };
  for (const Case& c : cases) {
    // The attribute is written before the window exists, as if an earlier window had left it
    // there.
    globals.Node()->WriteAttr("ferl_status_window_posn", B_POINT_TYPE, 0, &c.saved, sizeof c.saved);
    TStatusWindow* w = new TStatusWindow(1, 1, 11);
    EXPECT_EQ(w->placement(screen), c.expected);
    w->Lock();
    w->Quit();
  }
}

// --- wait notice ---

struct TRecordingWaitNotice : TWaitNoticePresenter {
  static inline std::vector<std::string>* sLog = nullptr;
  void Show(BRect frame, const char* text) override {
    sLog->push_back("show " + std::to_string(int(frame.left)) + "," + std::to_string(int(frame.top)) + " " + text);
  }
  void Update(const char* text) override {
    sLog->push_back(text);
    // The first test keeps the counter at 0 when the feature is off. Set to 4, it reaches 0 in the
    // fourth call, and that call clears the socket.
    if (sCloseAfterUpdates > 0 && --sCloseAfterUpdates == 0) gSocket = nullptr;
  }
  // When set, the connection closes at that update.
  static inline int sCloseAfterUpdates = 0;
  void Quit() override { sLog->push_back("quit"); }
};

TEST(WaitNotice, ReturnsAtOnceWithoutAConnection) {
  std::vector<std::string> log;
  TRecordingWaitNotice::sLog = &log;
  gWaitNoticePresenterFactory = [] { return static_cast<TWaitNoticePresenter*>(new TRecordingWaitNotice); };
  ASSERT_EQ(gSocket, nullptr);
  bigtime_t start = system_time();
  EnsurePreviousIOIsDone(BRect(100, 100, 600, 400));
  // Times are in microseconds, so this allows a tenth of a second. The empty log shows that no
  // notice was even opened.
  EXPECT_LT(system_time() - start, 100000);
  EXPECT_TRUE(log.empty());
  gWaitNoticePresenterFactory = nullptr;
}

TEST(WaitNotice, AddsADotPerIntervalUntilTheConnectionCloses) {
  std::vector<std::string> log;
  TRecordingWaitNotice::sLog = &log;
  gWaitNoticePresenterFactory = [] { return static_cast<TWaitNoticePresenter*>(new TRecordingWaitNotice); };
  bigtime_t saved = gWaitNoticeInterval;
  // 40 ms per dot, so four dots take at least 160 ms. The old value is put back below because the
  // interval is a global.
  gWaitNoticeInterval = 40000;
  // Never used through the pointer: only its being set matters here.
  alignas(TFerlIO) static unsigned char stand_in[sizeof(TFerlIO)];
  gSocket = reinterpret_cast<TFerlIO*>(stand_in);
  // The previous job lets go of the printer while the fourth dot is shown
  // (from the notice itself, so no timing decides how many dots there are).
  TRecordingWaitNotice::sCloseAfterUpdates = 4;
  const bigtime_t start = system_time();
  EnsurePreviousIOIsDone(BRect(100, 100, 600, 400));
  const bigtime_t waited = system_time() - start;
  TRecordingWaitNotice::sCloseAfterUpdates = 0;
  EXPECT_EQ(gSocket, nullptr);
  // One interval before each dot.
  EXPECT_GE(waited, 4 * gWaitNoticeInterval);
  gWaitNoticeInterval = saved;
  gWaitNoticePresenterFactory = nullptr;
  // One show, four updates and one quit make six entries. The check is an ASSERT because the lines
  // below index the log.
  ASSERT_EQ(log.size(), 6u);
  // Centred on the caller's 500 x 300 frame.
  EXPECT_EQ(log[0], "show 225,200 Wait to finish sending data to the printer");
  EXPECT_EQ(log[4], "Wait to finish sending data to the printer....");
  EXPECT_EQ(log[5], "quit");
}

}  // namespace
