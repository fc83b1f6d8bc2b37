#include "runtime/globals.h"

BNode* gPrinterAttrDir = nullptr;
TJobSettings* gJobSettings = nullptr;
std::atomic<bool> gUserCancel{false};
