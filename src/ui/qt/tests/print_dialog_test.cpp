// SPDX-License-Identifier: GPL-2.0-or-later
#include <QCheckBox>
#include <QComboBox>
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
#include "transport/ferl_io.h"
#include "ui/qt/panes.h"
#include "ui/qt/print_dialog_qt.h"
#include "ui/qt/qt_support.h"
#include "ui_test_support.h"

using namespace fjqt;
using fjqt_test::EntryThread;
using fjqt_test::TempPrinter;
using fjqt_test::topLevel;

namespace {

// Runs config_job on its own thread, because it blocks until the dialog ends. The folder name is
// copied; the messages behind in and result must outlive the thread.
std::unique_ptr<EntryThread> startConfigJob(TempPrinter& printer, BMessage* in, BMessage** result) {
  return std::make_unique<EntryThread>([folder = printer.folder(), in, result] {
    BNode node(folder.c_str());
    *result = config_job(&node, in);
  });
}

int32 field(BMessage* message, const char* name) {
  // None of the results expected below is -99, so a value that was never filled in cannot pass for
  // a right one.
  int32 value = -99;
  message->FindInt32(name, &value);
  return value;
}

}  // namespace

// Here too a message as result means the job goes ahead and null means the dialog was cancelled.
class PrintDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // A 930: every control once, the number fields' key filter, and Print.
  void clickThroughToPrint() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    printer.configure("DeskJet 930");
    BMessage in(0);
    BMessage* result = nullptr;
    auto entry = startConfigJob(printer, &in, &result);
    TQtPrintDialogWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtPrintDialogWindow>("FerlJetPrintDialog")) != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("FerlJet Print Dialog"));
    QCOMPARE(window->size(), QSize(351, 294));
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pageSetupTabView"));
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Two Sided"));
    QCOMPARE(window->fQualityMenu->currentText(), QStringLiteral("Faster"));
    // The picture follows the quality entry: 5 belongs to "Faster", and one step down the menu
    // changes it to 4.
    QCOMPARE(window->fPQThumbView->picture(), 5);
    QCOMPARE(window->fPageOrderView->picture(), 1);
    QCOMPARE(window->fCopiesTC->fField->text(), QStringLiteral("1"));
    QVERIFY(window->fPrintButton->isDefault());
    fjqt_test::saveScreenshot(window, QStringLiteral("print_dialog"));

    // The Down key moves the selection by one entry without opening the menu. This choice comes
    // back as quality 2.
    QTest::keyClick(window->fQualityMenu, Qt::Key_Down);
    QTRY_COMPARE(window->fPQThumbView->picture(), 4);
    QTest::mouseClick(window->findChild<QCheckBox*>(QStringLiteral("reverse_order_v")), Qt::LeftButton);
    QTRY_COMPARE(window->fPageOrderView->picture(), 0);
    QTest::mouseClick(window->findChild<QCheckBox*>(QStringLiteral("two_sided_v")), Qt::LeftButton);

    // At most three digits, no letters; an emptied field comes back as "1".
    QLineEdit* copies = window->fCopiesTC->fField;
    // With the old "1" selected, typing replaces it. Of "12a34" the letter is refused, 3 is the
    // third digit and 4 no longer fits, which leaves "123".
    copies->selectAll();
    QTest::keyClicks(copies, QStringLiteral("12a34"));
    QCOMPARE(copies->text(), QStringLiteral("123"));
    // Taken after the typing above, so beeps for refused keys would not be counted with the one
    // for the emptied field.
    int beeps = beepCount();
    copies->selectAll();
    QTest::keyClick(copies, Qt::Key_Backspace);
    QTRY_COMPARE(copies->text(), QStringLiteral("1"));
    QCOMPARE(copies->selectedText(), QStringLiteral("1"));
    QCOMPARE(beepCount() - beeps, 1);
    // The restored "1" is selected, so this key replaces it and the field holds 3. Without the
    // selection it would become 13.
    QTest::keyClicks(copies, QStringLiteral("3"));

    // Typing a range selects "From"; the range never ends before it starts.
    QTest::keyClicks(window->fFromTC->fField, QStringLiteral("12"));
    QTRY_VERIFY(window->fPgRangeRB->isChecked());
    // The 5 is below the 12 in the first field, so the range would run backwards. The result must
    // hold 12 as last page too.
    QTest::keyClicks(window->fToTC->fField, QStringLiteral("5"));

    tabs->setCurrentIndex(1);
    fjqt_test::saveScreenshot(window, QStringLiteral("print_dialog_two_sided"));
    // Both kinds of two-sided printing are clicked in turn; the later one, automatic, is the one
    // expected in the result.
    QTest::mouseClick(window->findChild<QRadioButton*>(QStringLiteral("manual_duplex_v")), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QRadioButton*>(QStringLiteral("auto_duplex_v")), Qt::LeftButton);
    tabs->setCurrentIndex(0);
    fjqt_test::saveScreenshot(window, QStringLiteral("print_dialog_filled"));

    QTest::mouseClick(window->fPrintButton, Qt::LeftButton);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(result != nullptr);
    // The sum of the steps above: pages 12 to 12, three copies, the quality one step below
    // "Faster", and reversed, automatic two-sided printing.
    const struct {
      const char* key;
      int32 value;
    } expected[] = {{"first_page", 12},         {"last_page", 12},    {"copies", 3},         {"quality", 2},
                    {"reverseOrderEnabled", 1}, {"duplexEngaged", 1}, {"useAutoDuplexer", 1}};
    for (const auto& e : expected) QCOMPARE(field(result, e.key), e.value);
    // The message returned by config_job belongs to the caller.
    delete result;
  }

  // An 895 has no Two Sided tab; "All" after a range stores all pages while
  // the fields keep their numbers; an incoming quality of 1 is Faster.
  void allAfterRange() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    printer.configure("DeskJet 895");
    BMessage in(0);
    // Settings passed in preselect the controls. The 1 is shown as "Faster" but does not come back
    // unchanged: the result holds -1.
    in.AddInt32(settings_key::kQuality, 1);
    BMessage* result = nullptr;
    auto entry = startConfigJob(printer, &in, &result);
    TQtPrintDialogWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtPrintDialogWindow>("FerlJetPrintDialog")) != nullptr);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pageSetupTabView"));
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(window->fQualityMenu->currentText(), QStringLiteral("Faster"));
    // A number in the second field alone is enough to switch from all pages to the range.
    QTest::keyClicks(window->fToTC->fField, QStringLiteral("7"));
    QTRY_VERIFY(window->fPgRangeRB->isChecked());
    // Choosing all pages overrides the range without clearing it, so the 7 must stay visible but
    // must not reach the result.
    QTest::mouseClick(window->findChild<QRadioButton*>(QStringLiteral("all_v")), Qt::LeftButton);
    QCOMPARE(window->fToTC->fField->text(), QStringLiteral("7"));
    QTest::mouseClick(window->fPrintButton, Qt::LeftButton);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(result != nullptr);
    QCOMPARE(field(result, "first_page"), 0);
    // All pages are stored as 0 up to the largest int32, so no page count is needed.
    QCOMPARE(field(result, "last_page"), 2147483647);
    QCOMPARE(field(result, "quality"), -1);
    delete result;
  }

  // German, on a 930: every tab. A Service job waits for the printer with
  // every button off and the close box only beeping; its done message turns
  // them on. Every move is stored and the next dialog opens there.
  void germanServiceAndMoves() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer;
    printer.configure("DeskJet 930", 2, 1000);
    printer.setText("transport", "Print To File");
    printer.setText("transport_address", printer.folder() + "/out");
    QDir().mkpath(QString::fromStdString(printer.folder() + "/out"));
    BMessage in(0);
    // A non-null marker, never dereferenced, so that the null expected after closing must have
    // been stored by config_job.
    BMessage* result = reinterpret_cast<BMessage*>(1);
    auto entry = startConfigJob(printer, &in, &result);
    TQtPrintDialogWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtPrintDialogWindow>("FerlJetPrintDialog")) != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("FerlJet Drucken"));
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pageSetupTabView"));
    // Labels and screenshot names are in tab order, since the loop below uses one index for both.
    const QStringList labels = {QStringLiteral("Drucken"), QStringLiteral("Beidseitig"), QStringLiteral("Service"),
                                QStringLiteral("Info")};
    const char* shots[] = {"print_dialog_de", "print_dialog_two_sided_de", "print_dialog_service_de",
                           "print_dialog_about_de"};
    QCOMPARE(tabs->count(), 4);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(tabs->tabText(i), labels[i]);
      tabs->setCurrentIndex(i);
      fjqt_test::saveScreenshot(window, QString::fromLatin1(shots[i]));
    }
    tabs->setCurrentIndex(2);
    TServicePane* service = window->fServiceObject;
    // The dialog's own two buttons and the three of the Service tab; a running job has to switch
    // them off together.
    QPushButton* buttons[] = {window->fPrintButton, window->fCancelButton, service->fTestButton, service->fAlignButton,
                              service->fCleanButton};
    auto allEnabled = [&buttons](bool on) {
      for (QPushButton* b : buttons)
        if (b->isEnabled() != on) return false;
      return true;
    };

    // An earlier job still holds the printer: the test page waits for it.
    auto* earlier = new TFerlIO;
    // A non-null gSocket stands for the open connection. The second pointer is kept so that the
    // object can still be deleted after the global is cleared.
    gSocket = earlier;
    int beeps = beepCount();
    QTest::mouseClick(service->fTestButton, Qt::LeftButton);
    // The job must have switched the buttons off before close is tried; otherwise close would
    // cancel the dialog instead of beeping.
    QTRY_VERIFY(allEnabled(false));
    window->close();
    // Ends the wait, and the test page can now be printed.
    gSocket = nullptr;
    QTRY_COMPARE(QDir(QString::fromStdString(printer.folder() + "/out")).entryList(QDir::Files).size(), 1);
    QTRY_VERIFY(allEnabled(true));
    // Deleted only once the job has reported done, so nothing waiting on the connection can still
    // be using it.
    delete earlier;
    // Counted over the whole job, so the one beep is that of the refused close, and the test page
    // itself adds none.
    QCOMPARE(beepCount() - beeps, 1);
    QVERIFY(topLevel("FerlJetPrintDialog") != nullptr);

    float x = 0, y = 0;
    window->setGeometry(QRect(QPoint(40, 60), window->size()));
    // The first position is waited for before the second move, so both are seen being stored and
    // the second must replace the first.
    QTRY_VERIFY(printer.point("ferl_printdialog_window_posn", &x, &y) && x == 40 && y == 60);
    window->setGeometry(QRect(QPoint(70, 90), window->size()));
    QTRY_VERIFY(printer.point("ferl_printdialog_window_posn", &x, &y) && x == 70 && y == 90);
    // With no job running the same close now cancels the dialog.
    window->close();
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(result == nullptr);

    // The printer is the same one, so the stored position is still there; the window pointer is
    // looked up again because the old window is gone.
    entry = startConfigJob(printer, &in, &result);
    QTRY_VERIFY((window = topLevel<TQtPrintDialogWindow>("FerlJetPrintDialog")) != nullptr);
    // The last position, (70, 90), is used, neither the first move nor the centre of the screen.
    QCOMPARE(window->geometry().topLeft(), QPoint(70, 90));
    QTest::mouseClick(window->fCancelButton, Qt::LeftButton);
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(result == nullptr);
  }
};

FJQT_TEST_CLASS(PrintDialogTest);
#include "print_dialog_test.moc"
