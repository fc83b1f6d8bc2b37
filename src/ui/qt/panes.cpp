// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/panes.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPainter>
#include <QTextEdit>

#include "ferljet_version.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "runtime/ui_str.h"
#include "ui/qt/qt_support.h"

namespace fjqt {

// An empty sink is allowed and drops the message. The message is on the stack, so a sink that
// hands it to another thread must copy it first.
void sendCode(const MessageSink& sink, uint32 what) {
  if (!sink) return;
  BMessage message(what);
  sink(&message);
}

namespace {

QPushButton* makeButton(QWidget* parent, QRect frame, const char* name, const QString& label, uint32 what,
                        const MessageSink& sink) {
  auto* button = new QPushButton(label, parent);
  place(button, frame, name);
  // The sink is captured by value and so outlives the caller's reference. With the button as
  // context, the connection ends when the button is deleted.
  QObject::connect(button, &QPushButton::clicked, button, [sink, what] { sendCode(sink, what); });
  return button;
}

QFrame* makeSeparator(QWidget* parent, QRect frame) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(frame);
  return line;
}

}  // namespace

TServicePane::TServicePane(QWidget* parent, QRect frame, const QString& name, const MessageSink& sink)
    : QWidget(parent) {
  setGeometry(frame);
  setObjectName(name);
  QFont text = swissFont(10);
  fTestButton = makeButton(this, qrect(7, 17, 81, 41), "testPage_button_v", uiText(eStrTestPageButton), 3, sink);
  makeTextView(this, qrect(106, 0, 330, 60), uiText(eStrTestPageText), text, "funkyName");
  makeSeparator(this, qrect(7, 62, 337, 63));
  fAlignButton = makeButton(this, qrect(7, 76, 81, 100), "align_button_v", uiText(eStrAlignButton), 4, sink);
  makeTextView(this, qrect(106, 65, 330, 110), uiText(eStrAlignText), text);
  makeSeparator(this, qrect(7, 118, 337, 119));
  fCleanButton = makeButton(this, qrect(7, 149, 81, 173), "clean_button_v", uiText(eStrCleanButton), 5, sink);
  makeTextView(this, qrect(106, 122, 330, 192), uiText(eStrCleanText), text);
}

void TServicePane::setButtonsEnabled(bool enabled) {
  fTestButton->setEnabled(enabled);
  fAlignButton->setEnabled(enabled);
  fCleanButton->setEnabled(enabled);
}

TIconView::TIconView(QWidget* parent, QRect frame, const char* name) : QWidget(parent), fIcon(resourceImage(2)) {
  place(this, frame, name);
}

void TIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, fIcon);
}

TURLButton::TURLButton(QWidget* parent, QRect frame, const char* name, EUIStr textId, uint32 what,
                       const MessageSink& sink)
    : QPushButton(QStringLiteral("label"), parent), fText(uiText(textId)) {
  // Buttons grow to the height their font needs, as on the platform.
  if (frame.height() < 24) frame.setHeight(24);
  place(this, frame, name);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  connect(this, &QPushButton::clicked, this, [sink, what] { sendCode(sink, what); });
}

// Replaces the button's own painting altogether, so the text "label" given to the base class is
// not drawn. During a fade the fade's colour wins over the hover colour.
void TURLButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont font = swissFont(12);
  painter.setFont(font);
  QColor color = fFading ? fPaintColor : QColor(0, 0, int(fBlueLevel));
  painter.setPen(color);
  // Measured from the lower edge: a height of 24 puts the baseline at 14 and the underline at 15,
  // just below it.
  int baseline = height() - 1 - 9;
  painter.drawText(5, baseline, fText);
  int underline = height() - 1 - 8;
  painter.drawLine(5, underline, 5 + textWidth(font, fText), underline);
}

void TURLButton::enterEvent(QEnterEvent*) {
  fBlueLevel = 100;
  update();
}

void TURLButton::leaveEvent(QEvent*) {
  fBlueLevel = 255;
  update();
}

void TURLButton::graphicFeedback() {
  fFeedbackCount++;
  fFading = true;
  // Runs from yellow (255, 255, 0) through (127, 127, 128) at 128 to blue (0, 0, 255), the link's
  // resting colour. The 256 waits of 980 microseconds add up to about 0.25 seconds, plus painting.
  // repaint() is needed because the loop keeps the event loop from handling an update().
  for (int i = 0; i <= 255; ++i) {
    fPaintColor = QColor(255 - i, 255 - i, i);
    repaint();
    snooze(980);
  }
  fFading = false;
  update();
}

TAboutPane::TAboutPane(QWidget* parent, QRect frame, const QString& name, const MessageSink& sink) : QWidget(parent) {
  setGeometry(frame);
  setObjectName(name);
  // paintEvent looks this view up by its name and uses the result unchecked, so the name must
  // match there. The two link names below are likewise the ones playLinkFeedback searches for.
  new TIconView(this, qrect(260, 15, 292, 47), "aboutIconView");
  fLocalDocsButton = new TURLButton(this, qrect(15, 95, float(frame.width() - 1), 110), "TURLLocalDoxPicButton",
                                    eStrDocumentationFile, 8, sink);
  fWebButton = new TURLButton(this, qrect(15, 155, 235, 170), "TURLPicButtonName", eStrWebSite, 7, sink);
}

void TAboutPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont font = swissFont(12);
  const QFontMetrics metrics(font);
  painter.setPen(Qt::black);
  const struct {
    int y;
    EUIStr id;
  } lines[] = {{15, eStrAboutVersion},       {30, eStrAboutCopyright},          {45, eStrAboutLicence},
               {75, eStrAboutDocumentation}, {90, eStrAboutDocumentationWhere}, {135, eStrAboutUpdates},
               {150, eStrAboutWebsite}};
  // A line ends before the icon beside it or the pane's edge; one that is
  // too long for that is drawn a little smaller rather than cut.
  const QRect icon = findChild<TIconView*>(QStringLiteral("aboutIconView"))->geometry();
  for (const auto& line : lines) {
    QString text = uiText(line.id);
    // Appended before the fitting below, so the version number counts towards the line's width.
    if (line.id == eStrAboutVersion) text += QStringLiteral(FERLJET_VERSION_SHORT);
    // y is the baseline, so a line covers y - ascent to y + descent. With ascent 11 and descent 3,
    // the line at 45 covers 34 to 48 and meets an icon spanning 15 to 47, while the one at 75 is
    // clear. Beside an icon starting at 260, right is 257 and the text gets 238 pixels.
    bool besideIcon = line.y - metrics.ascent() <= icon.bottom() && line.y + metrics.descent() >= icon.top();
    int right = besideIcon ? icon.left() - 3 : width() - 3;
    painter.setFont(fittedFont(font, text, right - 20 + 1, 10));
    painter.drawText(20, line.y, text);
  }
}

void playLinkFeedback(QWidget* window, uint32 what) {
  // Any code other than 7 selects the documentation link, so callers must pass only 7 or 8. The
  // window must contain an About pane, or the assertion below fails.
  const char* name = what == 7 ? "TURLPicButtonName" : "TURLLocalDoxPicButton";
  auto* button = window->findChild<TURLButton*>(QString::fromLatin1(name));
  FJ_ASSERT(button);
  button->graphicFeedback();
}

}  // namespace fjqt
