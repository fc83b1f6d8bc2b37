// SPDX-License-Identifier: GPL-2.0-or-later
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "job/setup_entry.h"
#include "ui/qt/add_printer_qt.h"
#include "ui_test_support.h"

using namespace fjqt;
using fjqt_test::EntryThread;
using fjqt_test::TempPrinter;
using fjqt_test::topLevel;

namespace {

// Drives the printer setup window with simulated clicks and keys, then checks what add_printer
// returned and what the printer's attributes hold. Each test runs add_printer through an
// EntryThread, while the test body polls for the window, works it and waits for the entry to
// finish. The answer is read only after that. Clicks on list items scroll first, because an item's
// rectangle is relative to the visible part of the list.
void clickItem(QTreeWidget* list, QTreeWidgetItem* item) {
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// A heading toggles and is deselected by the window; wait for both.
bool clickHeading(QTreeWidget* list, QTreeWidgetItem* heading) {
  // Read before the click, so the wait can tell a real toggle from the state the heading already
  // had.
  bool was = heading->isExpanded();
  clickItem(list, heading);
  return QTest::qWaitFor([&] { return heading->isExpanded() != was && list->selectedItems().isEmpty(); });
}

// Searches all levels for the exact text and returns the first match, or null if there is none;
// callers here pass the result on untested.
QTreeWidgetItem* findItem(QTreeWidget* list, const QString& text) {
  QList<QTreeWidgetItem*> found = list->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

// Covers the two ways out of the window: OK after a full choice, and closing it without one.
class AddPrinterTest : public QObject {
  Q_OBJECT
 private slots:
  // Through the list to a PhotoSmart P1100 on a serial printer, A4, German:
  // the printer gets every attribute save_setup writes.
  void addSerialPrinter() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer("Serial P1100");
    printer.setText("transport", "Serial Port");
    char* answer = reinterpret_cast<char*>(1);
    std::string name = printer.name();
    // Declared after answer and name, which the lambda holds by reference. If a check returns
    // early, entry is destroyed first, while both still exist.
    auto entry = std::make_unique<EntryThread>([&answer, &name] { answer = add_printer(name.data()); });
    TQtAddPrinterWindow* window = nullptr;
    // Polling also keeps Qt's event loop running, which work queued for this thread by another one
    // depends on.
    QTRY_VERIFY((window = topLevel<TQtAddPrinterWindow>("FerlJetDriverSetup")) != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("FerlJet Driver Setup"));
    // Width and height, not edges: in inclusive form this frame runs from 100, 100 to 345, 505.
    QCOMPARE(window->geometry(), QRect(100, 100, 246, 406));
    QTreeWidget* list = window->fModelList;
    QCOMPARE(list->topLevelItemCount(), 7);
    for (int i = 0; i < 7; ++i) QVERIFY(!list->topLevelItem(i)->isExpanded());
    QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("HP DeskJet 900 Series"));
    QVERIFY(!window->fOKButtonView->isEnabled());
    fjqt_test::saveScreenshot(window, QStringLiteral("add_printer"));

    // A heading opens (and closes) its group and stays unselected.
    QTreeWidgetItem* series = findItem(list, QStringLiteral("HP PhotoSmart Series"));
    QVERIFY(clickHeading(list, series));
    QVERIFY(series->isExpanded());
    QTreeWidgetItem* deskjet900 = list->topLevelItem(2);
    QVERIFY(clickHeading(list, deskjet900));
    // The second click closes the group that the first one opened.
    QVERIFY(clickHeading(list, deskjet900));
    QVERIFY(!deskjet900->isExpanded());
    // Only headings have been clicked so far, and they do not count as a choice of model.
    QVERIFY(!window->fOKButtonView->isEnabled());

    QTreeWidgetItem* model = findItem(list, QStringLiteral("PhotoSmart P1100"));
    clickItem(list, model);
    QTRY_VERIFY(window->fOKButtonView->isEnabled());
    fjqt_test::saveScreenshot(window, QStringLiteral("add_printer_chosen"));
    // A heading after a model disables OK again; choosing the model again
    // enables it.
    QVERIFY(clickHeading(list, list->topLevelItem(0)));
    QTRY_VERIFY(!window->fOKButtonView->isEnabled());
    // Closes the first group again before the model is chosen a second time.
    QVERIFY(clickHeading(list, list->topLevelItem(0)));
    clickItem(list, model);
    QTRY_VERIFY(window->fOKButtonView->isEnabled());

    auto* a4 = window->findChild<QRadioButton*>(QStringLiteral("a4_v"));
    // On the indicator: the label is shorter than the button.
    QTest::mouseClick(a4, Qt::LeftButton, {}, QPoint(8, a4->height() / 2));
    QVERIFY(a4->isChecked());
    // One step down from the starting entry is German, as the next check confirms.
    QTest::keyClick(window->fLanguageMenu, Qt::Key_Down);
    QCOMPARE(window->fLanguageMenu->currentText(), QStringLiteral("German"));
    // The window itself stays English; German is what the printer's dialogs speak.
    fjqt_test::saveScreenshot(window, QStringLiteral("add_printer_german_chosen"));
    QTest::mouseClick(window->fOKButtonView, Qt::LeftButton);
    QTRY_VERIFY(entry->done());
    // The answer is written by the entry's lambda, so the entry is finished and released before
    // the value is used.
    entry.reset();
    QVERIFY(answer != nullptr);
    QCOMPARE(std::string(answer), name);
    const struct {
      const char* attr;
      std::string text;
    } texts[] = {{"Comments", "PhotoSmart P1100"}, {"Printer Name msg", "Serial P1100"},
                 {"_serial/DataRate", "57600"},    {"_serial/StopBits", "1"},
                 {"_serial/DataBits", "8"},        {"_serial/Parity", "No"},
                 {"_serial/FlowControl", "No"}};
    // The stored texts include their closing zero byte, so "57600" is compared as six bytes.
    for (const auto& t : texts) { QCOMPARE(printer.text(t.attr), t.text + std::string(1, '\0')); }
    // These two numbers are what the A4 button and the German menu entry end up as.
    QCOMPARE(printer.integer("paper size"), 26);
    QCOMPARE(printer.integer("UI Language"), 1000);
  }

  // The close box cancels and hides the window at once; nothing is written.
  void closeBoxCancels() {
    fjqt_test::WindowsOn windows;
    TempPrinter printer("Network Printer");
    printer.setText("transport", "Network Port");
    // Starts as a non-null dummy, so a null at the end proves that add_printer returned it. The
    // dummy must not be read as text.
    char* answer = reinterpret_cast<char*>(1);
    std::string name = printer.name();
    auto entry = std::make_unique<EntryThread>([&answer, &name] { answer = add_printer(name.data()); });
    TQtAddPrinterWindow* window = nullptr;
    QTRY_VERIFY((window = topLevel<TQtAddPrinterWindow>("FerlJetDriverSetup")) != nullptr);
    // Goes through the same close event as the close box in the title bar.
    window->close();
    QTRY_VERIFY(entry->done());
    entry.reset();
    QVERIFY(answer == nullptr);
    // Comments receives the model name in the other test, so its absence shows that no model was
    // saved.
    QCOMPARE(printer.text("Comments"), std::string("<missing>"));
  }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file, not
// a header.
FJQT_TEST_CLASS(AddPrinterTest);
#include "add_printer_test.moc"
