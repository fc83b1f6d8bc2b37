// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of the messages this system prints besides its windows and
// alerts: the lines of jobs and service jobs on the command line, the
// transports' notes and reasons, the job's reasons. They are kept as the UI
// strings are: text n is 'CSTR' resource n in English and n + 1000 in German
// (resources/strings/messages-en.txt, messages-de.txt), with ids from 2000
// on, clear of the window table of ui_str.h. A transport add-on reads them
// from the driver file the connection names in its request, in the language
// it names there (transport_common).
#pragma once

#include <initializer_list>
#include <string>

#include "runtime/ui_str.h"

// One name for each message; a new one goes at the end, before eMsgEnd.
enum EMsgText : int32 {
  eMsgPortInUse = 2000,                  // "the port is in use by another job"
  eMsgConnectionInUse = 2001,            // "the connection is in use by another job"
  eMsgPreviewInUse = 2002,               // "another job is writing its preview"
  eMsgFileInUse = 2003,                  // "another job is writing its file"
  eMsgDeviceNotAbsolute = 2004,          // "the device "%1" is not an absolute path"
  eMsgCannotOpen = 2005,                 // "cannot open %1: %2"
  eMsgNotCharDevice = 2006,              // "%1 is not a character device"
  eMsgNotNetworkAddress = 2007,          // ""%1" is not host, host:port or [address]:port"
  eMsgCannotResolve = 2008,              // "cannot resolve %1: %2"
  eMsgCannotConnect = 2009,              // "cannot connect to %1: %2"
  eMsgPreviewAddress = 2010,             // "the printer's address must be an existing folder (absolut..."
  eMsgCannotCreate = 2011,               // "cannot create %1: %2"
  eMsgNoFreeJobNumber = 2012,            // "no free job number in %1"
  eMsgFileAddress = 2013,                // "the printer's address must be an absolute file or folder ..."
  eMsgCannotCreateIn = 2014,             // "cannot create a file in %1: %2"
  eMsgSymbolicLink = 2015,               // "%1 is a symbolic link; it is not followed"
  eMsgFileExists = 2016,                 // "%1 exists; it is not overwritten"
  eMsgKeptIncomplete = 2017,             // "the job did not finish; what was written is in %1"
  eMsgPartialRemoved = 2018,             // "the job did not finish; its partial file %1 was removed"
  eMsgModelUnknown = 2019,               // "the printer's model is unknown; the pages show the dots a..."
  eMsgQualityUnknown = 2020,             // "the job's print quality is not in its PCL; the pages show..."
  eMsgTooLargeToRender = 2021,           // "the job is too large to render; its PCL is in %1"
  eMsgCannotWrite = 2022,                // "cannot write %1: %2"
  eMsgNotDecoded = 2023,                 // "the PCL could not be decoded completely: %1"
  eMsgPagesNotWritten = 2024,            // "some pages could not be written to %1"
  eMsgOnePageWritten = 2025,             // "%1 page written as %2-page-N.png (PCL in %2.pcl)"
  eMsgPagesWritten = 2026,               // "%1 pages written as %2-page-N.png (PCL in %2.pcl)"
  eMsgNotSerialPort = 2027,              // "the device is not a serial port"
  eMsgUnsupportedDataRate = 2028,        // "unsupported data rate "%1""
  eMsgUnsupportedDataBits = 2029,        // "unsupported data bits "%1""
  eMsgUnsupportedStopBits = 2030,        // "unsupported stop bits "%1""
  eMsgUnsupportedParity = 2031,          // "unsupported parity "%1""
  eMsgUnsupportedFlowControl = 2032,     // "unsupported flow control "%1""
  eMsgPortRefusedSettings = 2033,        // "the port refused its settings"
  eMsgNameNotKnown = 2034,               // "Name or service not known"
  eMsgNameServerFailed = 2035,           // "Temporary failure in name resolution"
  eMsgErrNoEntry = 2036,                 // "no such file or directory"
  eMsgErrAccess = 2037,                  // "permission denied"
  eMsgErrExists = 2038,                  // "file exists"
  eMsgErrNoSpace = 2039,                 // "no space left on device"
  eMsgErrConnectionRefused = 2040,       // "connection refused"
  eMsgErrTimedOut = 2041,                // "connection timed out"
  eMsgErrHostUnreachable = 2042,         // "no route to host"
  eMsgErrNetworkUnreachable = 2043,      // "network is unreachable"
  eMsgErrConnectionReset = 2044,         // "connection reset by peer"
  eMsgErrBrokenPipe = 2045,              // "broken pipe"
  eMsgErrIO = 2046,                      // "input/output error"
  eMsgErrBusy = 2047,                    // "device or resource busy"
  eMsgErrNoDeviceOrAddress = 2048,       // "no such device or address"
  eMsgErrNoDevice = 2049,                // "no such device"
  eMsgErrReadOnly = 2050,                // "read-only file system"
  eMsgErrIsFolder = 2051,                // "is a directory"
  eMsgErrNotFolder = 2052,               // "not a directory"
  eMsgErrNotPermitted = 2053,            // "operation not permitted"
  eMsgErrTryAgain = 2054,                // "resource temporarily unavailable"
  eMsgWriteFailed = 2055,                // "Writing to the printer failed: %1. The print job was stop..."
  eMsgJobRefused = 2056,                 // "This print job cannot be printed: %1 Nothing was sent to ..."
  eMsgDamagedPage = 2057,                // "The print job was stopped: a page of the spool file is da..."
  eMsgNoAddOnNamed = 2058,               // "no transport add-on named "%1" is installed"
  eMsgNotPlainName = 2059,               // "the transport name is not a plain file name"
  eMsgPageSpooled = 2060,                // "%1 page spooled"
  eMsgPagesSpooled = 2061,               // "%1 pages spooled"
  eMsgSavedRangeOnce = 2062,             // "pages %1 as chosen in print-setup, for this job only"
  eMsgCannotClearRange = 2063,           // "cannot clear the page range saved by print-setup"
  eMsgCompleted = 2064,                  // "Completed"
  eMsgCancelled = 2065,                  // "Cancelled"
  eMsgNoStatus = 2066,                   // "no status"
  eMsgJobDidNotPrint = 2067,             // "the job did not print"
  eMsgJobDidNotPrintBecause = 2068,      // "the job did not print: %1"
  eMsgCancelledNothingPrinted = 2069,    // "cancelled; nothing was printed"
  eMsgServiceDone = 2070,                // "done: %1"
  eMsgServiceTestPage = 2071,            // "test-page"
  eMsgServiceClean = 2072,               // "clean"
  eMsgServiceAlignAuto = 2073,           // "align-auto"
  eMsgServiceAlignPattern = 2074,        // "align-pattern"
  eMsgPrinterNotReached = 2075,          // "the printer could not be reached"
  eMsgCancellingPressAgain = 2076,       // "cancelling; press Ctrl-C again to stop at once"
  eMsgCancelledEndingPage = 2077,        // "cancelled; ending the page and the job"
  eMsgNoTerminalForFlip = 2078,          // "no terminal to confirm the page flip; the job is cancelled"
  eMsgFlipPressEnter = 2079,             // "Press Enter to print the even pages."
  eMsgFlipEnterKey = 2080,               // "[Enter] "
  eMsgNotAFolder = 2081,                 // "%1 is not a folder"
  eMsgFolderOfAnotherUser = 2082,        // "the folder %1 belongs to another user"
  eMsgFolderWritableByOthers = 2083,     // "the folder %1 is writable by others"
  eMsgAddOnNotAFile = 2084,              // "the add-on %1 is not a file; it is not loaded"
  eMsgAddOnOfAnotherUser = 2085,         // "the add-on %1 belongs to another user; it is not loaded"
  eMsgAddOnWritableByOthers = 2086,      // "the add-on %1 is writable by others; it is not loaded"
  eMsgAddOnNotLoadedBecause = 2087,      // "the add-on %1 is not loaded: %2"
  eMsgAddOnUnresolved = 2088,            // "the add-on %1 cannot be resolved; it is not loaded"
  eMsgNotLoadable = 2089,                // "%1 is not a loadable add-on"
  eMsgPagesShrunk = 2090,                // "pages larger than the paper are shrunk to fit its print..."
  eMsgAlignsItself = 2091,               // "the %1 aligns its print cartridges automatically (use: ...)"
  eMsgAlignedByHand = 2092,              // "the %1 does not align itself; align it with the wizard, ..."
  eMsgWizardNeedsDisplay = 2093,         // "the alignment wizard needs a display (without one: ...)"
  eMsgNoAlignWizard = 2094,              // "the model %1 has no alignment wizard"
  eMsgDialogNeedsDisplay = 2095,         // "the print dialog needs a display; leave out --dialog to print ..."
  eMsgManualDuplexNeedsTerminal = 2096,  // "two-sided printing by hand needs a terminal: ..."
  eMsgJobStoppedBecause = 2097,          // "The print job was stopped before its end: %1"
  eMsgEnd = 2098,
};

// The request fields through which a connection tells its transport add-on
// the language of the job (int32, a TUIStr::UILanguage) and the file whose
// resources hold the texts (string).
constexpr const char* kTransportLanguageField = "ui_language";
constexpr const char* kTransportTextsFileField = "texts_file";

// The text of `id` in `language`, read from the resources of `resourceFile`,
// with %1 to %9 replaced by `args` in order (a value is never read again for
// placeholders). A text that cannot be read (no such file, a file without
// it) reads as the English one, else as its id followed by the values.
std::string MessageText(const char* resourceFile, TUIStr::UILanguage language, EMsgText id,
                        std::initializer_list<std::string> args = {});

// The same text from the driver's own resources.
std::string MessageText(TUIStr::UILanguage language, EMsgText id, std::initializer_list<std::string> args = {});

// The message of a POSIX error (errno) in `language`; strerror's English
// text, in lower case, for an error without a message of its own.
std::string ErrorText(const char* resourceFile, TUIStr::UILanguage language, int err);
std::string ErrorText(TUIStr::UILanguage language, int err);
// A status (support_defs: a POSIX error or one of the platform's) likewise.
std::string StatusText(TUIStr::UILanguage language, status_t status);

// The language a printer's settings folder names ("UI Language"); English
// when it names none.
TUIStr::UILanguage PrinterLanguage(const char* printerFolder);
