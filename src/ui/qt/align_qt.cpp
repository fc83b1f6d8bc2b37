// SPDX-License-Identifier: GPL-2.0-or-later
// The cartridge alignment wizard's windows in Qt: start, the two selection
// windows (two sets of 11 patterns, or two of 11 and two of 5) and finish.
#include "ui/qt/align_qt.h"

#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"

namespace fjqt {

namespace {

const char* objectNameOf(EAlignWindow kind) {
  switch (kind) {
    case eAlignStart: return "FerlJetAlignStart";
    case eAlignBi: return "FerlJetAlignBi";
    case eAlignQuad: return "FerlJetAlignQuad";
    case eAlignFinish: return "FerlJetAlignFinish";
  }
  // Reached only for a value outside the enum.
  return "FerlJetAlign";
}

struct ButtonFrames {
  QRect cancel;
  QRect action;
};

// Frames are in the background view's coordinates. The finish window has no Cancel; its null
// rectangle tells the constructor to leave that button out.
ButtonFrames buttonFramesOf(EAlignWindow kind) {
  switch (kind) {
    case eAlignStart: return {qrect(162, 147, 228, 171), qrect(238, 147, 304, 171)};
    case eAlignBi: return {qrect(228, 222, 294, 246), qrect(313, 222, 379, 246)};
    case eAlignQuad: return {qrect(245, 320, 311, 344), qrect(333, 320, 399, 344)};
    case eAlignFinish: return {QRect(), qrect(173, 156, 233, 180)};
  }
  return {};
}

}  // namespace

// firstX is the left edge of the first radio button in the parent box's coordinates, not in this
// widget's.
TSpacedLabels::TSpacedLabels(QWidget* parent, QRect frame, const QString& labels, int buttons, int firstX)
    : QWidget(parent), fLabels(labels.split(QLatin1Char(' '), Qt::SkipEmptyParts)), fButtons(buttons), fFirstX(firstX) {
  place(this, frame, "spaced_labels");
}

// Each label centred under its button, whatever the font's spacing.
void TSpacedLabels::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(swissFont(10));
  painter.setPen(Qt::black);
  // Stops at the shorter of the two, so a translation with too few labels leaves the last buttons
  // bare instead of reading past the list.
  for (int i = 0; i < fButtons && i < fLabels.size(); ++i) {
    // Buttons are 30 pixels apart and 16 wide, so 8 reaches the middle; subtracting x() turns the
    // box's coordinate into this widget's. Placed at fFirstX - 8, as the window does, the centres
    // are 16, 46, 76 and so on. The step and width must match the radio buttons made in
    // TQtAlignWindow.
    int centre = fFirstX + 30 * i + 8 - x();
    painter.drawText(QRect(centre - 15, 0, 30, height()), Qt::AlignCenter, fLabels[i]);
  }
}

// Start and finish show a single text in a box; the two selection windows show a text and one
// group of radio buttons for each set. The kind picks frames, button names and the action's code,
// while the texts come ready from the content.
TQtAlignWindow::TQtAlignWindow(std::shared_ptr<TLooperLink> link, const TAlignContent& content)
    : TQtDialog(std::move(link), content.fTitle, content.fFrame, objectNameOf(content.fKind)) {
  MessageSink to = sink();
  QWidget* bg = fBackground;
  bg->setObjectName(QStringLiteral("background_v"));
  ButtonFrames buttons = buttonFramesOf(content.fKind);
  if (content.fKind == eAlignStart || content.fKind == eAlignFinish) {
    QRect box = content.fKind == eAlignStart ? qrect(9, 9, 304, 137) : qrect(9, 9, 237, 143);
    QRect text = content.fKind == eAlignStart ? qrect(9, 8, 290, 125) : qrect(9, 8, 223, 130);
    auto* frame = new QGroupBox(bg);
    place(frame, box, "text_box");
    makeTextView(frame, text, content.fText, swissFont(10), "text_v");
  } else {
    QFont font = swissFont(10);
    makeTextView(bg, qrect(19, 13, 393, 50), content.fText, font, "text_v");
    for (int s = 0; s < content.fSets.size(); ++s) {
      const TAlignContent::Set& set = content.fSets[s];
      auto* box = new QGroupBox(set.fLabel, bg);
      place(box, qrect(set.fBox), QStringLiteral("set_%1").arg(s).toLatin1().constData());
      // The long German titles of the narrow boxes C and D.
      box->setFont(fittedFont(box->font(), set.fLabel, box->width() - 4, box->font().pixelSize() - 2));
      for (int i = 0; i < set.fButtons; ++i) {
        // Radio buttons with the same parent exclude each other, so making the box the parent
        // gives one choice per set, independent of the other sets.
        auto* radio = new QRadioButton(box);
        int left = set.fFirstX + 30 * i;
        place(radio, qrect(float(left), 20, float(left + 16), 36),
              QStringLiteral("set_%1_%2").arg(s).arg(i).toLatin1().constData());
        // The code alone tells the logic both set and button: a set of 11 with first code 100
        // would send 100 to 110. The ranges of the sets in a window must therefore not overlap. It
        // is captured by value, as the loop variables are gone when the click comes.
        uint32 code = set.fFirstCode + uint32(i);
        connect(radio, &QRadioButton::clicked, this, [to, code] { sendCode(to, code); });
      }
      new TSpacedLabels(box, qrect(float(set.fFirstX - 8), 38, float(box->width() - 4), 54), set.fSpacedLabels,
                        set.fButtons, set.fFirstX);
    }
  }
  if (!buttons.cancel.isNull()) { makePushButton(bg, buttons.cancel, "cancel_v", content.fCancelLabel, 2, to); }
  // The start window's action sends a different code from the others, which share 1.
  uint32 action = content.fKind == eAlignStart ? 4 : 1;
  const char* actionName = content.fKind == eAlignFinish ? "ok_v" : "align_v";
  fActionButton = makePushButton(bg, buttons.action, actionName, content.fActionLabel, action, to);
  if (content.fKind != eAlignStart) fActionButton->setDefault(true);
  // Only the selection windows can begin with the action disabled; SetContinueEnabled changes it
  // later.
  if (content.fKind == eAlignBi || content.fKind == eAlignQuad) fActionButton->setEnabled(content.fContinueEnabled);
}

TQtAlignPresenter::TQtAlignPresenter() : fLink(std::make_shared<TLooperLink>()) {}

TQtAlignPresenter::~TQtAlignPresenter() { Quit(); }

// Everything the widget needs is read from the driver's window here, with label ids already turned
// into text, so the UI thread does not touch that window while building. No move callback is
// attached, so moves of this window are not reported.
void TQtAlignPresenter::Show(TAlignWindow& window) {
  fLink->attach(&window);
  TAlignContent content;
  content.fKind = window.kind();
  content.fTitle = QString::fromUtf8(window.Title());
  content.fFrame = window.Frame();
  content.fText = QString::fromUtf8(window.text());
  content.fCancelLabel = QString::fromUtf8(window.cancelLabel());
  content.fActionLabel = QString::fromUtf8(window.actionLabel());
  content.fContinueEnabled = window.continueEnabled();
  for (int32 i = 0; i < window.setCount(); ++i) {
    const TAlignSet& set = window.set(i);
    // The values fill TAlignContent::Set by position; a change in the order of its fields must be
    // repeated here.
    content.fSets.append({set.fBox, uiText(set.fLabelId), uiText(set.fSpacedLabelsId), int(set.fButtons),
                          int(set.fFirstX), set.fFirstCode});
  }
  // The widget gets its own share of the link, which therefore outlives whichever of widget and
  // presenter goes first.
  auto link = fLink;
  runOnUiThread([&] {
    fWidget = new TQtAlignWindow(link, content);
    fWidget->show();
  });
}

void TQtAlignPresenter::SetContinueEnabled(bool enabled) {
  runOnUiThread([&] {
    if (fWidget) fWidget->fActionButton->setEnabled(enabled);
  });
}

void TQtAlignPresenter::Hide() {
  runOnUiThread([&] {
    if (fWidget) fWidget->hide();
  });
}

void TQtAlignPresenter::Quit() {
  // The link is cut before the widget is deleted, so nothing it emits while closing is posted to a
  // looper that may be ending. Repeated calls do nothing more.
  fLink->cut();
  runOnUiThread([&] {
    delete fWidget.data();
    fWidget = nullptr;
  });
}

namespace {
// The kind is not needed here, because Show asks the window for it; one presenter class serves all
// four windows.
TAlignPresenter* makeAlignPresenter(EAlignWindow) { return windowsAvailable() ? new TQtAlignPresenter : nullptr; }
}  // namespace

// False means that no wizard was started because windows cannot be shown; otherwise the result is
// that of startAlignmentWizard, which receives the factory for its windows' presenters.
bool openAlignmentWizard(BLooper* replyLooper) {
  if (!windowsAvailable()) return false;
  return startAlignmentWizard(replyLooper, makeAlignPresenter);
}

}  // namespace fjqt
