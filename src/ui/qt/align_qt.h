// SPDX-License-Identifier: GPL-2.0-or-later
// The cartridge alignment wizard's windows in Qt; their logic is the
// driver's (ui/alignment_windows.h).
#pragma once

#include <QStringList>
#include <QWidget>

#include "ui/alignment_windows.h"
#include "ui/qt/dialog_base.h"

namespace fjqt {

// What a wizard window shows, copied from the driver's window.
struct TAlignContent {
  EAlignWindow fKind = eAlignStart;
  QString fTitle;
  BRect fFrame;
  QString fText;
  QString fCancelLabel;
  QString fActionLabel;
  bool fContinueEnabled = false;
  struct Set {
    BRect fBox;
    QString fLabel;
    QString fSpacedLabels;
    int fButtons;
    int fFirstX;
    uint32 fFirstCode;
  };
  QList<Set> fSets;
};

// The labels of a set's buttons (1 ... 11, A ... K), each under its button.
class TSpacedLabels : public QWidget {
 public:
  TSpacedLabels(QWidget* parent, QRect frame, const QString& labels, int buttons, int firstX);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList fLabels;
  int fButtons;
  int fFirstX;
};

class TQtAlignWindow : public TQtDialog {
 public:
  TQtAlignWindow(std::shared_ptr<TLooperLink> link, const TAlignContent& content);
  // Align (start), Continue (selection windows) or OK (finish).
  QPushButton* fActionButton;
};

class TQtAlignPresenter : public TAlignPresenter {
 public:
  TQtAlignPresenter();
  ~TQtAlignPresenter() override;
  void Show(TAlignWindow& window) override;
  void SetContinueEnabled(bool enabled) override;
  void Hide() override;
  void Quit() override;

 private:
  std::shared_ptr<TLooperLink> fLink;
  QPointer<TQtAlignWindow> fWidget;
};

}  // namespace fjqt
