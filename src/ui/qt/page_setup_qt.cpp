// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/page_setup_qt.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>

#include "ferljet_version.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"

namespace fjqt {

namespace {

// The signal used is clicked, which setChecked does not emit, so setting the initial state sends
// no message. Clicking a radio button that is already on does send its code again. Buttons with
// the same parent exclude each other, which is why each group needs its own box.
QRadioButton* makeRadio(QWidget* box, QRect frame, const char* name, const QString& label, bool on, uint32 what,
                        const MessageSink& sink) {
  auto* radio = new QRadioButton(label, box);
  place(radio, frame, name);
  radio->setChecked(on);
  QObject::connect(radio, &QRadioButton::clicked, radio, [sink, what] { sendCode(sink, what); });
  return radio;
}

QGroupBox* makeBox(QWidget* parent, QRect frame, const char* name, const QString& label) {
  auto* box = new QGroupBox(label, parent);
  place(box, frame, name);
  return box;
}

// Scales about the origin of r and moves that origin to c. With f 0.1 and c.x 80, edges at -306
// and 306 land at 49.4 and 110.6.
QRectF scaled(BRect r, float f, BPoint c) {
  return QRectF(QPointF(c.x + f * r.left, c.y + f * r.top), QPointF(c.x + f * r.right, c.y + f * r.bottom));
}

}  // namespace

TPageSetupThumbView::TPageSetupThumbView(QWidget* parent, QRect frame, const TPageSetupThumbnail& thumb)
    : QWidget(parent), fIcon(resourceImage(3)), fThumb(thumb) {
  place(this, frame, "pageSetupView");
}

// repaint() paints a visible widget before it returns, where update() would wait for the event
// loop.
void TPageSetupThumbView::setThumbnail(const TPageSetupThumbnail& thumb) {
  fThumb = thumb;
  repaint();
}

void TPageSetupThumbView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), panelColor());
  const float s = fThumb.fScale;
  const BPoint c = fThumb.fCentre;
  const BRect& P = fThumb.fPaper;
  const BRect& Q = fThumb.fPrintable;
  painter.setPen(Qt::black);
  QRectF grey = scaled(P, s, c);
  painter.fillRect(grey, QColor(120, 120, 120));
  painter.drawRect(grey);
  // The white sheet is the same paper rectangle at 80 percent of the grey one's scale, about the
  // same centre. With s 0.2, edges at -300 and 300 give grey from -60 to 60 and white from -48 to
  // 48, leaving a grey border.
  const float f = 0.8f * s;
  QRectF sheet = scaled(P, f, c);
  painter.fillRect(sheet, Qt::white);
  painter.drawRect(sheet);
  // Lines in alternating grey and white pixels.
  auto mixedLine = [&painter](QPointF a, QPointF b) {
    // The solid white line comes first, so that it shows through the gaps of the grey dashes.
    // Width 0 keeps both pens one pixel wide.
    painter.setPen(QPen(Qt::white, 0));
    painter.drawLine(a, b);
    QPen greyPen(QColor(128, 128, 128), 0);
    greyPen.setDashPattern({1, 1});
    painter.setPen(greyPen);
    painter.drawLine(a, b);
  };
  // Four lines mark the printable area's edges: Q gives each line's position and P its length, so
  // they cross the whole sheet. They use f, the white sheet's scale; with s they would miss its
  // edges.
  mixedLine(QPointF(c.x + f * Q.left, c.y + f * P.top), QPointF(c.x + f * Q.left, c.y + f * P.bottom));
  mixedLine(QPointF(c.x + f * Q.right, c.y + f * P.top), QPointF(c.x + f * Q.right, c.y + f * P.bottom));
  mixedLine(QPointF(c.x + f * P.left, c.y + f * Q.top), QPointF(c.x + f * P.right, c.y + f * Q.top));
  mixedLine(QPointF(c.x + f * P.left, c.y + f * Q.bottom), QPointF(c.x + f * P.right, c.y + f * Q.bottom));
  if (!fIcon.isNull()) {
    // Whole offsets keep the icon off half pixels: 32 wide gives 31 / 2 = 15.
    const int halfW = (fIcon.width() - 1) / 2;  // whole pixels
    const int halfH = (fIcon.height() - 1) / 2;
    painter.drawImage(QPointF(c.x - float(halfW), c.y - float(halfH)), fIcon);
  }
}

TQtPageSetupWindow::TQtPageSetupWindow(std::shared_ptr<TLooperLink> link, const QString& title, BRect frame,
                                       const TPageSetupSettings& settings, bool safeMargins,
                                       const TPageSetupThumbnail& thumb)
    : TQtDialog(std::move(link), title, frame, "FerlJetPageSetup") {
  // Each control below keeps its own copy of this sink for its clicks.
  MessageSink to = sink();
  QWidget* bg = fBackground;
  makeStringView(bg, qrect(0, 273, 100, 287), QStringLiteral(FERLJET_VERSION_SHORT), "version");
  fOKButton = makePushButton(bg, qrect(279, 256, 341, 280), "ok_v", uiText(eStrPageSetupOK), 1, to);
  fOKButton->setDefault(true);
  fCancelButton = makePushButton(bg, qrect(198, 255, 266, 279), "cancel_v", uiText(eStrPageSetupCancel), 2, to);
  QTabWidget* tabs = makeTabView(bg, qrect(0, 10, float(frame.Width()), 245), "pageSetupTabView");

  auto* setup = new QWidget();
  setup->setObjectName(uiText(eStrSetupTab));
  QGroupBox* orientation = makeBox(setup, qrect(10, 10, 160, 80), "orientation_box", uiText(eStrOrientationBox));
  // The paper box has the same left and right edges, so its radio buttons use this width as well.
  int boxWidth = orientation->width() - 1;
  makeRadio(orientation, qrect(11, 18, float(boxWidth - 3), 35), "portrait_v", uiText(eStrPortrait), settings.fPortrait,
            11, to);
  makeRadio(orientation, qrect(11, 38, float(boxWidth - 3), 55), "landscape_v", uiText(eStrLandscape),
            settings.fLandscape, 12, to);
  QGroupBox* paper = makeBox(setup, qrect(10, 87, 160, 187), "paper_box", uiText(eStrPaperSizeBox));
  makeRadio(paper, qrect(11, 18, float(boxWidth - 3), 35), "usletter_v", uiText(eStrUSLetter), settings.fUSLetter, 9,
            to);
  makeRadio(paper, qrect(11, 38, float(boxWidth - 3), 55), "a4_v", uiText(eStrA4), settings.fA4, 10, to);
  if (safeMargins) {
    auto* check = new QCheckBox(paper);
    place(check, qrect(11, 66, 29, 84), "safe_margins_v");
    check->setChecked(settings.fTwoSidedSafeMargins);
    // sendCode carries only a code, so this message is built by hand to hold the new state, 1 or
    // 0, under "be:value". Without the check box no such message is sent from this window.
    QObject::connect(check, &QCheckBox::clicked, check, [to](bool on) {
      BMessage message(eMsgSafeMargins);
      message.AddInt32("be:value", on ? 1 : 0);
      to(&message);
    });
    makeTextView(paper, qrect(30, 69, 145, 97), uiText(eStrSafeMargins), plainFont(), "funkyName");
  }
  fThumbView = new TPageSetupThumbView(setup, qrect(174, 16, 334, 186), thumb);
  addPane(tabs, setup, uiText(eStrSetupTab));
  QRect pane = paneFrame(tabs);
  fServiceObject = new TServicePane(nullptr, pane, uiText(eStrPageSetupServiceTab), to);
  addPane(tabs, fServiceObject, uiText(eStrPageSetupServiceTab));
  addPane(tabs, new TAboutPane(nullptr, pane, uiText(eStrPageSetupAboutTab), to), uiText(eStrPageSetupAboutTab));
  fOKButton->setFocus();
}

// Covers the three service buttons, OK and Cancel. The controls of the Setup tab and the links of
// the About tab stay usable.
void TQtPageSetupWindow::setButtonsEnabled(bool enabled) {
  fServiceObject->setButtonsEnabled(enabled);
  fOKButton->setEnabled(enabled);
  fCancelButton->setEnabled(enabled);
}

TQtPageSetupPresenter::TQtPageSetupPresenter() : fLink(std::make_shared<TLooperLink>()) {}

// Covers a presenter destroyed without a Quit. After an earlier one, fWidget is null and the
// delete does nothing.
TQtPageSetupPresenter::~TQtPageSetupPresenter() { Quit(); }

// The window's state is read on the calling thread before crossing over. The closure may capture
// locals by reference because runOnUiThread returns only after it has run; with a posted closure
// they would be gone.
void TQtPageSetupPresenter::Show(TPageSetupWindow& window) {
  fWindow = &window;
  BRect frame = attachAndPlace(*fLink, window);
  QString title = QString::fromUtf8(window.Title());
  TPageSetupSettings settings = window.settings();
  bool safeMargins = window.hasSafeMarginsCheckBox();
  TPageSetupThumbnail thumb = window.thumbnail();
  auto link = fLink;
  runOnUiThread([&] {
    fWidget = new TQtPageSetupWindow(link, title, frame, settings, safeMargins, thumb);
    fWidget->show();
  });
}

// Does nothing before Show or after Quit, when fWindow is null. The new geometry is computed here
// and only the copy goes to the Qt thread.
void TQtPageSetupPresenter::InvalidateThumbnail() {
  if (fWindow == nullptr) return;
  TPageSetupThumbnail thumb = fWindow->thumbnail();
  runOnUiThread([&] {
    if (fWidget) fWidget->fThumbView->setThumbnail(thumb);
  });
}

void TQtPageSetupPresenter::SetButtonsEnabled(bool enabled) {
  runOnUiThread([&] {
    if (fWidget) fWidget->setButtonsEnabled(enabled);
  });
}

void TQtPageSetupPresenter::Beep() { beep(); }

// The caller waits for the whole fade, as the animation runs inside the closure.
void TQtPageSetupPresenter::GraphicFeedback(uint32 what) {
  runOnUiThread([&] {
    if (fWidget) playLinkFeedback(fWidget, what);
  });
}

// The link is cut and fWindow cleared before the widget goes. fWidget is read and changed only
// inside closures on the Qt thread, so it needs no lock.
void TQtPageSetupPresenter::Quit() {
  fLink->cut();
  fWindow = nullptr;
  runOnUiThread([&] {
    delete fWidget.data();
    fWidget = nullptr;
  });
}

// Returns null when no windows can be shown, so callers must test the result. Otherwise the caller
// receives a new object to own.
TPageSetupPresenter* makePageSetupPresenter() { return windowsAvailable() ? new TQtPageSetupPresenter : nullptr; }

}  // namespace fjqt
