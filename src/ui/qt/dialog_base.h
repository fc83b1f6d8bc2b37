// SPDX-License-Identifier: GPL-2.0-or-later
// What the Qt setup dialogs share: a fixed-size window that forwards its
// controls, its close box and its moves to the driver's window (a looper),
// through a link that Quit cuts before the window goes away.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/looper.h"
#include "platform/message.h"
#include "ui/dialog_window.h"
#include "ui/qt/panes.h"

class QPushButton;

namespace fjqt {

struct TLooperLink {
  std::mutex fLock;
  BLooper* fLooper = nullptr;
  // Called for moves (the driver window's FrameMoved), under fLock.
  std::function<void(BPoint)> fMoved;

  void post(BMessage* message) {
    std::lock_guard<std::mutex> hold(fLock);
    if (fLooper) fLooper->PostMessage(message);
  }
  // Show: messages (and moves, when given) reach this looper from now on.
  void attach(BLooper* looper, std::function<void(BPoint)> moved = nullptr) {
    std::lock_guard<std::mutex> hold(fLock);
    fLooper = looper;
    fMoved = std::move(moved);
  }
  void cut() {
    std::lock_guard<std::mutex> hold(fLock);
    fLooper = nullptr;
    fMoved = nullptr;
  }
};

class TQtDialog : public QDialog {
 public:
  // frame: the window's frame on screen (already placed).
  TQtDialog(std::shared_ptr<TLooperLink> link, const QString& title, BRect frame, const char* name);

  MessageSink sink() const;
  std::shared_ptr<TLooperLink> link() const { return fLink; }
  QWidget* fBackground;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Escape does not close the platform's windows.
  void reject() override {}

 private:
  std::shared_ptr<TLooperLink> fLink;
  QPoint fPlaced;
};

// Show of a setup dialog: links the driver window (messages and moves) and
// returns its frame placed on this screen.
BRect attachAndPlace(TLooperLink& link, TSetupDialogWindow& window);

// A tab view at the dialog's frame whose tabs are as wide as their labels.
QTabWidget* makeTabView(QWidget* parent, QRect frame, const char* name);
// Adds a pane as a tab, in the panel colour.
void addPane(QTabWidget* tabs, QWidget* pane, const QString& label);
// The frame of a pane inside the tab view: its page area.
QRect paneFrame(QTabWidget* tabs);

QPushButton* makePushButton(QWidget* parent, QRect frame, const char* name, const QString& label, uint32 what,
                            const MessageSink& sink);

}  // namespace fjqt
