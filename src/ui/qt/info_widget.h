// SPDX-License-Identifier: GPL-2.0-or-later
// The information window shown when the driver is started as a program:
// the About pane alone, titled "FerlJet Information".
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/support_defs.h"
#include "ui/info_window.h"
#include "ui/qt/dialog_base.h"
#include "ui/qt/panes.h"
#include "ui/ui_presenters.h"

namespace fjqt {

class TQtInfoWindow : public QWidget {
 public:
  TQtInfoWindow(BRect frame, MessageSink sink);

  TAboutPane* fAboutPane;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  MessageSink fSink;
};

class TQtInfoPresenter : public TInfoPresenter {
 public:
  TQtInfoPresenter();
  ~TQtInfoPresenter() override;
  void Show(HelloWindow& window) override;
  void Beep() override;
  void GraphicFeedback(uint32 what) override;
  void Quit() override;

 private:
  std::shared_ptr<TLooperLink> fLink;
  QPointer<TQtInfoWindow> fWidget;
};

}  // namespace fjqt
