// SPDX-License-Identifier: GPL-2.0-or-later
// The page setup window ("FerlJet Page Setup") in Qt: the Setup tab with
// orientation, paper size, the optional safe-margins check box and the live
// thumbnail, the Service and About tabs, OK and Cancel.
#pragma once

#include <QImage>
#include <QWidget>

#include "ui/page_setup_window.h"
#include "ui/qt/dialog_base.h"
#include "ui/ui_presenters.h"

class QCheckBox;
class QRadioButton;

namespace fjqt {

class TServicePane;

class TPageSetupThumbView : public QWidget {
 public:
  TPageSetupThumbView(QWidget* parent, QRect frame, const TPageSetupThumbnail& thumb);
  void setThumbnail(const TPageSetupThumbnail& thumb);
  const TPageSetupThumbnail& thumbnail() const { return fThumb; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage fIcon;
  TPageSetupThumbnail fThumb;
};

class TQtPageSetupWindow : public TQtDialog {
 public:
  TQtPageSetupWindow(std::shared_ptr<TLooperLink> link, const QString& title, BRect frame,
                     const TPageSetupSettings& settings, bool safeMargins, const TPageSetupThumbnail& thumb);
  void setButtonsEnabled(bool enabled);

  QPushButton* fOKButton;
  QPushButton* fCancelButton;
  TServicePane* fServiceObject;
  TPageSetupThumbView* fThumbView;
};

class TQtPageSetupPresenter : public TPageSetupPresenter {
 public:
  TQtPageSetupPresenter();
  ~TQtPageSetupPresenter() override;
  void Show(TPageSetupWindow& window) override;
  void InvalidateThumbnail() override;
  void SetButtonsEnabled(bool enabled) override;
  void Beep() override;
  void GraphicFeedback(uint32 what) override;
  void Quit() override;

 private:
  TPageSetupWindow* fWindow = nullptr;
  std::shared_ptr<TLooperLink> fLink;
  QPointer<TQtPageSetupWindow> fWidget;
};

}  // namespace fjqt
