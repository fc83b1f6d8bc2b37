// Helpers shared by the ferljet command groups: failing a command with a
// message, finding printers, and loading the driver file as the print
// server does.
#pragma once

#include <string>

class BMessage;
class BFile;
class BNode;

namespace ferljet {

// Prints "ferljet: <message>" on stderr and ends the command with `code`.
[[noreturn]] void fail(const std::string& message, int code = 1);

// The printer's settings folder (<settings>/printers/<name>); fails the
// command for a name that is not a plain file name.
std::string printerFolder(const std::string& printerName);

// The driver file's entry points, loaded with dlopen from beside the
// program (or from $prefix/lib/ferljet), looked up with dlsym.
struct DriverEntryPoints {
  BMessage* (*take_job)(BFile*, BNode*, BMessage*) = nullptr;
  BMessage* (*config_page)(BNode*, BMessage*) = nullptr;
  BMessage* (*config_job)(BNode*, BMessage*) = nullptr;
  char* (*add_printer)(char*) = nullptr;
  BMessage* (*default_settings)(BNode*) = nullptr;
};
// Loads once per process; fails the command when the file or a symbol is
// missing.
const DriverEntryPoints& loadDriver();
std::string driverPath();

}  // namespace ferljet
