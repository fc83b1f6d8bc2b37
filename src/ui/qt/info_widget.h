// The information window shown when the driver is started as a program:
// the About pane alone, titled "FerlJet Information".
#pragma once

#include <QWidget>

#include "platform/support_defs.h"
#include "ui/qt/panes.h"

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

}  // namespace fjqt
