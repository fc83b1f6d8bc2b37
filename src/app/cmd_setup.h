// SPDX-License-Identifier: GPL-2.0-or-later
// Setup dialogs for the other ferljet commands: `ferljet print --dialog`
// shows the print dialog first, `ferljet printer add NAME` without a model
// the add printer window, `ferljet service PRINTER align` the alignment
// wizard.
#pragma once

#include <memory>
#include <string>

class BMessage;

// Runs the driver's page setup (page) or print dialog for the printer with
// `incoming` (may be null) as its settings: windows on this, the main,
// thread when a display is present, the entry point on a worker; without a
// display the settings are answered as they are. Null when cancelled.
std::unique_ptr<BMessage> runSetupDialog(const std::string& printer, bool page, BMessage* incoming);

// Opens the driver's add printer window for a printer whose folder already
// holds "Printer Name" and "transport" (as the printing system leaves it);
// the model, paper size and language chosen there are saved in its
// attributes. False when cancelled, without a display (a clear message
// says to give the model instead) or when the printer has no transport.
bool runAddPrinterWindow(const std::string& printer);

// Opens the manual alignment wizard for the printer and returns when it has
// ended. Fails the command (with a clear message) without a display or for a
// printer that aligns automatically.
void runAlignmentWizard(const std::string& printer);

// The settings `ferljet print` would use for the printer with no options:
// its saved defaults over the dialogs' defaults. The setup dialogs start
// from them, so that saving without a change keeps what print does.
std::unique_ptr<BMessage> currentJobSettings(const std::string& printer);
