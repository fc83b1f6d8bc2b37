// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the ferljet command groups: failing a command with a
// message, showing names from outside safely, finding printers, and loading
// the driver file as the print server does.
#pragma once

#include <string>
#include <vector>

class BMessage;
class BFile;
class BNode;

namespace ferljet {

// Exit status of every ferljet command.
enum EExitStatus : int {
  kExitSuccess = 0,
  kExitFailed = 1,  // a job that did not print, or input that was refused
  kExitUsage = 2,   // the command line itself is wrong
  kExitCancelled = 130,
};

// Prints "ferljet: <message>" on stderr and ends the command with `code`.
// Control characters in the message are shown as escapes, so a name from
// outside cannot move the cursor or forge a line.
[[noreturn]] void fail(const std::string& message, int code = kExitFailed);
// The same with the usage status, for a command line that cannot be used.
[[noreturn]] void usageError(const std::string& message);

// A name or text from outside (file names, printer names, attribute values)
// as it appears in a message: in single quotes, with control characters,
// quotes, backslashes and bytes that are not UTF-8 shown as escapes.
std::string quoted(const std::string& text);
// The same escaping without the quotes.
std::string escaped(const std::string& text);

// Up to `most` candidates close to `word` (letter case ignored), nearest
// first; empty when nothing is close.
std::vector<std::string> closeMatches(const std::string& word, const std::vector<std::string>& candidates,
                                      size_t most = 3);
// " (did you mean 'a' or 'b'?)", or "" without suggestions.
std::string didYouMean(const std::vector<std::string>& suggestions);

// The printer's settings folder (<settings>/printers/<name>); fails the
// command for a name that is not a plain file name.
std::string printerFolder(const std::string& printerName);
// The folder of an existing printer; fails with the known printers' names.
std::string existingPrinterFolder(const std::string& printerName);
// The names of the printers, sorted.
std::vector<std::string> printerNames();

// The default printer as `printer default` saved it ("" when none).
std::string savedDefaultPrinter();
// The printer a job goes to when none is named: $PRINTER, then $LPDEST,
// then the saved default. `source` says which ("" when none is set).
std::string defaultPrinter(std::string* source = nullptr);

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
