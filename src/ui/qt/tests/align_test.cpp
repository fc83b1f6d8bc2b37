// SPDX-License-Identifier: GPL-2.0-or-later
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>

#include "platform/looper.h"
#include "platform/message.h"
#include "transport/ferl_io.h"
#include "ui/alignment_windows.h"
#include "ui/qt/align_qt.h"
#include "ui/ui_presenters.h"
#include "ui_test_support.h"

using namespace fjqt;
using fjqt_test::DriverGlobals;
using fjqt_test::TempPrinter;
using fjqt_test::topLevel;

namespace {

// Stands in for the dialog that started the wizard: counts done messages.
class DoneCounter : public BLooper {
 public:
  // The name only labels the looper; the tests keep the pointer and read fDone directly.
  DoneCounter() : BLooper("dialog") {}
  void MessageReceived(BMessage* message) override {
    // Only messages whose what is 6 are counted. Anything else goes to the base class, so the
    // looper's normal handling stays intact.
    if (message->what == 6) fDone++;
    else BLooper::MessageReceived(message);
  }
  // Atomic because the looper's thread increments it once Run has been called, while the test's
  // thread polls it.
  std::atomic<int> fDone{0};
};

// Finds the button by object name, "set_<set>_<index>", both counted from 0. If it is missing,
// QVERIFY2 records the failure and returns from this helper only; the calling test carries on.
void clickRadio(QWidget* window, const char* name) {
  auto* radio = window->findChild<QRadioButton*>(QLatin1String(name));
  QVERIFY2(radio, name);
  // The point lies near the top left corner, over the round mark or its label. The default would
  // be the widget's centre, which can miss the clickable part of a wide radio button.
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, 8));
}

// Counts plain files only, not subfolders. A folder that does not exist gives 0.
int filesIn(const std::string& folder) {
  return int(QDir(QString::fromStdString(folder)).entryList(QDir::Files).size());
}

}  // namespace

// Each test opens the wizard through the presenter table and drives it with real clicks. The
// printer prints to a folder, so finished jobs can be counted as files.
class AlignTest : public QObject {
  Q_OBJECT
 private slots:
  // A DeskJet 690 (two sets), in English and German: Align prints the
  // pattern page, Continue waits for a choice in both sets, sends them and
  // the result page, and OK of the finish window is the one done message.
  void twoSetWizard_data() {
    // Language 0 is English and 1000 German. The suffix keeps the German screenshots from
    // overwriting the English ones.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("English") << 0 << QStringLiteral("Align Print Cartridges") << QString();
    QTest::newRow("German") << 1000 << QStringLiteral("Druckpatronen ausrichten") << QStringLiteral("_de");
  }
  void twoSetWizard() {
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, suffix);
    // Locals are destroyed in reverse order, so windows stay available until the printer and the
    // globals are gone.
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    printer.configure("DeskJet 690");
    printer.setText("transport", "Print To File");
    printer.setText("transport_address", printer.folder() + "/out");
    QDir().mkpath(QString::fromStdString(printer.folder() + "/out"));
    DriverGlobals globals(language, &printer);
    auto* dialog = new DoneCounter;
    // Starts the looper's thread; without it no done message would be dispatched.
    dialog->Run();
    QVERIFY(ferljet_ui_presenters()->openAlignmentWizard(dialog));
    TQtAlignWindow* start = nullptr;
    // The assignment sits inside the polled expression, so the lookup is repeated until the window
    // exists and start keeps the pointer found.
    QTRY_VERIFY((start = topLevel<TQtAlignWindow>("FerlJetAlignStart")) != nullptr);
    QCOMPARE(start->windowTitle(), title);
    QCOMPARE(start->geometry(), QRect(100, 100, 313, 181));
    fjqt_test::saveScreenshot(start, QStringLiteral("align_start") + suffix);
    QTest::mouseClick(start->fActionButton, Qt::LeftButton);

    TQtAlignWindow* select = nullptr;
    QTRY_VERIFY((select = topLevel<TQtAlignWindow>("FerlJetAlignBi")) != nullptr);
    QTRY_VERIFY(topLevel("FerlJetAlignStart") == nullptr);
    QCOMPARE(select->geometry(), QRect(100, 100, 402, 264));
    QVERIFY(!select->fActionButton->isEnabled());
    // The choice is the index less 5, so index 7 becomes 7 - 5 = 2.
    clickRadio(select, "set_0_7");  // number 8
    QTRY_COMPARE(gAlignSettingsWindow->choice(0), 2);
    QVERIFY(!select->fActionButton->isEnabled());
    clickRadio(select, "set_1_2");  // letter C
    QTRY_VERIFY(select->fActionButton->isEnabled());
    // For a moment the second set holds 3 - 5 = -2; the click after the check puts it back to
    // index 2.
    clickRadio(select, "set_1_3");  // a later change keeps Continue on
    QVERIFY(select->fActionButton->isEnabled());
    clickRadio(select, "set_1_2");
    // Waits until the last click has arrived. Reading the settings earlier could still give the -2
    // of the click before.
    QTRY_COMPARE(gAlignSettingsWindow->choice(1), -3);
    int8 values[4];
    gAlignSettingsWindow->settingsToSend(values);
    // With two sets the values go out swapped: the second set's -3 comes first, then the first
    // set's 2. The two places without a set hold 127.
    QCOMPARE(QList<int>({values[0], values[1], values[2], values[3]}), QList<int>({-3, 2, 127, 127}));
    fjqt_test::saveScreenshot(select, QStringLiteral("align_two_sets") + suffix);
    QTest::mouseClick(select->fActionButton, Qt::LeftButton);

    TQtAlignWindow* finish = nullptr;
    QTRY_VERIFY((finish = topLevel<TQtAlignWindow>("FerlJetAlignFinish")) != nullptr);
    QTRY_VERIFY(topLevel("FerlJetAlignBi") == nullptr);
    // The files are counted only once the connection is gone, so the last job has been written
    // out.
    QTRY_VERIFY(gSocket == nullptr);
    QCOMPARE(filesIn(printer.folder() + "/out"), 2);  // pattern page, then values and result page
    fjqt_test::saveScreenshot(finish, QStringLiteral("align_finish") + suffix);
    // Up to here no step of the wizard may have reported done; only the click below does.
    QCOMPARE(dialog->fDone.load(), 0);
    QTest::mouseClick(finish->fActionButton, Qt::LeftButton);
    QTRY_COMPARE(dialog->fDone.load(), 1);
    QTRY_VERIFY(topLevel("FerlJetAlignFinish") == nullptr);
    // A looper must be locked when Quit is called. Quit also deletes it, so dialog must not be
    // used afterwards.
    dialog->Lock();
    dialog->Quit();
    // Checked last, after the wizard's windows and the looper are gone, because blocks they still
    // held would be counted.
    QCOMPARE(globals.liveBlocks(), 0L);
  }

  // A DeskJet 895 (four sets): closing the selection window ends the wizard
  // with exactly one done message.
  void fourSetWizardClosed() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    printer.configure("DeskJet 895");
    printer.setText("transport", "Print To File");
    printer.setText("transport_address", printer.folder() + "/out");
    QDir().mkpath(QString::fromStdString(printer.folder() + "/out"));
    DriverGlobals globals(1000, &printer);
    auto* dialog = new DoneCounter;
    dialog->Run();
    QVERIFY(ferljet_ui_presenters()->openAlignmentWizard(dialog));
    TQtAlignWindow* start = nullptr;
    QTRY_VERIFY((start = topLevel<TQtAlignWindow>("FerlJetAlignStart")) != nullptr);
    QCOMPARE(start->windowTitle(), QStringLiteral("Druckpatronen ausrichten"));
    QTest::mouseClick(start->fActionButton, Qt::LeftButton);
    TQtAlignWindow* select = nullptr;
    QTRY_VERIFY((select = topLevel<TQtAlignWindow>("FerlJetAlignQuad")) != nullptr);
    QCOMPARE(select->geometry(), QRect(100, 100, 423, 365));
    // The fourth set ends at index 4, so it has five buttons, fewer than the first set, where
    // index 5 is clicked below.
    QVERIFY(select->findChild<QRadioButton*>(QStringLiteral("set_3_4")) != nullptr);
    QVERIFY(select->findChild<QRadioButton*>(QStringLiteral("set_3_5")) == nullptr);
    clickRadio(select, "set_0_5");
    clickRadio(select, "set_1_0");
    clickRadio(select, "set_2_4");
    clickRadio(select, "set_3_2");
    QTRY_VERIFY(select->fActionButton->isEnabled());
    int8 values[4];
    gAlignSettingsWindow->settingsToSend(values);
    // With four sets the values keep the order of the sets: 5 - 5 = 0 and 0 - 5 = -5. The last two
    // fit an offset of 2 for their shorter rows: 4 - 2 = 2 and 2 - 2 = 0.
    QCOMPARE(QList<int>({values[0], values[1], values[2], values[3]}), QList<int>({0, -5, 2, 0}));
    fjqt_test::saveScreenshot(select, QStringLiteral("align_four_sets_de"));
    // The window is closed only when no connection is open, so the done message below follows from
    // the close and not from a job still running.
    QTRY_VERIFY(gSocket == nullptr);
    select->close();
    QTRY_COMPARE(dialog->fDone.load(), 1);
    QTRY_VERIFY(topLevel("FerlJetAlignQuad") == nullptr);
    dialog->Lock();
    dialog->Quit();
  }
};

FJQT_TEST_CLASS(AlignTest);
#include "align_test.moc"
