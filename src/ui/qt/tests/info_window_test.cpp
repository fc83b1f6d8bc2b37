#include <QSignalSpy>
#include <QTest>

#include <mutex>
#include <string>
#include <vector>

#include "platform/roster.h"
#include "runtime/mem_mgr.h"
#include "platform/message.h"
#include "ui/qt/info_widget.h"
#include "ui/qt/panes.h"
#include "ui/qt/qt_support.h"
#include "ui_test_support.h"

using namespace fjqt;

// Records what the windows ask the desktop to open.
struct LaunchRecorder {
  LaunchRecorder() {
    set_roster_launcher([this](const std::string& type, const std::vector<std::string>& args) {
      std::lock_guard<std::mutex> hold(lock);
      launches.push_back(type + " " + (args.empty() ? std::string() : args[0]));
      return B_OK;
    });
  }
  ~LaunchRecorder() { set_roster_launcher(nullptr); }
  std::mutex lock;
  std::vector<std::string> launches;
};

class InfoWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void layoutAndScreenshot() {
    fjqt_test::DriverGlobals globals;
    TQtInfoWindow window(BRect(100, 100, 420, 300), nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("FerlJet Information"));
    QCOMPARE(window.size(), QSize(321, 201));
    auto* docs = window.findChild<TURLButton*>(QStringLiteral("TURLLocalDoxPicButton"));
    auto* web = window.findChild<TURLButton*>(QStringLiteral("TURLPicButtonName"));
    QVERIFY(docs && web);
    QCOMPARE(web->geometry(), QRect(15, 155, 221, 24));
    QCOMPARE(docs->geometry().right(), 320);
    QVERIFY(window.findChild<TIconView*>(QStringLiteral("aboutIconView")));
    fjqt_test::saveScreenshot(&window, QStringLiteral("info_window"));
  }

  // Each press of a link opens its address once and plays the fade once;
  // hovering darkens the link and leaving restores it.
  void linksOpenAndFade() {
    fjqt_test::DriverGlobals globals;
    LaunchRecorder recorder;
    TQtInfoWindow* self = nullptr;
    TQtInfoWindow window(BRect(100, 100, 420, 300), [&self](BMessage* m) { openLink(self, m->what); });
    self = &window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* web = window.findChild<TURLButton*>(QStringLiteral("TURLPicButtonName"));
    auto* docs = window.findChild<TURLButton*>(QStringLiteral("TURLLocalDoxPicButton"));
    int beeps = beepCount();
    QTest::mouseClick(web, Qt::LeftButton);
    QTest::mouseClick(web, Qt::LeftButton);
    QTest::mouseClick(docs, Qt::LeftButton);
    QTRY_COMPARE(recorder.launches.size(), size_t(3));
    QCOMPARE(QString::fromStdString(recorder.launches[0]), QStringLiteral("text/html ") + uiText(7));
    QCOMPARE(recorder.launches[1], recorder.launches[0]);
    QVERIFY(recorder.launches[2].find("FerlJet2.5.html") != std::string::npos);
    QCOMPARE(web->fFeedbackCount, 2);
    QCOMPARE(docs->fFeedbackCount, 1);
    QCOMPARE(beepCount() - beeps, 3);
    QCOMPARE(gMemMgr->CountChunks(), 0L);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(web, &enter);
    QCOMPARE(web->fBlueLevel, 100);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(web, &leave);
    QCOMPARE(web->fBlueLevel, 255);
  }
};

FJQT_TEST_CLASS(InfoWindowTest);
#include "info_window_test.moc"
