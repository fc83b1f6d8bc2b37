// SPDX-License-Identifier: GPL-2.0-or-later
// FerlJet's pages in the printer application's web interface: adding and
// deleting printers in the printer folders, and each model's maintenance
// actions (test page, cleaning, alignment).
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace ferljet::server {

void AddWebPages(pappl_system_t* system);
// The printer's own page (maintenance, the page flip prompt, delete).
void AddPrinterPages(pappl_system_t* system, pappl_printer_t* printer);
// The driver's delete callback: a printer deleted in the web interface (or
// over IPP) leaves the printers folder too, as `ferljet printer remove`
// does; at shutdown nothing is removed.
void PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t* data);

// Serves the printer of the folder <settings>/printers/<name>; false with a
// reason when it has no supported model or PAPPL refuses it.
bool ServePrinter(pappl_system_t* system, const std::string& name, std::string* why);

}  // namespace ferljet::server
