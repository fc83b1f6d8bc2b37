// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/job_windows.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <cmath>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/message.h"
#include "runtime/globals.h"
#include "runtime/ui_str.h"
#include "ui/qt/qt_support.h"

namespace fjqt {

// --- status monitor ---

TStatusBarWidget::TStatusBarWidget(QWidget* parent, QRect frame, const QString& label, const QString& trailing)
    : QWidget(parent), fLabel(label), fTrailing(trailing) {
  place(this, frame, "statusbar_v");
}

// Clamps to 0..100 so that paintEvent can scale the value without checks: -5 is stored as 0 and
// 130 as 100. update() only queues a repaint, so several calls in a row may end in one painting.
void TStatusBarWidget::setPercent(float percent) {
  fPercent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  update();
}

void TStatusBarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(plainFont());
  painter.setPen(Qt::black);
  int textHeight = 14;
  painter.drawText(QRect(0, 0, width(), textHeight), Qt::AlignLeft | Qt::AlignVCenter, fLabel);
  painter.drawText(QRect(0, 0, width(), textHeight), Qt::AlignRight | Qt::AlignVCenter, fTrailing);
  // drawRect puts its right and lower lines one pixel beyond the rectangle's width and height,
  // hence the smaller size. In a widget 33 high the bar starts at 17 with height 15, and its lower
  // line falls on row 32, the last one.
  QRect bar(0, textHeight + 3, width() - 1, height() - textHeight - 4);
  painter.fillRect(bar, Qt::white);
  // Rounded to whole pixels: a bar 110 wide at 25 percent gives 27.5 and fills 28. The outline is
  // drawn after the fill and so stays whole at 100 percent.
  int filled = int(std::lround(float(bar.width()) * fPercent / 100.0f));
  if (filled > 0) painter.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), QColor(50, 150, 255));
  painter.setPen(QColor(96, 96, 96));
  painter.drawRect(bar);
}

TStatusView::TStatusView(QWidget* parent, QRect frame) : QWidget(parent) { place(this, frame, "thumbnail_v"); }

void TStatusView::setImage(const QImage& image) {
  fImage = image;
  update();
}

void TStatusView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, fImage);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

// The widget shares ownership of the link, so a click or move that arrives after the presenter is
// gone still finds a valid lock and a pointer it can test.
TQtStatusWindow::TQtStatusWindow(std::shared_ptr<TWindowLink<TStatusWindow>> link)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), fLink(std::move(link)) {
  setObjectName(QStringLiteral("FerlJetMonitor"));
  setWindowTitle(uiText(eStrStatusWindowTitle));
  // Only the size matters for long: the presenter's Show calls placeAt, which keeps size() and
  // replaces this position before the window is shown.
  placeWindow(this, BRect(100, 100, 318, 215));
  setFixedSize(size());
  QWidget* background = makeBackground(this, "background_v");
  fThumbnail = new TStatusView(background, qrect(12, 9, 83, 105));
  fStatusBar =
      new TStatusBarWidget(background, qrect(96, 47, 207, 79), uiText(eStrProgressNone), uiText(eStrProgressAll));
  fCancelButton = new QPushButton(uiText(eStrStatusCancel), background);
  place(fCancelButton, qrect(120, 83, 186, 107), "cancel_v");
  auto* box = new QGroupBox(background);
  place(box, qrect(96, 9, 207, 46), "BoxView");
  QFont font = plainFont();
  // Each counter starts where its measured label ends, so translated labels of other lengths still
  // fit. A label 60 pixels wide runs from 4 to 64 and its counter from 64 to 105.
  int w121 = textWidth(font, uiText(eStrPageCounterLabel));
  int w122 = textWidth(font, uiText(eStrCopyCounterLabel));
  makeStringView(box, qrect(4, 3, float(w121 + 4), 17), uiText(eStrPageCounterLabel), "pageNumberViewLabel");
  makeStringView(box, qrect(4, 18, float(w122 + 4), 32), uiText(eStrCopyCounterLabel), "copyNumberViewLabel");
  fPageCounter = makeStringView(box, qrect(float(w121 + 4), 3, 105, 17), uiText(eStrCounterNone), "pageOfPageView");
  fCopyCounter = makeStringView(box, qrect(float(w122 + 4), 18, 105, 32), uiText(eStrCounterNone), "copyOfCopyView");
  // A text view's own inset keeps the counters off their labels.
  fPageCounter->setIndent(3);
  fCopyCounter->setIndent(3);
  // Cancel only raises the job's cancel flag, as the window's handler of
  // code 2 does; the Qt thread never waits for the job thread's lock.
  connect(fCancelButton, &QPushButton::clicked, this, [this] {
    // The lock keeps Quit from clearing fWindow between the test and the flag. A click handled
    // after Quit finds null and leaves the global flag alone.
    std::lock_guard<std::mutex> hold(fLink->fLock);
    if (fLink->fWindow == nullptr) return;
    gUserCancel = true;
    beep();
  });
}

// fPlaced must be set before setGeometry: the move event that follows then finds its own position
// there and is not reported to the driver's window. Fractions are dropped, so 100.7 becomes 100.
void TQtStatusWindow::placeAt(BPoint where) {
  fPlaced = QPoint(int(where.x), int(where.y));
  setGeometry(QRect(fPlaced, size()));
}

void TQtStatusWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  QPoint now = geometry().topLeft();
  // Equal positions mean placeAt made the move, or that this position was already reported.
  // Otherwise the new one is stored first and then passed on. FrameMoved runs with fLock held, so
  // it must not call Quit on this thread: the mutex is not recursive.
  if (now == fPlaced) return;
  fPlaced = now;
  std::lock_guard<std::mutex> hold(fLink->fLock);
  if (fLink->fWindow) fLink->fWindow->FrameMoved(BPoint(float(now.x()), float(now.y())));
}

void TQtStatusWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

TQtStatusPresenter::TQtStatusPresenter()
    : fLink(std::make_shared<TWindowLink<TStatusWindow>>()), fWidget(std::make_shared<QPointer<TQtStatusWindow>>()) {}

// The closure may run after this presenter is destroyed, so it holds its own reference to the
// shared QPointer instead of using this. After an earlier Quit the QPointer has become null, and
// deleting null does nothing.
TQtStatusPresenter::~TQtStatusPresenter() {
  auto widget = fWidget;
  postToUiThread([widget] { delete widget->data(); });
}

void TQtStatusPresenter::Show(TStatusWindow& window) {
  {
    // The link is filled before the widget is requested, so the first event of the new window can
    // already reach the driver's window.
    std::lock_guard<std::mutex> hold(fLink->fLock);
    fLink->fWindow = &window;
  }
  // Everything the widget displays is read here, on the calling thread, and captured by value.
  // Show does not wait for the Qt thread, so the closure must not touch the window itself.
  BPoint where = window.placement(screenFrame());
  QString page = QString::fromUtf8(window.pageText());
  QString copy = QString::fromUtf8(window.copyText());
  float percent = window.progress();
  QImage image = imageFromBitmap(window.thumbNail());
  auto link = fLink;
  auto widget = fWidget;
  postToUiThread([link, widget, where, page, copy, percent, image] {
    auto* w = new TQtStatusWindow(link);
    *widget = w;
    w->fPageCounter->setText(page);
    w->fCopyCounter->setText(copy);
    w->fStatusBar->setPercent(percent);
    w->fThumbnail->setImage(image);
    w->placeAt(where);
    w->show();
  });
}

// The bits of changes are independent: page and progress together post two closures, each with a
// value read now. A closure that finds a null QPointer drops its update, which happens after Quit.
// The updates therefore count on Show's closure running before theirs.
void TQtStatusPresenter::Changed(TStatusWindow& window, uint32 changes) {
  auto widget = fWidget;
  if (changes & ePageChanged) {
    QString text = QString::fromUtf8(window.pageText());
    postToUiThread([widget, text] {
      if (*widget) (*widget)->fPageCounter->setText(text);
    });
  }
  if (changes & eCopyChanged) {
    QString text = QString::fromUtf8(window.copyText());
    postToUiThread([widget, text] {
      if (*widget) (*widget)->fCopyCounter->setText(text);
    });
  }
  if (changes & eProgressChanged) {
    float percent = window.progress();
    postToUiThread([widget, percent] {
      if (*widget) (*widget)->fStatusBar->setPercent(percent);
    });
  }
  if (changes & eThumbnailChanged) {
    QImage image = imageFromBitmap(window.thumbNail());
    postToUiThread([widget, image] {
      if (*widget) (*widget)->fThumbnail->setImage(image);
    });
  }
}

void TQtStatusPresenter::Beep() { beep(); }

void TQtStatusPresenter::Quit(TStatusWindow&) {
  {
    // Taking the lock waits for a FrameMoved call still in progress on the Qt thread. Once it is
    // released, no callback can reach the window through the link, even though the widget itself
    // is deleted later.
    std::lock_guard<std::mutex> hold(fLink->fLock);
    fLink->fWindow = nullptr;
  }
  auto widget = fWidget;
  postToUiThread([widget] { delete widget->data(); });
}

// --- page flip ---

TFlipPictureView::TFlipPictureView(QWidget* parent, QRect frame, const TFlipWindow& window)
    : QWidget(parent), fThumbNailBM(resourceImage(7)) {
  place(this, frame, "thumbnail_v");
  // The heading must stay the fifth and last entry, because the loop below picks its object name
  // by position; the first four become "step1" to "step4".
  const struct {
    const char* text;
    QRect frame;
    int size;
  } texts[] = {
      {window.step(1), qrect(49, 30, 152, 156), 12}, {window.step(2), qrect(198, 30, 337, 95), 12},
      {window.step(3), qrect(377, 30, 594, 98), 12}, {window.step(4), qrect(449, 300, 594, 348), 12},
      {window.heading(), qrect(2, 2, 594, 26), 16},
  };
  int n = 0;
  for (const auto& t : texts) {
    QByteArray name = "step" + QByteArray::number(++n);
    QTextEdit* view = makeTextView(this, t.frame, QString::fromUtf8(t.text), swissFont(t.size),
                                   n == 5 ? "heading" : name.constData());
    FJ_ASSERT(view);
  }
}

void TFlipPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, fThumbNailBM);
  painter.setPen(panelColor());
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

// The driver's window is read directly only during construction, while the presenter's Show waits.
// Later access goes through the link.
TQtFlipWindow::TQtFlipWindow(const TFlipWindow& window, std::shared_ptr<TWindowLink<TFlipWindow>> link)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), fLink(std::move(link)) {
  setObjectName(QStringLiteral("FerlJetFlipPageAlert"));
  setWindowTitle(QString::fromUtf8(window.title()));
  setWindowModality(Qt::ApplicationModal);
  BRect frame(0, 0, 595, 400);
  BRect screen = screenFrame();
  // Integer division drops the half pixel: 595 gives 297 and 400 gives 200. BRect widths count one
  // less than the pixels covered, so 1 is added to the screen's: on a screen of 1024 by 768 the
  // window goes to 215, 184.
  const int halfW = int(std::ceil(frame.Width())) / 2;  // whole pixels
  const int halfH = int(std::ceil(frame.Height())) / 2;
  float left = (screen.Width() + 1) * 0.5f - float(halfW);
  float top = (screen.Height() + 1) * 0.5f - float(halfH);
  frame.OffsetTo(left, top);
  placeWindow(this, frame);
  setFixedSize(size());
  QWidget* background = makeBackground(this, "background_v");
  new TFlipPictureView(background, qrect(0, 0, 595, 349), window);
  fContinueButton = new QPushButton(QString::fromUtf8(window.continueLabel()), background);
  place(fContinueButton, qrect(413, 361, 479, 385), "continue_v");
  fContinueButton->setDefault(true);
  fContinueButton->setAutoDefault(true);
  fContinueButton->setFocus();
  connect(fContinueButton, &QPushButton::clicked, this, [this] {
    // The lock is held throughout MessageReceived, so a Quit on another thread waits until the
    // message is handled. For the same reason the handler must not call Quit on this thread. The
    // message lives on the stack and ends with this call.
    std::lock_guard<std::mutex> hold(fLink->fLock);
    if (fLink->fWindow == nullptr) return;
    BMessage pressed(1);
    fLink->fWindow->MessageReceived(&pressed);
  });
}

// Refuses close requests from the window system; the presenter removes the window with delete,
// which sends no close event.
void TQtFlipWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

TQtFlipPresenter::TQtFlipPresenter()
    : fLink(std::make_shared<TWindowLink<TFlipWindow>>()), fWidget(std::make_shared<QPointer<TQtFlipWindow>>()) {}

TQtFlipPresenter::~TQtFlipPresenter() {
  auto widget = fWidget;
  postToUiThread([widget] { delete widget->data(); });
}

void TQtFlipPresenter::Show(TFlipWindow& window) {
  {
    std::lock_guard<std::mutex> hold(fLink->fLock);
    fLink->fWindow = &window;
  }
  auto link = fLink;
  auto widget = fWidget;
  TFlipWindow* source = &window;
  // The texts are read while building, so wait until the window exists.
  runOnUiThread([link, widget, source] {
    auto* w = new TQtFlipWindow(*source, link);
    *widget = w;
    w->show();
    w->raise();
  });
}

void TQtFlipPresenter::Beep() { beep(); }

// Same order as for the status monitor: cut off the callbacks under the lock, then let the Qt
// thread delete the widget.
void TQtFlipPresenter::Quit(TFlipWindow&) {
  {
    std::lock_guard<std::mutex> hold(fLink->fLock);
    fLink->fWindow = nullptr;
  }
  auto widget = fWidget;
  postToUiThread([widget] { delete widget->data(); });
}

// --- wait notice ---

TQtWaitNotice::TQtWaitNotice() : fWidget(std::make_shared<QPointer<QDialog>>()) {}

TQtWaitNotice::~TQtWaitNotice() {
  auto widget = fWidget;
  postToUiThread([widget] { delete widget->data(); });
}

// No link is needed, as nothing the user does here is sent back. The text is copied before
// posting, so the caller's buffer need not outlive the call. Show can follow a Quit, since it
// builds a new dialog and refills the shared pointer.
void TQtWaitNotice::Show(BRect frame, const char* text) {
  QString message = QString::fromUtf8(text);
  auto widget = fWidget;
  postToUiThread([widget, frame, message] {
    auto* dialog = new QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setObjectName(QStringLiteral("waitNotice"));
    dialog->setWindowTitle(QStringLiteral("title"));
    dialog->setWindowModality(Qt::ApplicationModal);
    placeWindow(dialog, frame);
    dialog->setFixedSize(dialog->size());
    QWidget* background = makeBackground(dialog, "backgroundPage_v");
    // The band is worked out in the dialog's own coordinates. A frame 300 by 100 becomes 0, 0,
    // 300, 100, then 10, 45, 290, 55 after the inset, and the adjustment below widens it to about
    // 41 to 59 vertically.
    BRect bounds = frame;
    bounds.OffsetTo(0, 0);
    bounds.InsetBy(10, 45);
    // The text needs a line's height; the specified band is centred on it.
    QRect area = qrect(bounds).adjusted(0, -4, 0, 4);
    QLabel* label = makeStringView(background, area, message, "waitText");
    label->setFont(plainFont());
    *widget = dialog;
    dialog->show();
  });
}

void TQtWaitNotice::Update(const char* text) {
  QString message = QString::fromUtf8(text);
  auto widget = fWidget;
  postToUiThread([widget, message] {
    if (!*widget) return;
    // The label is found by the object name that Show gave it, so the two strings must stay the
    // same.
    if (auto* label = (*widget)->findChild<QLabel*>(QStringLiteral("waitText"))) label->setText(message);
  });
}

void TQtWaitNotice::Quit() {
  auto widget = fWidget;
  postToUiThread([widget] { delete widget->data(); });
}

}  // namespace fjqt
