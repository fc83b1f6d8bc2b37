// SPDX-License-Identifier: GPL-2.0-or-later
// What the library's table is made of: whether windows can be shown now,
// the window factories of each window file, and the alert presenter.
#pragma once

#include "platform/alert.h"

class BLooper;
class TAddPrinterPresenter;
class TInfoPresenter;
class TPageSetupPresenter;
class TPrintDialogPresenter;

namespace fjqt {

// True while the Qt event loop runs (runEventLoop); the factories answer
// null otherwise. Tests that drive the loop themselves switch it on.
bool windowsAvailable();
void setWindowsAvailable(bool available);

TPageSetupPresenter* makePageSetupPresenter();
TPrintDialogPresenter* makePrintDialogPresenter();
TAddPrinterPresenter* makeAddPrinterPresenter();
TInfoPresenter* makeInfoPresenter();
bool openAlignmentWizard(BLooper* replyLooper);

// Alerts as message boxes on the Qt thread; without a running loop they go
// to the console presenter.
class TQtAlertPresenter : public BAlertPresenter {
 public:
  int32 Present(const BAlertRequest& request) override;
  void PresentAsync(const BAlertRequest& request) override;

 private:
  BConsoleAlertPresenter fFallback;
};

}  // namespace fjqt
