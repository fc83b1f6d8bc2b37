// Setup dialogs for the other ferljet commands: `ferljet print --dialog`
// shows the print dialog first, `ferljet service PRINTER align` the
// alignment wizard.
#pragma once

#include <memory>
#include <string>

class BMessage;

// Runs the driver's page setup (page) or print dialog for the printer with
// `incoming` (may be null) as its settings: windows on this, the main,
// thread when a display is present, the entry point on a worker; without a
// display the settings are answered as they are. Null when cancelled.
std::unique_ptr<BMessage> runSetupDialog(const std::string& printer, bool page, BMessage* incoming);

// Opens the manual alignment wizard for the printer and returns when it has
// ended. Fails the command (with a clear message) without a display or for a
// printer that aligns automatically.
void runAlignmentWizard(const std::string& printer);
