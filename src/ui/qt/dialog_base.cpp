// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/dialog_base.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QPushButton>
#include <QTabBar>

#include "ui/qt/qt_support.h"

namespace fjqt {

TQtDialog::TQtDialog(std::shared_ptr<TLooperLink> link, const QString& title, BRect frame, const char* name)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      fLink(std::move(link)) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(title);
  placeWindow(this, frame);
  // The size is fixed only after placeWindow has set it from the frame.
  setFixedSize(size());
  // Remembering the first position keeps moveEvent from reporting the dialog's own placement as a
  // move by the user.
  fPlaced = geometry().topLeft();
  fBackground = makeBackground(this, "backgroundPage_v");
}

// The sink captures the shared link and not the dialog, so it may outlive the dialog.
MessageSink TQtDialog::sink() const {
  auto link = fLink;
  return [link](BMessage* message) { link->post(message); };
}

void TQtDialog::closeEvent(QCloseEvent* event) {
  // The driver's window decides; it never closes itself.
  event->ignore();
  BMessage quit(B_QUIT_REQUESTED);
  fLink->post(&quit);
}

void TQtDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  QPoint now = geometry().topLeft();
  if (now == fPlaced) return;
  fPlaced = now;
  // The callback runs with the lock held, so cut waits for it to finish. It must not call post,
  // attach or cut on this link, as the mutex is not recursive.
  std::lock_guard<std::mutex> hold(fLink->fLock);
  if (fLink->fMoved) fLink->fMoved(BPoint(float(now.x()), float(now.y())));
}

QTabWidget* makeTabView(QWidget* parent, QRect frame, const char* name) {
  auto* tabs = new QTabWidget(parent);
  place(tabs, frame, name);
  tabs->tabBar()->setExpanding(false);
  tabs->setUsesScrollButtons(false);
  return tabs;
}

BRect attachAndPlace(TLooperLink& link, TSetupDialogWindow& window) {
  // The callback keeps a reference to the window, so the link has to be cut before the window is
  // destroyed.
  link.attach(&window, [&window](BPoint where) { window.FrameMoved(where); });
  BRect frame = window.Frame();
  BPoint where = window.placement(screenFrame());
  frame.OffsetTo(where.x, where.y);
  return frame;
}

void addPane(QTabWidget* tabs, QWidget* pane, const QString& label) {
  // Without the automatic fill the palette's window colour would not be painted behind the pane's
  // controls.
  pane->setAutoFillBackground(true);
  QPalette palette = pane->palette();
  palette.setColor(QPalette::Window, panelColor());
  pane->setPalette(palette);
  tabs->addTab(pane, label);
}

QRect paneFrame(QTabWidget* tabs) {
  // The size hint serves before the tab bar has been laid out. A 400 by 300 tab view with tabs 24
  // high gives a pane of 390 by 266.
  int tabHeight = tabs->tabBar()->sizeHint().height();
  return QRect(0, 0, tabs->width() - 10, tabs->height() - tabHeight - 10);
}

QPushButton* makePushButton(QWidget* parent, QRect frame, const char* name, const QString& label, uint32 what,
                            const MessageSink& sink) {
  auto* button = new QPushButton(label, parent);
  place(button, frame, name);
  // Push buttons in a QDialog are auto-default, so Enter could press one that nobody chose;
  // callers pick the default themselves.
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, button, [sink, what] { sendCode(sink, what); });
  return button;
}

}  // namespace fjqt
