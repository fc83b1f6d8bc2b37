// SPDX-License-Identifier: GPL-2.0-or-later
// The panes shared by the setup dialogs and the information window: the
// Service pane (test page, align, clean), the About pane with its icon and
// its two link buttons.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>

#include "platform/support_defs.h"
#include "runtime/ui_str.h"

class BMessage;

namespace fjqt {

// Where a window's controls deliver their messages (on the Qt thread).
using MessageSink = std::function<void(BMessage* message)>;

// Sends a plain message with only a what code.
void sendCode(const MessageSink& sink, uint32 what);

class TServicePane : public QWidget {
 public:
  TServicePane(QWidget* parent, QRect frame, const QString& name, const MessageSink& sink);
  void setButtonsEnabled(bool enabled);

  QPushButton* fTestButton;
  QPushButton* fAlignButton;
  QPushButton* fCleanButton;
};

class TIconView : public QWidget {
 public:
  TIconView(QWidget* parent, QRect frame, const char* name);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage fIcon;
};

// A link drawn as underlined blue text; darker while the pointer is over
// it, and a yellow-to-blue fade as the acknowledgement of a click.
class TURLButton : public QPushButton {
 public:
  TURLButton(QWidget* parent, QRect frame, const char* name, EUIStr textId, uint32 what, const MessageSink& sink);
  // Blocks the Qt thread for about a quarter of a second.
  void graphicFeedback();

  int32 fBlueLevel = 255;
  int fFeedbackCount = 0;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QString fText;
  QColor fPaintColor;
  bool fFading = false;
};

class TAboutPane : public QWidget {
 public:
  TAboutPane(QWidget* parent, QRect frame, const QString& name, const MessageSink& sink);

  TURLButton* fLocalDocsButton;
  TURLButton* fWebButton;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// After code 7 or 8: the pressed link's fade ("TURLPicButtonName" for 7,
// "TURLLocalDoxPicButton" for 8). Blocks the Qt thread.
void playLinkFeedback(QWidget* window, uint32 what);

}  // namespace fjqt
