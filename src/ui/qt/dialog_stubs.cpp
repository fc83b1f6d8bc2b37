/*
 * Answers without any window: no info presenter, and no wizard started.
 */
#include "ui/qt/ui_library.h"

namespace fjqt {
TInfoPresenter* makeInfoPresenter() { return nullptr; }
bool openAlignmentWizard(BLooper*) { return false; }
}  // namespace fjqt
