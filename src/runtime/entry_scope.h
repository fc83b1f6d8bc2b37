// SPDX-License-Identifier: GPL-2.0-or-later
// TEntryScope owns the globals of one entry-point call: the printer's
// settings node (gPrinterAttrDir), the memory manager (gMemMgr), the job
// settings (gJobSettings) and the string table (gUI). It creates them in that
// fixed order, one make call each, and destroys what it made in the reverse
// order on every way out of the scope, setting each global to null.
//
//   TEntryScope call(printerNode);        // gPrinterAttrDir, not owned
//   call.makeMemMgr();                    // gMemMgr = new MemMgr(8)
//   call.makeJobSettings(&settings);      // or makeJobSettings(): the dialogs' form
//   call.makeUI();                        // the job's language, English without settings
//   ... the call's work; return or throw at any point ...
//
// A scope may make any subset, but only in that order, and each global it
// makes must be null before (one call at a time holds them). A scope made
// without a node leaves gPrinterAttrDir as it finds it, so a caller that has
// set it (take_job) can run an inner scope. The job's own objects (connection,
// page index, encapsulator, ...) are the job driver's, not the scope's.
#pragma once

#include "runtime/ui_str.h"

class BMessage;
class BNode;

class TEntryScope {
 public:
  enum ENodeOwnership { eBorrowedNode, eOwnedNode };

  // Leaves gPrinterAttrDir alone.
  TEntryScope();
  // gPrinterAttrDir = printerNode until the scope ends, then null; an owned
  // node is deleted then. printerNode may be null.
  explicit TEntryScope(BNode* printerNode, ENodeOwnership ownership = eBorrowedNode);
  ~TEntryScope();
  TEntryScope(const TEntryScope&) = delete;
  TEntryScope& operator=(const TEntryScope&) = delete;

  // gMemMgr = new MemMgr(8); its destruction reports the blocks still live.
  void makeMemMgr();
  // gJobSettings from a job's settings message (not owned, read at once)
  // and the printer node's attributes.
  void makeJobSettings(BMessage* settings);
  // gJobSettings from the printer node's attributes only (the dialogs' form).
  void makeJobSettings();
  // gUI in gJobSettings' UI language (English when there are no job
  // settings or the language is not German), or in the language given.
  void makeUI();
  void makeUI(TUIStr::UILanguage language);

 private:
  enum EStep { eNone, eNode, eMemMgr, eJobSettings, eUI };
  void step(EStep next);

  EStep fLast = eNone;
  bool fSetsNode = false;
  bool fOwnsNode = false;
  bool fMadeMemMgr = false;
  bool fMadeJobSettings = false;
  bool fMadeUI = false;
};
