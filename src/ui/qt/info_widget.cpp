// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/info_widget.h"

#include <QCloseEvent>

#include "platform/message.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"

namespace fjqt {

TQtInfoWindow::TQtInfoWindow(BRect frame, MessageSink sink)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      fSink(std::move(sink)) {
  setObjectName(QStringLiteral("FerlJetInformation"));
  setWindowTitle(QStringLiteral("FerlJet Information"));
  placeWindow(this, frame);
  setFixedSize(size());
  // The pane is placed in the window's own coordinates, so the frame is moved to the origin and
  // keeps its size.
  BRect bounds = frame;
  bounds.OffsetTo(0, 0);
  fAboutPane = new TAboutPane(this, qrect(bounds), QString(), fSink);
  fAboutPane->setAutoFillBackground(true);
}

// The close box asks the window to quit; the window ends the program.
void TQtInfoWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the widget open until Quit deletes it.
  event->ignore();
  sendCode(fSink, B_QUIT_REQUESTED);
}

TQtInfoPresenter::TQtInfoPresenter() : fLink(std::make_shared<TLooperLink>()) {}

TQtInfoPresenter::~TQtInfoPresenter() { Quit(); }

void TQtInfoPresenter::Show(HelloWindow& window) {
  // The link is attached before the widget appears, so a quit request from the close box is not
  // lost. The sink shares the link and so does not depend on this presenter's lifetime.
  fLink->attach(&window);
  BRect frame = window.Frame();
  auto link = fLink;
  runOnUiThread([&] {
    fWidget = new TQtInfoWindow(frame, [link](BMessage* message) { link->post(message); });
    fWidget->show();
  });
}

void TQtInfoPresenter::Beep() { beep(); }

void TQtInfoPresenter::GraphicFeedback(uint32 what) {
  runOnUiThread([&] {
    // Feedback that comes before Show or after Quit is dropped.
    if (fWidget) playLinkFeedback(fWidget, what);
  });
}

void TQtInfoPresenter::Quit() {
  // The link is cut before the widget goes, so nothing more is posted to the driver's window once
  // cut has returned.
  fLink->cut();
  runOnUiThread([&] {
    delete fWidget.data();
    fWidget = nullptr;
  });
}

// A null result tells the caller that no window can be shown.
TInfoPresenter* makeInfoPresenter() { return windowsAvailable() ? new TQtInfoPresenter : nullptr; }

}  // namespace fjqt
