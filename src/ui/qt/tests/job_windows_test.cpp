// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/job_windows.h"

#include <dlfcn.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "job/flip_window.h"
#include "job/status_monitor.h"
#include "platform/alert.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/view.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "transport/ferl_io.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"
#include "ui/ui_presenters.h"
#include "ui_test_support.h"

using namespace fjqt;
using fjqt_test::DriverGlobals;
using fjqt_test::EntryThread;
using fjqt_test::TempPrinter;
using fjqt_test::topLevel;

namespace {

const TFerlJetUIPresenters* table() { return ferljet_ui_presenters(); }

// Builds settings for a US Letter page in points: 8.5 x 72 = 612 wide and 11 x 72 = 792 high.
// Copies and pages are fixed at three copies of pages 1 to 4.
BMessage jobSettings(int32 orientation, int32 quality) {
  BMessage m(0);
  m.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
  m.AddRect(settings_key::kPrintableRect, BRect(9.63792f, 18, 585.63792f, 756));
  m.AddInt32(settings_key::kOrientation, orientation);
  m.AddInt32(settings_key::kPaperSizeType, 2);
  m.AddInt32(settings_key::kQuality, quality);
  m.AddInt32(settings_key::kCopies, 3);
  m.AddInt32(settings_key::kFirstPage, 1);
  m.AddInt32(settings_key::kLastPage, 4);
  return m;
}

// A page of two coloured bands, in page units.
BPicture pagePicture() {
  // The view is never put into a window; it only records. What is drawn between BeginPicture and
  // EndPicture lands in the picture, which leaves the outer 36 units unpainted.
  BPicture picture;
  BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
  recorder.BeginPicture(&picture);
  recorder.SetHighColor(rgb_color{220, 30, 30, 255});
  recorder.FillRect(BRect(36, 36, 576, 300));
  recorder.SetHighColor(rgb_color{30, 60, 220, 255});
  recorder.FillRect(BRect(36, 400, 576, 740));
  recorder.EndPicture();
  return picture;
}

}  // namespace

// The driver's side runs on an EntryThread, since its calls block, while the test's thread runs
// the Qt events and acts as the user. Tests that set a presenter factory clear it again at the
// end, because the factories are globals shared with the tests that follow.
class JobWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  // A job of three copies of four pages, 11 bands each: the monitor opens
  // in the lower right corner, follows the counters and the bands, Cancel
  // raises the cancel flag (twice, two beeps) and a move is stored.
  void statusMonitor_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shot");
    QTest::newRow("English") << 0 << QStringLiteral("FerlJet Monitor") << QStringLiteral("status_monitor");
    QTest::newRow("German") << 1000 << QStringLiteral("FerlJet-Statusmonitor") << QStringLiteral("status_monitor_de");
  }
  void statusMonitor() {
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, shot);
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    printer.configure("DeskJet 970");
    BMessage job = jobSettings(1, 0);
    DriverGlobals globals(language, &printer, &job);
    // Must be set before the entry thread constructs TStatusWindow, so that the window finds the
    // Qt presenter.
    gStatusPresenterFactory = table()->makeStatusPresenter;
    // Starts at 0, so the entry thread stops at its acquire and the window stays open until the
    // test releases it.
    sem_id proceed = create_sem(0, "test proceed");
    BPicture picture = pagePicture();
    auto entry = std::make_unique<EntryThread>(
        [proceed, &picture] {
          // Three copies of four pages with 11 bands each make 3 x 4 x 11 = 132 bands, the whole
          // of the progress bar.
          TStatusWindow* window = new TStatusWindow(3, 4, 11);
          // The calls up to Unlock are made under the window's lock, as the looper rules ask of
          // another thread.
          window->Lock();
          // The counters show just what is passed here, "2/5" and "1/3"; they need not agree with
          // the constructor's four pages.
          window->updatePage(2, 5);
          window->updateCopy(1, 3);
          window->Show();
          // The three arrays run in parallel, one entry per picture; the 1 in the call below is
          // their length.
          BPicture* pictures[] = {&picture};
          BPoint where[] = {BPoint(0, 0)};
          BRect frames[] = {BRect(0, 0, 612, 792)};
          window->updateThumbNail(1, pictures, where, frames);
          window->Unlock();
          // 66 bands are six full pages of 11, and 5 more reach into the seventh. That is 71 of
          // 132, about 53.8 percent.
          for (int i = 0; i < 66 + 5; ++i) {
            // The lock is taken anew for each band, so the window can handle its own messages in
            // between.
            window->Lock();
            window->moveToNextBand();
            window->Unlock();
          }
          acquire_sem(proceed);
          window->Lock();
          // Quit is called with the lock held and destroys the window, so nothing may use it
          // afterwards and no Unlock follows.
          window->Quit();
        },
        [proceed] { release_sem(proceed); });
    TQtStatusWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtStatusWindow>("FerlJetMonitor")) != nullptr);
    QCOMPARE(window->windowTitle(), title);
    BRect screen = screenFrame();
    // The window ends 6 pixels short of the screen's last column and row. With screen.right at
    // 1023 it starts at 1023 - 218 - 6 = 799 and, 219 wide, its last column is 1017.
    QCOMPARE(window->geometry(), QRect(int(screen.right) - 218 - 6, int(screen.bottom) - 115 - 6, 219, 116));
    QTRY_COMPARE(window->fPageCounter->text(), QStringLiteral("2/5"));
    QCOMPARE(window->fCopyCounter->text(), QStringLiteral("1/3"));
    // Compared with a tolerance because the percentage is a float.
    QTRY_VERIFY(qAbs(window->fStatusBar->percent() - 71 * 100.0f / 132) < 0.01f);
    // A whole page was sent: its white margin is darkened once.
    QTRY_COMPARE(window->fThumbnail->image().pixel(1, 1), qRgb(204, 204, 204));
    fjqt_test::saveScreenshot(window, shot);

    // Cancel is not switched off by the first click: the second one beeps too, and the flag simply
    // stays set.
    int beeps = beepCount();
    QTest::mouseClick(window->fCancelButton, Qt::LeftButton);
    QTest::mouseClick(window->fCancelButton, Qt::LeftButton);
    QVERIFY(gUserCancel);
    QCOMPARE(beepCount() - beeps, 2);
    QVERIFY(window->fCancelButton->isEnabled());
    window->setGeometry(QRect(QPoint(30, 40), window->size()));
    float x = 0, y = 0;
    // Read without polling, so the new position must be stored by the time setGeometry returns.
    QVERIFY(printer.point("ferl_status_window_posn", &x, &y));
    QCOMPARE(QPointF(x, y), QPointF(30, 40));

    // The user cannot close the monitor while the job runs. It goes only when the job calls Quit,
    // after the release below.
    window->close();
    QVERIFY(window->isVisible());
    release_sem(proceed);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QTRY_VERIFY(topLevel("FerlJetMonitor") == nullptr);
    // Deleted only after the entry thread has ended, since that thread waits on it.
    delete_sem(proceed);
    gStatusPresenterFactory = nullptr;
  }

  // The flip prompt, in English and German: centred, modal, and Enter is
  // Continue, which lets the job go on.
  void flipWindow_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shot");
    QTest::newRow("English") << 0 << QStringLiteral("FerlJet Flip Page Alert") << QStringLiteral("Continue")
                             << QStringLiteral("flip_window");
    QTest::newRow("German") << 1000 << QStringLiteral("FerlJet Dokument neu einlegen") << QStringLiteral("Fortsetzen")
                            << QStringLiteral("flip_window_de");
  }
  void flipWindow() {
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, button);
    QFETCH(QString, shot);
    fjqt_test::WindowsOn windows;
    DriverGlobals globals(language);
    gFlipPresenterFactory = table()->makeFlipPresenter;
    int beeps = beepCount();
    auto entry = std::make_unique<EntryThread>([] {
      // Nothing here calls Show; constructing the window is enough to bring up the prompt. The
      // thread then sleeps on the semaphore until Continue releases it, and only then takes the
      // window down.
      TFlipWindow* flip = new TFlipWindow();
      acquire_sem(flip->fPageFlipDoneSemaphore);
      flip->Lock();
      flip->Quit();
    });
    TQtFlipWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtFlipWindow>("FerlJetFlipPageAlert")) != nullptr);
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->fContinueButton->text(), button);
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    BRect screen = screenFrame();
    // A BRect's Width is one less than its number of pixels, hence the + 1. A screen 1024 wide
    // gives 1024 x 0.5 - 297 = 215 as the left edge.
    QCOMPARE(window->geometry(),
             QRect(int((screen.Width() + 1) * 0.5f) - 297, int((screen.Height() + 1) * 0.5f) - 200, 596, 401));
    QVERIFY(window->fContinueButton->isDefault());
    QTRY_COMPARE(beepCount() - beeps, 1);
    fjqt_test::saveScreenshot(window, shot);
    // The key goes to the window and not to the button, so this works only because Continue is the
    // default button.
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QTRY_VERIFY(topLevel("FerlJetFlipPageAlert") == nullptr);
    gFlipPresenterFactory = nullptr;
  }

  // While a connection is open the notice is shown, centred on the caller,
  // and gains a dot per interval; it goes when the connection closes.
  void waitNotice() {
    fjqt_test::WindowsOn windows;
    DriverGlobals globals;
    gWaitNoticePresenterFactory = table()->makeWaitNoticePresenter;
    // The interval is a global, so the old value is kept and put back at the end. The new one is
    // in microseconds: 20000 is 20 ms, which keeps the test short.
    bigtime_t interval = gWaitNoticeInterval;
    gWaitNoticeInterval = 20000;
    // A non-null gSocket is what counts as an open connection; this object never opens one.
    gSocket = new TFerlIO;
    auto entry = std::make_unique<EntryThread>([] { EnsurePreviousIOIsDone(BRect(100, 100, 450, 387)); },
                                               [] { gSocket = nullptr; });
    QDialog* notice = nullptr;
    QTRY_VERIFY((notice = topLevel<QDialog>("waitNotice")) != nullptr);
    QCOMPARE(notice->windowTitle(), QStringLiteral("title"));
    // Centred on the caller's frame, which is 351 x 288 pixels with both edges counted: 100 + (351
    // - 251) / 2 = 150 and 100 + (288 - 101) / 2 = 193.5, cut to 193.
    QCOMPARE(notice->geometry(), QRect(150, 193, 251, 101));
    auto* text = notice->findChild<QLabel*>(QStringLiteral("waitText"));
    // Only the start is compared, because further dots may be added at any moment.
    QTRY_VERIFY(text->text().startsWith(QStringLiteral("Wait to finish sending data to the printer...")));
    fjqt_test::saveScreenshot(notice, QStringLiteral("wait_notice"));
    // The pointer is saved before the global is cleared, which ends the wait. The object is
    // deleted only after the waiting thread is done, so that thread cannot touch freed memory.
    TFerlIO* socket = gSocket;
    gSocket = nullptr;
    QTRY_VERIFY(entry->done());
    entry.reset();
    delete socket;
    QTRY_VERIFY(topLevel("waitNotice") == nullptr);
    gWaitNoticeInterval = interval;
    gWaitNoticePresenterFactory = nullptr;
  }

  // Alerts from a driver thread: the chosen button's index comes back.
  void alerts() {
    fjqt_test::WindowsOn windows;
    // The setter hands back the presenter it replaces, which is put back at the end.
    BAlertPresenter* previous = set_alert_presenter(table()->alertPresenter());
    int32 answer = -1;
    // Go blocks this thread until a button is pressed and then deletes the alert, so no delete is
    // needed.
    auto entry = std::make_unique<EntryThread>(
        [&answer] { answer = (new BAlert("", "Printer does not respond", "Cancel", "Retry"))->Go(); });
    QWidget* box = nullptr;
    QTRY_VERIFY((box = topLevel("alert")) != nullptr);
    fjqt_test::saveScreenshot(box, QStringLiteral("alert"));
    // Buttons are numbered from 0, so this is "Retry" and the answer must be 1.
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("alertButton1")), Qt::LeftButton);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QCOMPARE(answer, 1);
    set_alert_presenter(previous);
  }

  // The driver finds the table by name in the library it loaded; every
  // entry is filled in.
  void libraryTable() {
    Dl_info info;
    // Asks the dynamic linker which file holds the function, so the test needs no path of its own.
    QVERIFY(dladdr(reinterpret_cast<void*>(&ferljet_ui_presenters), &info) != 0);
    QVERIFY(QString::fromLocal8Bit(info.dli_fname).endsWith(QLatin1String(kFerlJetUILibraryName)));
    // The library is already loaded, so this returns another reference to the same copy. That is
    // why the table found by name can be compared by address below, and why dlclose unloads
    // nothing here.
    void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library, dlerror());
    auto find = reinterpret_cast<TFerlJetUIPresentersFunc>(dlsym(library, kFerlJetUIPresentersSymbol));
    QVERIFY(find != nullptr);
    const TFerlJetUIPresenters* t = find();
    QCOMPARE(t, ferljet_ui_presenters());
    // The size stored in the table must match the struct as this test was compiled with it.
    QCOMPARE(t->fSize, uint32(sizeof(TFerlJetUIPresenters)));
    QVERIFY(t->runEventLoop && t->makePageSetupPresenter && t->makePrintDialogPresenter && t->makeAddPrinterPresenter &&
            t->makeInfoPresenter && t->openAlignmentWizard && t->makeStatusPresenter && t->makeFlipPresenter &&
            t->makeWaitNoticePresenter && t->alertPresenter);
    // Without a running loop no window is promised.
    QVERIFY(t->makeStatusPresenter() == nullptr);
    QVERIFY(t->makePageSetupPresenter() == nullptr);
    dlclose(library);
  }

  // The loop runner: work runs on its own thread while the Qt loop turns on
  // this one, windows can be shown meanwhile, and work's value comes back.
  void eventLoopRunsWork() {
    // This test makes no WindowsOn: runEventLoop itself has to make windows available and take
    // them away again before it returns.
    QVERIFY(!windowsAvailable());
    // The plain bool is written by the worker and read only after runEventLoop has returned; the
    // other is written from a function handed to the UI thread.
    struct Probe {
      bool available = false;
      std::atomic<bool> ranOnUiThread{false};
    } probe;
    // The lambda captures nothing, so it can be passed as a plain function pointer, and the probe
    // travels through the data argument.
    int32 value = ferljet_ui_presenters()->runEventLoop(
        [](void* data) -> int32 {
          auto* p = static_cast<Probe*>(data);
          p->available = windowsAvailable() && !onUiThread();
          runOnUiThread([p] { p->ranOnUiThread = onUiThread(); });
          return 42;
        },
        &probe);
    QCOMPARE(value, 42);
    QVERIFY(probe.available);
    QVERIFY(probe.ranOnUiThread);
    QVERIFY(!windowsAvailable());
  }
};

FJQT_TEST_CLASS(JobWindowsTest);
#include "job_windows_test.moc"
