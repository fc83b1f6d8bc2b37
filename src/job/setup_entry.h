// SPDX-License-Identifier: GPL-2.0-or-later
// The setup entry points (config_page, config_job, add_printer,
// default_settings), save_setup, which writes a new printer's attributes,
// and the three settings records that carry the user's choice between an
// entry point and its dialog window.
//
// The dialog windows themselves belong to the user-interface library, which
// links above this one: it installs the window factories below when the
// driver file starts. A factory builds and shows its window for the record;
// the window edits the record and releases the entry point's semaphore
// (page setup, print dialog) or sets fResult (add printer).
#pragma once

#include "platform/support_defs.h"

class BLooper;
class BMessage;
class BNode;

struct TPageSetupSettings {
  bool fPortrait = true;
  bool fLandscape = false;
  bool fUSLetter = true;
  bool fA4 = false;
  bool fTwoSidedSafeMargins = false;
  int32 fResult = 2;  // 1 OK, 2 cancelled

  bool isLandscape() const { return fLandscape; }
  bool isA4() const { return fA4; }
};

struct TPrintDialogSettings {
  int32 fResult = 2;  // 1 Print, 2 cancelled
  int32 fQuality = -1;
  int32 fReverseOrderEnabled = 0;
  bool fDuplexEngaged = false;
  int32 fCopies = 1;
  int32 fFirstPage = 0;  // 0 with fLastPage = the largest int32: all pages
  int32 fLastPage = 2147483647;
  int32 fUseAutoDuplexer = 0;
};

struct TAddPrinterSettings {
  char fPrinterModel[256] = {};
  int32 fDefaultPaperSize = 2;
  int32 fResult = 0;  // 0 open, 1 OK, 2 cancelled
  int32 fLanguage = 0;
};

// Created by page_setup / print_setup with count 0; the window releases it
// once for OK (Print), Cancel or the close box.
extern sem_id gPageSettingsSemaphore;
extern sem_id gPrintDialogSemaphore;

// Window factories: build and show the window for the record and return it
// (the entry point later locks it and calls Quit). Null: no dialog library.
using TPageSetupWindowFactory = BLooper* (*)(TPageSetupSettings* settings);
using TPrintDialogWindowFactory = BLooper* (*)(TPrintDialogSettings* settings);
// The add printer window is built but not shown; the entry point shows it
// with the second function.
using TAddPrinterWindowFactory = BLooper* (*)(TAddPrinterSettings* settings);
using TAddPrinterWindowShow = void (*)(BLooper* window);
extern TPageSetupWindowFactory gPageSetupWindowFactory;
extern TPrintDialogWindowFactory gPrintDialogWindowFactory;
extern TAddPrinterWindowFactory gAddPrinterWindowFactory;
extern TAddPrinterWindowShow gAddPrinterWindowShow;

// Writes the attributes of a printer that add_printer created. False when
// the printer's folder does not open or it has no transport (alert 175).
bool save_setup(const char* printerName, const char* model, long paperSize, long language);

// The saved defaults of a printer: the settings message that `ferljet
// page-setup` / `ferljet print-setup` stored in its folder (file
// kPrinterDefaultsFile, a flattened message). Null when none is stored or
// the stored one is unreadable (a damaged file is reported in *why when
// given).
constexpr const char kPrinterDefaultsFile[] = "defaults.msg";
BMessage* load_printer_defaults(const char* printerName, char* why = nullptr, size_t whySize = 0);
// Stores `settings` as the printer's defaults (written to a temporary file
// and renamed, so a failed write leaves the old defaults). B_OK or an error.
status_t save_printer_defaults(const char* printerName, const BMessage& settings);

extern "C" {
BMessage* config_page(BNode* printerNode, BMessage* settings);
BMessage* config_job(BNode* printerNode, BMessage* settings);
char* add_printer(char* printerName);
BMessage* default_settings(BNode* printerNode);
}
