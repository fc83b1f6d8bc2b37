// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/entry_scope.h"

#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

// Each make call first checks the order through step(), then that its global is null, and sets its
// flag only once the new object is stored. The destructor goes by these flags alone, so a scope
// that made one global leaves the others untouched.
TEntryScope::TEntryScope() = default;

TEntryScope::TEntryScope(BNode* printerNode, ENodeOwnership ownership)
    : fLast(eNode), fSetsNode(true), fOwnsNode(ownership == eOwnedNode) {
  FJ_ASSERT(gPrinterAttrDir == nullptr);
  gPrinterAttrDir = printerNode;
}

TEntryScope::~TEntryScope() {
  if (fMadeUI) {
    delete gUI;
    gUI = nullptr;
  }
  if (fMadeJobSettings) {
    // The print dialog may have replaced the object: the global's is deleted.
    delete gJobSettings;
    gJobSettings = nullptr;
  }
  if (fMadeMemMgr) {
    delete gMemMgr;  // reports blocks still live
    gMemMgr = nullptr;
  }
  if (fSetsNode) {
    if (fOwnsNode) delete gPrinterAttrDir;
    gPrinterAttrDir = nullptr;
  }
}

void TEntryScope::step(EStep next) {
  // Strictly greater, so a repeated call fails as well as a late one, while gaps pass: eNode to
  // eUI is fine, eUI to eMemMgr is not.
  FJ_ASSERT(next > fLast);
  fLast = next;
}

void TEntryScope::makeMemMgr() {
  step(eMemMgr);
  FJ_ASSERT(gMemMgr == nullptr);
  gMemMgr = new MemMgr(8);
  // Set last: if the constructor throws, the flag stays false and the destructor has nothing to
  // delete.
  fMadeMemMgr = true;
}

void TEntryScope::makeJobSettings(BMessage* settings) {
  FJ_ASSERT(settings != nullptr);
  step(eJobSettings);
  FJ_ASSERT(gJobSettings == nullptr);
  gJobSettings = new TJobSettings(settings);
  fMadeJobSettings = true;
}

void TEntryScope::makeJobSettings() {
  step(eJobSettings);
  FJ_ASSERT(gJobSettings == nullptr);
  gJobSettings = new TJobSettings();
  fMadeJobSettings = true;
}

void TEntryScope::makeUI() {
  const bool german = gJobSettings != nullptr && gJobSettings->getUILanguage() == TUIStr::eGerman;
  makeUI(german ? TUIStr::eGerman : TUIStr::eEnglish);
}

void TEntryScope::makeUI(TUIStr::UILanguage language) {
  step(eUI);
  FJ_ASSERT(gUI == nullptr);
  gUI = new TUIStr(language);
  fMadeUI = true;
}
