// SPDX-License-Identifier: GPL-2.0-or-later
// The print dialog ("FerlJet Print Dialog") in Qt: quality menu and picture,
// reverse order with its page order picture, two-sided, copies and page
// range fields with the number key filter, the optional Two Sided tab, and
// the Service and About tabs.
#pragma once

#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include "ui/print_dialog_window.h"
#include "ui/qt/dialog_base.h"
#include "ui/ui_presenters.h"

class QComboBox;
class QRadioButton;

namespace fjqt {

class TServicePane;

// A picture view that shows one 'cat2' picture at its origin.
class TPictureView : public QWidget {
 public:
  TPictureView(QWidget* parent, QRect frame, const char* name, int32 pictureId);
  void setPicture(int32 pictureId);
  int32 picture() const { return fPictureId; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int32 fPictureId;
  QImage fImage;
};

// A labelled text field: the label left of the divider, the field after it.
class TTextControl : public QWidget {
 public:
  TTextControl(QWidget* parent, QRect frame, const char* name, const QString& label, int divider, ENumberField field,
               uint32 what, const MessageSink& sink);
  QLineEdit* fField;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ENumberField fKind;
};

class TQtPrintDialogWindow : public TQtDialog {
 public:
  TQtPrintDialogWindow(std::shared_ptr<TLooperLink> link, const QString& title, BRect frame,
                       const TPrintDialogSettings& settings, int32 qualityLabel, int32 qualityPicture,
                       int32 orderPicture, bool twoSided);
  void setButtonsEnabled(bool enabled);

  QPushButton* fPrintButton;
  QPushButton* fCancelButton;
  TServicePane* fServiceObject;
  TPictureView* fPQThumbView;
  TPictureView* fPageOrderView;
  QComboBox* fQualityMenu;
  QRadioButton* fPgRangeRB;
  TTextControl* fCopiesTC;
  TTextControl* fFromTC;
  TTextControl* fToTC;
};

class TQtPrintDialogPresenter : public TPrintDialogPresenter {
 public:
  TQtPrintDialogPresenter();
  ~TQtPrintDialogPresenter() override;
  void Show(TPrintDialogWindow& window) override;
  void SetButtonsEnabled(bool enabled) override;
  void InvalidateQualityPicture() override;
  void InvalidatePageOrderPicture() override;
  void SetPageRangeFromOn() override;
  void SetCopiesText(const char* text) override;
  void Beep() override;
  void GraphicFeedback(uint32 what) override;
  void Quit() override;

 private:
  TPrintDialogWindow* fWindow = nullptr;
  std::shared_ptr<TLooperLink> fLink;
  QPointer<TQtPrintDialogWindow> fWidget;
};

}  // namespace fjqt
