// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet take-job: prints a spool file on a printer by calling the driver's
// take_job entry point, as the print server does, and reports the reply and
// the spool file's status attribute.
#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/app_support.h"
#include "job/print_drv.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/message_text.h"
#include "ui/ui_loader.h"

namespace {

// Unpacks the code from its high byte down, with shifts of 24, 16, 8 and 0, so 0x6F6B6F6B reads
// "okok".
std::string fourChars(uint32 code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char(code >> (24 - 8 * i));
  return s;
}

// Carries the arguments and the result through the single void pointer a thread function gets. The
// pointers are borrowed from takeJob's locals, which must outlive the call; the reply passes to
// takeJob, which frees it.
struct TakeJobCall {
  const ferljet::DriverEntryPoints* driver;
  BFile* spool;
  BNode* printer;
  bool windows;
  BMessage* reply = nullptr;
};

// The print server's thread: with windows, a worker beside the toolkit's
// event loop on the main thread.
int32 callTakeJob(void* data) {
  TakeJobCall* call = static_cast<TakeJobCall*>(data);
  if (call->windows) installJobWindowPresenters();
  call->reply = call->driver->take_job(call->spool, call->printer, nullptr);
  return 0;
}

void takeJob(const std::string& printerName, const std::string& spoolPath, bool windows) {
  const std::string folder = ferljet::existingPrinterFolder(printerName);
  BNode printer(folder.c_str());
  BFile spool(spoolPath.c_str(), B_READ_WRITE);
  if (spool.InitCheck() != B_OK) ferljet::fail("cannot open the spool file " + ferljet::quoted(spoolPath));

  const ferljet::DriverEntryPoints& driver = ferljet::loadDriver();
  TakeJobCall call{&driver, &spool, &printer, windows && displayAvailable()};
  if (call.windows) runWithWindows(callTakeJob, &call);
  else callTakeJob(&call);
  std::unique_ptr<BMessage> reply(call.reply);
  if (!reply) ferljet::fail("the driver gave no reply");

  char status[64] = {};
  ssize_t got = spool.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, status, sizeof(status) - 1);
  std::cout << "reply " << fourChars(reply->what) << "\n";
  std::cout << "status " << (got > 0 ? ferljet::escaped(std::string(status, strnlen(status, size_t(got)))) : "(none)")
            << "\n";
  if (reply->what != FourCC("okok")) {
    const char* reason = nullptr;
    if (reply->FindString(kJobErrorField, &reason) != B_OK || reason == nullptr) reason = "";
    // In the printer's language, as the driver's alert before it.
    const TUIStr::UILanguage language = PrinterLanguage(folder.c_str());
    ferljet::fail(reason[0] != '\0' ? MessageText(language, eMsgJobDidNotPrintBecause, {ferljet::escaped(reason)})
                                    : MessageText(language, eMsgJobDidNotPrint));
  }
  if (got > 0 && std::string(status) == "Cancelled") throw CLI::RuntimeError(ferljet::kExitCancelled);
}

}  // namespace

void register_job_commands(CLI::App& app) {
  auto printer = std::make_shared<std::string>();
  auto spool = std::make_shared<std::string>();
  auto console = std::make_shared<bool>(false);
  // The driver's own words stay in this command's help (the list of
  // commands shows the first line only).
  CLI::App* take = app.add_subcommand("take-job", "Print a spool file as the print server does (a tool for "
                                                  "trying the driver; ferljet print is for documents)");
  take->footer("It calls the driver's take_job entry point and prints the reply's what code (okok when the "
               "job was taken) and the spool file's \"_spool/Status\" attribute (Completed or Cancelled). "
               "Exit status 1 when the job did not print (the reply is not okok), 130 when it was "
               "cancelled.");
  take->add_option("PRINTER", *printer, "The printer's name")->required();
  take->add_option("SPOOLFILE", *spool, "The spool file")->required();
  take->add_flag("--console", *console,
                 "Show the status monitor and prompts on the terminal even when a display is present");
  take->callback([printer, spool, console] { takeJob(*printer, *spool, !*console); });
}
