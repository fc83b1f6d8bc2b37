// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/print_dialog_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include "ferljet_version.h"
#include "ui/qt/panes.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"

namespace fjqt {

// Shows the print dialog and carries its traffic both ways between the Qt thread and the code that
// drives it. The window lays out its tabs at pixel positions, and its controls report user actions
// as numeric codes through one message sink. The presenter works in the other direction: it reads
// what it needs from the TPrintDialogWindow on the calling thread, then touches widgets inside
// runOnUiThread. Show has to come first; before it, and after Quit, fWidget is null and the calls
// that change a widget do nothing.
TPictureView::TPictureView(QWidget* parent, QRect frame, const char* name, int32 pictureId)
    : QWidget(parent), fPictureId(pictureId), fImage(resourceImage(pictureId)) {
  place(this, frame, name);
}

void TPictureView::setPicture(int32 pictureId) {
  // The same id skips reloading the resource, but the repaint below is still requested.
  if (pictureId != fPictureId) {
    fPictureId = pictureId;
    fImage = resourceImage(pictureId);
  }
  update();
}

void TPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, fImage);
}

TTextControl::TTextControl(QWidget* parent, QRect frame, const char* name, const QString& label, int divider,
                           ENumberField field, uint32 what, const MessageSink& sink)
    : QWidget(parent), fKind(field) {
  place(this, frame, name);
  // A divider of 0 means no label, and the field then takes the whole width of the frame.
  if (divider > 0) makeStringView(this, QRect(0, 0, divider, frame.height()), label);
  fField = new QLineEdit(this);
  fField->setObjectName(QString::fromLatin1(name) + QStringLiteral("_field"));
  fField->setGeometry(divider, 0, frame.width() - divider, frame.height());
  // The filter sees key presses before the line edit does, so a refused key never reaches the
  // text.
  fField->installEventFilter(this);
  // The sink is captured by value because the connections outlive the constructor's reference. The
  // text is read when the signal fires, so the message holds the field's contents after the edit.
  auto send = [sink, what, this] {
    BMessage message(what);
    message.AddString("text", fField->text().toUtf8().constData());
    sink(&message);
  };
  // The modification message on every edit, the invocation on Enter.
  connect(fField, &QLineEdit::textEdited, this, send);
  connect(fField, &QLineEdit::returnPressed, this, send);
}

// Turns a Qt key into the byte string numberFieldKeyPasses expects and lets that function decide
// by field kind. Events other than key presses in the field go on to QWidget unchanged.
bool TTextControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != fField || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  QByteArray bytes;
  switch (key->key()) {
    case Qt::Key_Backspace: bytes = "\x08"; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: bytes = "\t"; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: bytes = "\n"; break;
    case Qt::Key_Left: bytes = "\x1c"; break;
    case Qt::Key_Right: bytes = "\x1d"; break;
    case Qt::Key_Up: bytes = "\x1e"; break;
    case Qt::Key_Down: bytes = "\x1f"; break;
    case Qt::Key_Delete: bytes = "\x7f"; break;
    // Keys without text, such as Shift alone, leave bytes empty, and the check below then receives
    // a null pointer.
    default: bytes = key->text().toUtf8(); break;
  }
  // The platform's Command key is Control here.
  int32 modifiers = (key->modifiers() & Qt::ControlModifier) ? 0x2 : 0;
  // Both lengths are counted in UTF-8 bytes, not characters.
  bool passes =
      numberFieldKeyPasses(fKind, modifiers, bytes.isEmpty() ? nullptr : bytes.constData(),
                           int32(fField->text().toUtf8().size()), int32(fField->selectedText().toUtf8().size()));
  // Returning true from an event filter swallows the event, hence the negation.
  return !passes;
}

namespace {

// Listens to clicked, which setChecked does not emit, so setting the initial state sends nothing.
// The message carries the code alone, not the new state of the box.
QCheckBox* makeCheckBox(QWidget* parent, QRect frame, const char* name, const QString& label, bool on, uint32 what,
                        const MessageSink& sink) {
  auto* check = new QCheckBox(label, parent);
  place(check, frame, name);
  check->setChecked(on);
  QObject::connect(check, &QCheckBox::clicked, check, [sink, what] { sendCode(sink, what); });
  return check;
}

// Radio buttons under one parent exclude each other in Qt, so the choice of parent defines the
// group. A click on a button that is already on sends its code again.
QRadioButton* makeRadio(QWidget* parent, QRect frame, const char* name, const QString& label, bool on, uint32 what,
                        const MessageSink& sink) {
  auto* radio = new QRadioButton(label, parent);
  place(radio, frame, name);
  radio->setChecked(on);
  QObject::connect(radio, &QRadioButton::clicked, radio, [sink, what] { sendCode(sink, what); });
  return radio;
}

// Resizes a control to its preferred size, keeping its top-left corner.
void toPreferredSize(QWidget* widget) { widget->resize(widget->sizeHint()); }

}  // namespace

// Builds the controls with the codes they send: 1 and 2 for the push buttons, 14 to 25 for the
// controls on the Print and Two Sided tabs. Positions that depend on a translated label are
// computed from measured text or from the widget's preferred size, so a control must be resized
// before its neighbour is placed.
TQtPrintDialogWindow::TQtPrintDialogWindow(std::shared_ptr<TLooperLink> link, const QString& title, BRect frame,
                                           const TPrintDialogSettings& settings, int32 qualityLabel,
                                           int32 qualityPicture, int32 orderPicture, bool twoSided)
    : TQtDialog(std::move(link), title, frame, "FerlJetPrintDialog") {
  MessageSink to = sink();
  QWidget* bg = fBackground;
  makeStringView(bg, qrect(0, 279, 100, 293), QStringLiteral(FERLJET_VERSION_SHORT), "version");
  fPrintButton = makePushButton(bg, qrect(279, 261, 339, 285), "print_v", uiText(eStrPrintButton), 1, to);
  fPrintButton->setDefault(true);
  fCancelButton = makePushButton(bg, qrect(198, 260, 266, 284), "cancel_v", uiText(eStrPrintDialogCancel), 2, to);
  QTabWidget* tabs = makeTabView(bg, qrect(0, 10, float(frame.Width()), 250), "pageSetupTabView");
  QRect pane = paneFrame(tabs);
  // Inclusive right edge, counted from x = 5: a pane 340 pixels wide gives 344, and the boxes
  // below then end at 327.
  const int paneRight = 5 + pane.width() - 1;
  const QFont font = plainFont();

  // The Print tab.
  auto* print = new QWidget();
  print->setObjectName(uiText(eStrPrintTab));
  auto* details = new QGroupBox(uiText(eStrJobDetailsBox), print);
  place(details, qrect(10, 7, float(paneRight - 17), 125), "job_details_box");
  // Created with an empty frame; its geometry follows once the width of the label is known.
  auto* qualityLabelView = makeStringView(details, QRect(), uiText(eStrPrintQuality), "quality_label");
  int divider = textWidth(font, uiText(eStrPrintQuality) + QStringLiteral("  "));
  QRect qualityFrame = qrect(11, 18, 241, 40);
  qualityLabelView->setGeometry(qualityFrame.left(), qualityFrame.top(), divider, qualityFrame.height());
  fQualityMenu = new QComboBox(details);
  // Only the left edge moves. The row is 231 pixels wide, so a divider of 80 leaves a menu 151
  // wide, starting at x = 91.
  place(fQualityMenu, qualityFrame.adjusted(divider, 0, 0, 0), "quality_menu");
  // The item data is the message code sent when the item is picked, so items can be reordered
  // without touching the handler, but the index choice below depends on the order.
  fQualityMenu->addItem(uiText(eStrBetter), 14);
  fQualityMenu->addItem(uiText(eStrFaster), 15);
  fQualityMenu->addItem(uiText(eStrGrayscale), 16);
  // Label ids 53 and 52 select the first two items; any other id falls to the grayscale item.
  fQualityMenu->setCurrentIndex(qualityLabel == 53 ? 0 : qualityLabel == 52 ? 1 : 2);
  // "Grayscale/Fax/Photocopy" is a little long for the field.
  fitComboLabel(fQualityMenu);
  // The activated signal comes from user choices only, including picking the current item again,
  // so the index set above sends no message.
  connect(fQualityMenu, &QComboBox::activated, this,
          [this, to](int index) { sendCode(to, uint32(fQualityMenu->itemData(index).toInt())); });
  QCheckBox* reverse = makeCheckBox(details, qrect(12, 46, 129, 64), "reverse_order_v", uiText(eStrReversePageOrder),
                                    settings.fReverseOrderEnabled != 0, 17, to);
  toPreferredSize(reverse);
  // Leaves a gap after the box, which starts at x = 12: at a width of 100 it covers 12 to 111, and
  // the picture starts at 116.
  int orderLeft = 17 + reverse->width() - 1;
  fPageOrderView =
      new TPictureView(details, qrect(float(orderLeft), 45, float(orderLeft + 45), 71), "page_order_v", orderPicture);
  QCheckBox* twoSidedBox = makeCheckBox(details, qrect(12, 66, 115, 84), "two_sided_v", uiText(eStrPrintTwoSided),
                                        settings.fDuplexEngaged, 18, to);
  toPreferredSize(twoSidedBox);
  int copiesDivider = textWidth(font, uiText(eStrCopies) + QStringLiteral("  "));
  // The same label and two spaces as in the divider, plus five digits, so the field gets about the
  // width of "88888".
  int copiesRight = 12 + textWidth(font, uiText(eStrCopies) + QStringLiteral("  88888"));
  fCopiesTC = new TTextControl(details, qrect(12, 86, float(copiesRight), 106), "copies_v", uiText(eStrCopies),
                               copiesDivider, eCopiesField, 19, to);
  // setText does not emit textEdited, so filling in the starting value sends no message.
  fCopiesTC->fField->setText(QString::number(settings.fCopies));
  fPQThumbView = new TPictureView(details, qrect(245, 30, 296, 95), "quality_picture_v", qualityPicture);

  auto* range = new QGroupBox(uiText(eStrPageRangeBox), print);
  place(range, qrect(10, 138, float(paneRight - 17), 206), "page_range_box");
  // The dialog opens with all pages chosen. This button and the next share the range box as parent
  // and so exclude each other.
  QRadioButton* all = makeRadio(range, qrect(13, 18, 46, 35), "all_v", uiText(eStrAllPages), true, 20, to);
  toPreferredSize(all);
  fPgRangeRB = makeRadio(range, qrect(13, 38, 57, 55), "from_v", uiText(eStrFromPage), false, 21, to);
  toPreferredSize(fPgRangeRB);
  int fromLeft = 13 + fPgRangeRB->width() - 1;
  int fromRight = fromLeft + textWidth(font, QStringLiteral("88888 "));
  // No label and a divider of 0: the radio button's own text serves as the label.
  fFromTC = new TTextControl(range, qrect(float(fromLeft), 34, float(fromRight), 53), "from_page_v", QString(), 0,
                             eFromPageField, 22, to);
  // Ten pixels past the inclusive right edge of the first field, which itself starts at 13 + the
  // radio button's width - 1.
  int toLeft = 23 + (fPgRangeRB->width() - 1) + (fFromTC->width() - 1);
  int toWidth = textWidth(font, uiText(eStrToPage) + QStringLiteral("To 88888"));
  fToTC =
      new TTextControl(range, qrect(float(toLeft), 34, float(toLeft + toWidth), 54), "to_page_v", uiText(eStrToPage),
                       textWidth(font, uiText(eStrToPage) + QStringLiteral(" ")), eToPageField, 23, to);
  addPane(tabs, print, uiText(eStrPrintTab));

  // Only this tab is optional; the two-sided check box on the Print tab is there either way.
  if (twoSided) {
    auto* duplex = new QWidget();
    duplex->setObjectName(uiText(eStrTwoSidedTab));
    QFont text = swissFont(12);
    // The two radio buttons test the same setting in opposite ways, so exactly one starts checked.
    // They have no text of their own because the wrapped descriptions beside them are separate
    // text views.
    makeRadio(duplex, qrect(15, 14, 37, 31), "auto_duplex_v", QString(), settings.fUseAutoDuplexer != 0, 24, to);
    makeTextView(duplex, qrect(36, 16, 326, 96), uiText(eStrAutomaticTwoSided), text, "auto_duplex_text");
    QRadioButton* manual = makeRadio(duplex, qrect(15, 108, 37, 125), "manual_duplex_v", QString(),
                                     settings.fUseAutoDuplexer == 0, 25, to);
    manual->resize(manual->width(), manual->minimumSizeHint().height());
    makeTextView(duplex, qrect(36, 110, 326, 186), uiText(eStrManualTwoSided), text, "manual_duplex_text");
    addPane(tabs, duplex, uiText(eStrTwoSidedTab));
  }
  fServiceObject = new TServicePane(nullptr, pane, uiText(eStrPrintDialogServiceTab), to);
  addPane(tabs, fServiceObject, uiText(eStrPrintDialogServiceTab));
  addPane(tabs, new TAboutPane(nullptr, pane, uiText(eStrPrintDialogAboutTab), to), uiText(eStrPrintDialogAboutTab));
  fPrintButton->setFocus();
}

// The Service pane is switched along with Print and Cancel, while the menu, fields and check boxes
// keep their state.
void TQtPrintDialogWindow::setButtonsEnabled(bool enabled) {
  fServiceObject->setButtonsEnabled(enabled);
  fPrintButton->setEnabled(enabled);
  fCancelButton->setEnabled(enabled);
}

TQtPrintDialogPresenter::TQtPrintDialogPresenter() : fLink(std::make_shared<TLooperLink>()) {}

// A virtual call in a destructor resolves to this class, so this Quit runs. If the window is
// already gone, deleting the null pointer does nothing.
TQtPrintDialogPresenter::~TQtPrintDialogPresenter() { Quit(); }

// Collects everything from the dialog object first, so the Qt thread works on local copies and
// never calls into window here. Capturing those locals by reference works because runOnUiThread
// returns only after the lambda has run.
void TQtPrintDialogPresenter::Show(TPrintDialogWindow& window) {
  fWindow = &window;
  BRect frame = attachAndPlace(*fLink, window);
  QString title = QString::fromUtf8(window.Title());
  TPrintDialogSettings settings = window.settings();
  int32 qualityLabel = window.qualityLabelId();
  int32 qualityPicture = window.qualityPictureId();
  int32 orderPicture = window.pageOrderPictureId();
  bool twoSided = window.hasTwoSidedTab();
  // A shared pointer, so the presenter and the Qt window can each hold the link.
  auto link = fLink;
  runOnUiThread([&] {
    fWidget =
        new TQtPrintDialogWindow(link, title, frame, settings, qualityLabel, qualityPicture, orderPicture, twoSided);
    fWidget->show();
  });
}

void TQtPrintDialogPresenter::SetButtonsEnabled(bool enabled) {
  runOnUiThread([&] {
    // Tested on the Qt thread, where the widget is created and deleted, so it cannot vanish
    // between the test and the call. The QPointer also turns null if Qt destroys the widget first.
    if (fWidget) fWidget->setButtonsEnabled(enabled);
  });
}

void TQtPrintDialogPresenter::InvalidateQualityPicture() {
  if (fWindow == nullptr) return;
  // The id is fetched on the calling thread; only the number crosses to the Qt thread.
  int32 id = fWindow->qualityPictureId();
  runOnUiThread([&] {
    if (fWidget) fWidget->fPQThumbView->setPicture(id);
  });
}

void TQtPrintDialogPresenter::InvalidatePageOrderPicture() {
  if (fWindow == nullptr) return;
  int32 id = fWindow->pageOrderPictureId();
  runOnUiThread([&] {
    if (fWidget) fWidget->fPageOrderView->setPicture(id);
  });
}

void TQtPrintDialogPresenter::SetPageRangeFromOn() {
  runOnUiThread([&] {
    if (!fWidget) return;
    // Holds back this button's signals during the change. Qt still unchecks the All button, since
    // exclusivity does not rely on signals.
    QSignalBlocker block(fWidget->fPgRangeRB);
    fWidget->fPgRangeRB->setChecked(true);
  });
}

void TQtPrintDialogPresenter::SetCopiesText(const char* text) {
  QString value = QString::fromUtf8(text);
  runOnUiThread([&] {
    if (!fWidget) return;
    QLineEdit* field = fWidget->fCopiesTC->fField;
    QSignalBlocker block(field);
    field->setText(value);
    // With the whole value selected, the next digit typed replaces it.
    field->selectAll();
  });
}

void TQtPrintDialogPresenter::Beep() { beep(); }

void TQtPrintDialogPresenter::GraphicFeedback(uint32 what) {
  runOnUiThread([&] {
    if (fWidget) playLinkFeedback(fWidget, what);
  });
}

// Cuts the link and forgets the dialog object before the widget goes, so later Invalidate calls
// return early. The widget is deleted on the Qt thread, as Qt requires, and the caller waits until
// that is done.
void TQtPrintDialogPresenter::Quit() {
  fLink->cut();
  fWindow = nullptr;
  runOnUiThread([&] {
    delete fWidget.data();
    fWidget = nullptr;
  });
}

// Returns null when no windows can be shown, so callers must test the result. Nothing here keeps
// the new object; deleting it is up to the caller.
TPrintDialogPresenter* makePrintDialogPresenter() { return windowsAvailable() ? new TQtPrintDialogPresenter : nullptr; }

}  // namespace fjqt
