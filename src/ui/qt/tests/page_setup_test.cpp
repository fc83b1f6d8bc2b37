// SPDX-License-Identifier: GPL-2.0-or-later
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "job/setup_entry.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/job_settings.h"
#include "ui/qt/page_setup_qt.h"
#include "ui/qt/panes.h"
#include "ui/qt/qt_support.h"
#include "ui_test_support.h"

using namespace fjqt;
using fjqt_test::EntryThread;
using fjqt_test::TempPrinter;
using fjqt_test::topLevel;

namespace {

// config_page on its own thread; the returned message lands in *result.
std::unique_ptr<EntryThread> startConfigPage(TempPrinter& printer, BMessage* in, BMessage** result) {
  // The folder name is copied into the thread, but in and result are plain pointers. What they
  // point to must stay alive until the thread is done.
  return std::make_unique<EntryThread>([folder = printer.folder(), in, result] {
    BNode node(folder.c_str());
    *result = config_page(&node, in);
  });
}

}  // namespace

// Each test starts config_page on its own thread, works the window from this one, and looks at the
// result only once the thread is done. A message means OK, null means cancelled.
class PageSetupTest : public QObject {
  Q_OBJECT
 private slots:
  // A 970 on A4: the window opens centred with the safe-margins check box;
  // landscape and safe margins redraw the thumbnail and reach the settings.
  void clickThroughToOK() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    // 26 is the paper size type of A4; the same number must come back in the settings after OK.
    printer.configure("DeskJet 970", 26);
    BMessage in(0);
    BMessage* result = nullptr;
    auto entry = startConfigPage(printer, &in, &result);
    TQtPageSetupWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtPageSetupWindow>("FerlJetPageSetup")) != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("FerlJet Page Setup"));
    // The size matches the frame (100, 100, 450, 387) used below, whose edges both count: 450 -
    // 100 + 1 = 351 and 387 - 100 + 1 = 288.
    QCOMPARE(window->size(), QSize(351, 288));
    // The expected corner is worked out with dialogPlacement for the current screen, so the test
    // does not depend on one resolution.
    BPoint centred = dialogPlacement(BRect(100, 100, 450, 387), false, BPoint(), screenFrame());
    QCOMPARE(window->geometry().topLeft(), QPoint(int(centred.x), int(centred.y)));
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pageSetupTabView"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Setup"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Service"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("About"));
    auto* a4 = window->findChild<QRadioButton*>(QStringLiteral("a4_v"));
    auto* portrait = window->findChild<QRadioButton*>(QStringLiteral("portrait_v"));
    auto* landscape = window->findChild<QRadioButton*>(QStringLiteral("landscape_v"));
    auto* margins = window->findChild<QCheckBox*>(QStringLiteral("safe_margins_v"));
    QVERIFY(a4 && portrait && landscape && margins);
    QVERIFY(a4->isChecked() && portrait->isChecked() && !margins->isChecked());
    QVERIFY(window->findChild<QWidget*>(QStringLiteral("funkyName")));
    auto* ok = window->findChild<QPushButton*>(QStringLiteral("ok_v"));
    QVERIFY(ok->isDefault());
    QCOMPARE(window->fThumbView->geometry(), QRect(174, 16, 161, 171));
    fjqt_test::saveScreenshot(window, QStringLiteral("page_setup"));
    // Portrait A4 in the 160 x 170 view: the grey sheet touches the top and
    // left edges (120 wide), the white one at 80 % inside it, the rest panel.
    QImage thumb = window->fThumbView->grab().toImage();
    // A4 is about 595 x 842 points, so at 170 high it is 170 x 595 / 842 = 120 wide. Column 140 is
    // therefore panel. The white sheet has 80 % of 170 = 136 rows, so rows 3 and 168 are still
    // grey above and below it.
    const struct {
      QPoint at;
      QRgb colour;
    } pixels[] = {{{5, 85}, qRgb(120, 120, 120)},
                  {{60, 3}, qRgb(120, 120, 120)},
                  {{30, 120}, qRgb(255, 255, 255)},
                  {{140, 85}, qRgb(216, 216, 216)},
                  {{60, 168}, qRgb(120, 120, 120)}};
    for (const auto& p : pixels) QCOMPARE(QColor(thumb.pixel(p.at)), QColor(p.colour));

    QTest::mouseClick(landscape, Qt::LeftButton);
    // Polled, because the thumbnail need not have been recalculated when the click returns. Only
    // the proportions are compared here.
    QTRY_VERIFY(window->fThumbView->thumbnail().fPaper.Width() > window->fThumbView->thumbnail().fPaper.Height());
    // The thumbnail's rectangles are in points, so the margin expected below is 0.7 x 72 = 50.4.
    QTest::mouseClick(margins, Qt::LeftButton);
    // Landscape A4 with safe margins: the left margin is 0.7 inch.
    QTRY_VERIFY(qAbs(window->fThumbView->thumbnail().fPrintable.left - window->fThumbView->thumbnail().fPaper.left -
                     50.4f) < 0.01f);
    fjqt_test::saveScreenshot(window, QStringLiteral("page_setup_landscape"));
    tabs->setCurrentIndex(1);
    fjqt_test::saveScreenshot(window, QStringLiteral("page_setup_service"));
    tabs->setCurrentIndex(2);
    fjqt_test::saveScreenshot(window, QStringLiteral("page_setup_about"));

    // OK is pressed while the About tab is in front, so the result must hold the choices of the
    // Setup tab even when it is hidden.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(topLevel("FerlJetPageSetup") == nullptr);
    QVERIFY(result != nullptr);
    int32 value = 0;
    // The status is checked before each value, since value is reused and could still hold the
    // number read before.
    QCOMPARE(result->FindInt32(settings_key::kOrientation, &value), B_OK);
    QCOMPARE(value, 2);
    QCOMPARE(result->FindInt32(settings_key::kPaperSizeType, &value), B_OK);
    QCOMPARE(value, 26);
    QCOMPARE(result->FindInt32(settings_key::kSafeMargins, &value), B_OK);
    QCOMPARE(value, 1);
    // The message returned by config_page belongs to the caller.
    delete result;
  }

  // German texts; the close box cancels; only a model with the two-sided
  // module has the safe-margins check box; moving the window stores its
  // position.
  void germanCloseBoxCancels_data() {
    // The German run is repeated for a model without the two-sided module and one with it; the
    // suffix keeps their Setup screenshots apart.
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("safeMargins");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("895") << QStringLiteral("DeskJet 895") << false << QString();
    QTest::newRow("970") << QStringLiteral("DeskJet 970") << true << QStringLiteral("_970");
  }
  void germanCloseBoxCancels() {
    QFETCH(QString, model);
    QFETCH(bool, safeMargins);
    QFETCH(QString, suffix);
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    // The third argument, 1000, selects German; the call without it in the test above gives
    // English.
    printer.configure(model.toStdString(), 2, 1000);
    BMessage in(0);
    // A marker that is never dereferenced. Since it is not null, a null result at the end proves
    // that config_page stored it.
    BMessage* result = reinterpret_cast<BMessage*>(1);
    auto entry = startConfigPage(printer, &in, &result);
    TQtPageSetupWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtPageSetupWindow>("FerlJetPageSetup")) != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("FerlJet Seite einrichten"));
    QCOMPARE(window->findChild<QRadioButton*>(QStringLiteral("usletter_v"))->text(), QStringLiteral("US-Letter"));
    // The bool covers both rows: the check box must exist on the 970 and must be absent on the
    // 895.
    QCOMPARE(window->findChild<QCheckBox*>(QStringLiteral("safe_margins_v")) != nullptr, safeMargins);
    fjqt_test::saveScreenshot(window, QStringLiteral("page_setup_de") + suffix);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pageSetupTabView"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Einrichten"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Info"));
    tabs->setCurrentIndex(1);
    fjqt_test::saveScreenshot(window, QStringLiteral("page_setup_service_de"));
    tabs->setCurrentIndex(2);
    fjqt_test::saveScreenshot(window, QStringLiteral("page_setup_about_de"));
    tabs->setCurrentIndex(0);
    window->setGeometry(QRect(QPoint(40, 60), window->size()));
    float x = 0, y = 0;
    // The position is read again on each poll until both coordinates match, as it may be stored a
    // little after the move.
    QTRY_VERIFY(printer.point("ferl_pagesetup_window_posn", &x, &y) && x == 40 && y == 60);
    window->close();
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(result == nullptr);
  }

  // The Service tab: while the alignment wizard or a test page runs every
  // button is off and the close box only beeps; the done message turns
  // them back on.
  void serviceJobsDisableTheButtons() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    printer.configure("DeskJet 895");
    // With output going to a folder, the test page shows up as a file that can be counted.
    printer.setText("transport", "Print To File");
    printer.setText("transport_address", printer.folder() + "/out");
    QDir().mkpath(QString::fromStdString(printer.folder() + "/out"));
    BMessage in(0);
    BMessage* result = nullptr;
    auto entry = startConfigPage(printer, &in, &result);
    TQtPageSetupWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtPageSetupWindow>("FerlJetPageSetup")) != nullptr);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pageSetupTabView"));
    tabs->setCurrentIndex(1);
    // The close box is not among these; it is tested separately through close and the beep count.
    QPushButton* buttons[] = {window->fOKButton, window->fCancelButton, window->fServiceObject->fTestButton,
                              window->fServiceObject->fAlignButton, window->fServiceObject->fCleanButton};
    // True only if each of the five buttons is in the wanted state, so allEnabled(false) means
    // that none is on, not merely that one is off.
    auto allEnabled = [&buttons](bool on) {
      for (QPushButton* b : buttons)
        if (b->isEnabled() != on) return false;
      return true;
    };

    QTest::mouseClick(window->fServiceObject->fAlignButton, Qt::LeftButton);
    QWidget* start = nullptr;
    QTRY_VERIFY((start = topLevel("FerlJetAlignStart")) != nullptr);
    // Not polled: the buttons must already be off when the wizard's first window is up, or a
    // second job could be started.
    QVERIFY(allEnabled(false));
    int beeps = beepCount();
    // The window refuses to close while the wizard runs. It has to stay, because the wizard's done
    // message is still to come to it.
    window->close();
    QTRY_COMPARE(beepCount() - beeps, 1);
    QVERIFY(topLevel("FerlJetPageSetup") != nullptr);
    // Cancelling the wizard also has to report done, or the buttons would stay off.
    QTest::mouseClick(start->findChild<QPushButton*>(QStringLiteral("cancel_v")), Qt::LeftButton);
    QTRY_VERIFY(allEnabled(true));

    // The test page is written, and its done message turns the buttons on.
    QTest::mouseClick(window->fServiceObject->fTestButton, Qt::LeftButton);
    QTRY_COMPARE(QDir(QString::fromStdString(printer.folder() + "/out")).entryList(QDir::Files).size(), 1);
    // The file may appear before the job is over, so the buttons are waited for separately.
    QTRY_VERIFY(allEnabled(true));

    // After two service jobs OK must still end the dialog normally, with a message and not null.
    QTest::mouseClick(window->fOKButton, Qt::LeftButton);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(result != nullptr);
    delete result;
  }
};

FJQT_TEST_CLASS(PageSetupTest);
#include "page_setup_test.moc"
