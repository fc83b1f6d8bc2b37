// FerlJet's pages in the printer application's web interface: adding and
// deleting printers in the printer folders, and each model's maintenance
// actions (test page, cleaning, alignment).
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace ferljet::server {

void AddWebPages(pappl_system_t* system);

// Serves the printer of the folder <settings>/printers/<name>; false with a
// reason when it has no supported model or PAPPL refuses it.
bool ServePrinter(pappl_system_t* system, const std::string& name, std::string* why);

}  // namespace ferljet::server
