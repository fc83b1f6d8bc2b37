// SPDX-License-Identifier: GPL-2.0-or-later
// The add printer window ("FerlJet Driver Setup") in Qt: the model list
// grouped by series (headings open and close only through the window's
// logic), the default paper size, the language menu, OK and Cancel.
#pragma once

#include <QTreeWidget>

#include "ui/add_printer_window.h"
#include "ui/qt/dialog_base.h"
#include "ui/ui_presenters.h"

class QComboBox;

namespace fjqt {

// What the window shows, copied from the driver's window.
struct TAddPrinterContent {
  QString fTitle;
  BRect fFrame;
  struct Series {
    QString fHeading;
    QStringList fModels;
  };
  QList<Series> fSeries;
};

class TQtAddPrinterWindow : public TQtDialog {
 public:
  TQtAddPrinterWindow(std::shared_ptr<TLooperLink> link, const TAddPrinterContent& content);
  // The visible row of an item, as the window's logic counts them.
  int visibleIndex(QTreeWidgetItem* item) const;
  void setExpanded(int32 series, bool expanded);
  void deselectAll();

  QTreeWidget* fModelList;
  QPushButton* fOKButtonView;
  QComboBox* fLanguageMenu;
};

class TQtAddPrinterPresenter : public TAddPrinterPresenter {
 public:
  TQtAddPrinterPresenter();
  ~TQtAddPrinterPresenter() override;
  void Show(TAddPrinter2& window) override;
  void SetOKEnabled(bool enabled) override;
  void SetExpanded(int32 series, bool expanded) override;
  void DeselectAll() override;
  void Hide() override;
  void Quit() override;

 private:
  std::shared_ptr<TLooperLink> fLink;
  QPointer<TQtAddPrinterWindow> fWidget;
};

}  // namespace fjqt
