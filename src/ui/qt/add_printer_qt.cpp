// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/add_printer_qt.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>

#include "ferljet_version.h"
#include "ui/qt/panes.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"

namespace fjqt {

// Builds the window from the copied content alone and never reads the driver's window. Controls
// report through the sink as message codes; the answers come back through setExpanded, deselectAll
// and the OK button's state.
TQtAddPrinterWindow::TQtAddPrinterWindow(std::shared_ptr<TLooperLink> link, const TAddPrinterContent& content)
    : TQtDialog(std::move(link), content.fTitle, content.fFrame, "FerlJetDriverSetup") {
  MessageSink to = sink();
  QWidget* bg = fBackground;
  bg->setObjectName(QStringLiteral("background_v"));
  makeStringView(bg, qrect(10, 13, 236, 25), uiText(eStrSelectYourPrinter), "message_string");
  makeStringView(bg, qrect(0, 392, 60, 406), QStringLiteral(FERLJET_VERSION_SHORT), "message_string");

  // The list (10, 33, 220, 243) inside its scroll view's border, with the
  // vertical scroll bar to the right of it.
  auto* scroll = new QWidget(bg);
  place(scroll, qrect(9, 32, 236, 244), "scroll_models");
  fModelList = new QTreeWidget(scroll);
  place(fModelList, QRect(QPoint(0, 0), scroll->size()), "printer_model_list");
  fModelList->setHeaderHidden(true);
  fModelList->setColumnCount(1);
  // Stops the user from opening or closing headings by mouse or keyboard, while setExpanded on an
  // item still works, which is how the logic opens a series.
  fModelList->setItemsExpandable(false);
  fModelList->setExpandsOnDoubleClick(false);
  fModelList->setSelectionMode(QAbstractItemView::SingleSelection);
  fModelList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fModelList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fModelList->setIndentation(14);
  // Headings are the only top-level items and are added in series order, because setExpanded finds
  // a series by its top-level position. Another top-level row would shift that numbering.
  for (const auto& series : content.fSeries) {
    auto* heading = new QTreeWidgetItem(fModelList, QStringList(series.fHeading));
    for (const QString& model : series.fModels) new QTreeWidgetItem(heading, QStringList(model));
    heading->setExpanded(false);
  }
  connect(fModelList, &QTreeWidget::itemSelectionChanged, this, [this, to] {
    QList<QTreeWidgetItem*> selected = fModelList->selectedItems();
    BMessage message(eMsgModelSelected);
    // The index counts the rows visible at this moment, so it changes as series open and close; -1
    // reports that nothing is selected.
    message.AddInt32("index", selected.isEmpty() ? -1 : visibleIndex(selected.first()));
    to(&message);
  });
  // The second press of a double click selects as a single press would (the
  // logic has just deselected a heading that was clicked).
  connect(fModelList, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item) {
    if (!item->isSelected()) item->setSelected(true);
  });

  auto* box = new QGroupBox(uiText(eStrDefaultPaperSizeBox), bg);
  place(box, qrect(9, 259, 236, 322), "name");
  auto* a4 = new QRadioButton(uiText(eStrDefaultA4), box);
  place(a4, qrect(7, 18, 107, 35), "a4_v");
  auto* letter = new QRadioButton(uiText(eStrDefaultUSLetter), box);
  place(letter, qrect(7, 36, 107, 53), "usletter_v");
  // The clicked signal comes from a click, not from setChecked, so this initial choice sends no
  // code.
  letter->setChecked(true);
  connect(a4, &QRadioButton::clicked, this, [to] { sendCode(to, eMsgPaperA4); });
  connect(letter, &QRadioButton::clicked, this, [to] { sendCode(to, eMsgPaperLetter); });

  const QString languageLabel = QStringLiteral("Language Preference:");
  QRect menuFrame = qrect(9, 334, 241, 356);
  // The label is as wide as its text plus two spaces, and the menu's left edge moves right by the
  // same amount. With a divider of 120 the label takes 120 pixels and the menu gets the rest of
  // the frame.
  int divider = textWidth(plainFont(), languageLabel + QStringLiteral("  "));
  makeStringView(bg, QRect(menuFrame.left(), menuFrame.top(), divider, menuFrame.height()), languageLabel,
                 "language_label");
  fLanguageMenu = new QComboBox(bg);
  place(fLanguageMenu, menuFrame.adjusted(divider, 0, 0, 0), "language_menu");
  // Each entry carries its own message code, so the handler does not depend on the order of the
  // entries.
  fLanguageMenu->addItem(QStringLiteral("English"), int(eMsgLanguageEnglish));
  fLanguageMenu->addItem(QStringLiteral("German"), int(eMsgLanguageGerman));
  connect(fLanguageMenu, &QComboBox::activated, this,
          [this, to](int index) { sendCode(to, uint32(fLanguageMenu->itemData(index).toInt())); });

  fOKButtonView = makePushButton(bg, qrect(167, 371, 233, 395), "align_v", uiText(eStrAddPrinterOK), 1, to);
  fOKButtonView->setDefault(true);
  // Stays disabled until the logic calls SetOKEnabled.
  fOKButtonView->setEnabled(false);
  makePushButton(bg, qrect(90, 371, 156, 395), "cancel_v", uiText(eStrAddPrinterCancel), 2, to);
}

// Walks the tree from top to bottom and skips models under a closed heading. With a closed first
// series and an open second one, the headings are rows 0 and 1 and the second series' models start
// at 2, however many models the first has. An item that is not visible gives -1. Checking one
// parent is enough because the tree has two levels.
int TQtAddPrinterWindow::visibleIndex(QTreeWidgetItem* item) const {
  int index = 0;
  for (QTreeWidgetItemIterator it(fModelList); *it; ++it) {
    QTreeWidgetItem* row = *it;
    if (row->parent() != nullptr && !row->parent()->isExpanded()) continue;
    if (row == item) return index;
    ++index;
  }
  return -1;
}

void TQtAddPrinterWindow::setExpanded(int32 series, bool expanded) {
  // topLevelItem gives null for a series out of range, which is then ignored.
  if (QTreeWidgetItem* heading = fModelList->topLevelItem(series)) heading->setExpanded(expanded);
}

void TQtAddPrinterWindow::deselectAll() {
  // Without the blocker, clearing the selection would run the handler above and post index -1 back
  // to the logic that asked for it.
  QSignalBlocker block(fModelList);
  fModelList->clearSelection();
  fModelList->setCurrentItem(nullptr);
}

TQtAddPrinterPresenter::TQtAddPrinterPresenter() : fLink(std::make_shared<TLooperLink>()) {}

TQtAddPrinterPresenter::~TQtAddPrinterPresenter() { Quit(); }

// Copies all texts on the calling thread, then builds the widget on the UI thread. The link is
// attached first, so the first click already has a looper to go to. The lambda captures locals by
// reference and so relies on runOnUiThread returning only after it has run.
void TQtAddPrinterPresenter::Show(TAddPrinter2& window) {
  fLink->attach(&window);
  TAddPrinterContent content;
  content.fTitle = QString::fromUtf8(window.Title());
  content.fFrame = window.Frame();
  for (int32 s = 0; s < window.seriesCount(); ++s) {
    TAddPrinterContent::Series series;
    series.fHeading = QString::fromUtf8(window.seriesHeading(s));
    for (int32 m = 0; m < window.modelCount(s); ++m) series.fModels << QString::fromUtf8(window.modelText(s, m));
    content.fSeries << series;
  }
  auto link = fLink;
  runOnUiThread([&] {
    fWidget = new TQtAddPrinterWindow(link, content);
    fWidget->show();
  });
}

void TQtAddPrinterPresenter::SetOKEnabled(bool enabled) {
  runOnUiThread([&] {
    // The pointer is tested on the UI thread, where the widget is also created and deleted. Before
    // Show and after Quit it is null and the call does nothing.
    if (fWidget) fWidget->fOKButtonView->setEnabled(enabled);
  });
}

void TQtAddPrinterPresenter::SetExpanded(int32 series, bool expanded) {
  runOnUiThread([&] {
    if (fWidget) fWidget->setExpanded(series, expanded);
  });
}

void TQtAddPrinterPresenter::DeselectAll() {
  runOnUiThread([&] {
    if (fWidget) fWidget->deselectAll();
  });
}

void TQtAddPrinterPresenter::Hide() {
  runOnUiThread([&] {
    if (fWidget) fWidget->hide();
  });
}

void TQtAddPrinterPresenter::Quit() {
  // Cutting comes first: it waits for a post in progress, and later signals from the dying widget
  // reach no looper. A second Quit, such as the destructor's, cuts an empty link and deletes null,
  // which is harmless.
  fLink->cut();
  runOnUiThread([&] {
    delete fWidget.data();
    fWidget = nullptr;
  });
}

TAddPrinterPresenter* makeAddPrinterPresenter() { return windowsAvailable() ? new TQtAddPrinterPresenter : nullptr; }

}  // namespace fjqt
