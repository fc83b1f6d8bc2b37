#include "ui/qt/ui_library.h"

namespace fjqt {
TPageSetupPresenter* makePageSetupPresenter() { return nullptr; }
TPrintDialogPresenter* makePrintDialogPresenter() { return nullptr; }
TAddPrinterPresenter* makeAddPrinterPresenter() { return nullptr; }
TInfoPresenter* makeInfoPresenter() { return nullptr; }
bool openAlignmentWizard(BLooper*) { return false; }
}  // namespace fjqt
