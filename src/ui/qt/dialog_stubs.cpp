#include "ui/qt/ui_library.h"

namespace fjqt {
TAddPrinterPresenter* makeAddPrinterPresenter() { return nullptr; }
TInfoPresenter* makeInfoPresenter() { return nullptr; }
bool openAlignmentWizard(BLooper*) { return false; }
}  // namespace fjqt
