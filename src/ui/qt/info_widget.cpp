#include "ui/qt/info_widget.h"

#include <QCloseEvent>

#include "platform/message.h"
#include "ui/qt/qt_support.h"

namespace fjqt {

TQtInfoWindow::TQtInfoWindow(BRect frame, MessageSink sink)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      fSink(std::move(sink)) {
  setObjectName(QStringLiteral("FerlJetInformation"));
  setWindowTitle(QStringLiteral("FerlJet Information"));
  placeWindow(this, frame);
  setFixedSize(size());
  BRect bounds = frame;
  bounds.OffsetTo(0, 0);
  fAboutPane = new TAboutPane(this, qrect(bounds), QString(), fSink);
  fAboutPane->setAutoFillBackground(true);
}

// The close box asks the window to quit; the window ends the program.
void TQtInfoWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  sendCode(fSink, B_QUIT_REQUESTED);
}

}  // namespace fjqt
