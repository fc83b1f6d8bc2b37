// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/info_window.h"

#include <QTest>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/roster.h"
#include "ui/qt/info_widget.h"
#include "ui/qt/panes.h"
#include "ui/qt/qt_support.h"
#include "ui_test_support.h"

using namespace fjqt;
using fjqt_test::EntryThread;
using fjqt_test::topLevel;

// Records what the windows ask the desktop to open.
struct LaunchRecorder {
  // The launcher captures this, so the recorder has to outlive whatever may still launch
  // something.
  LaunchRecorder() {
    set_roster_launcher([this](const std::string& type, const std::vector<std::string>& args) {
      // The launcher may be called on another thread than the one that reads the list.
      std::lock_guard<std::mutex> hold(lock);
      // An entry is the type, a space and the first argument; without arguments it ends after the
      // space.
      launches.push_back(type + " " + (args.empty() ? std::string() : args[0]));
      return B_OK;
    });
  }
  // Removes the launcher before the members it uses are destroyed.
  ~LaunchRecorder() { set_roster_launcher(nullptr); }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return launches.size();
  }
  std::mutex lock;
  std::vector<std::string> launches;
};

class InfoWindowTest : public QObject {
  Q_OBJECT
 private slots:
  // The driver started as a program: the About pane alone; each press of a
  // link opens its address and plays the fade once; hovering darkens the
  // link; closing the window ends the program with 0.
  void standAloneApplication() {
    fjqt_test::WindowsOn windows;
    LaunchRecorder recorder;
    int answer = -1;
    // The program blocks until its window closes, so it needs its own thread while this one runs
    // the Qt events. The starting -1 shows that a later 0 was really returned.
    auto entry = std::make_unique<EntryThread>([&answer] { answer = runInformationApplication(stdout); });
    TQtInfoWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtInfoWindow>("FerlJetInformation")) != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("FerlJet Information"));
    QCOMPARE(window->geometry(), QRect(100, 100, 321, 201));
    auto* docs = window->findChild<TURLButton*>(QStringLiteral("TURLLocalDoxPicButton"));
    auto* web = window->findChild<TURLButton*>(QStringLiteral("TURLPicButtonName"));
    QVERIFY(docs && web);
    QCOMPARE(web->geometry().left(), 15);
    // QRect's right is the last column inside, so 15 to 235 is a width of 221.
    QCOMPARE(web->geometry().right(), 235);
    QCOMPARE(docs->geometry().right(), 320);
    QVERIFY(window->findChild<TIconView*>(QStringLiteral("aboutIconView")));
    fjqt_test::saveScreenshot(window, QStringLiteral("info_window"));

    // Events are sent directly and handled before sendEvent returns, so no real pointer is needed
    // and nothing is polled.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(web, &enter);
    QCOMPARE(web->fBlueLevel, 100);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(web, &leave);
    QCOMPARE(web->fBlueLevel, 255);

    // The count keeps running, so only the difference is compared.
    int beeps = beepCount();
    QTest::mouseClick(web, Qt::LeftButton);
    // The first fade must be counted before the next press, or the two could not be told apart.
    QTRY_COMPARE(web->fFeedbackCount, 1);
    QTest::mouseClick(web, Qt::LeftButton);
    QTRY_COMPARE(web->fFeedbackCount, 2);
    QTest::mouseClick(docs, Qt::LeftButton);
    QTRY_COMPARE(docs->fFeedbackCount, 1);
    QCOMPARE(recorder.count(), size_t(3));
    // Searching with rfind from position 0 tests for a prefix.
    QVERIFY(recorder.launches[0].rfind("text/html http", 0) == 0);
    QCOMPARE(recorder.launches[1], recorder.launches[0]);
    QVERIFY(recorder.launches[2].rfind("text/html ", 0) == 0);
    QVERIFY(recorder.launches[2].find("FerlJet2.5.html") != std::string::npos);
    QCOMPARE(beepCount() - beeps, 3);

    window->close();
    // The answer is read only after the program's thread has finished.
    QTRY_VERIFY(entry->done());
    entry.reset();
    QCOMPARE(answer, 0);
    QVERIFY(topLevel("FerlJetInformation") == nullptr);
  }
};

FJQT_TEST_CLASS(InfoWindowTest);
#include "info_window_test.moc"
