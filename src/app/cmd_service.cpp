// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet service PRINTER test-page|clean|align-auto|align-pattern: runs one
// printer service job as the Service pane would, without a window; the
// job's alerts go to the console. align opens the manual alignment wizard.
#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "app/app_support.h"
#include "app/cmd_setup.h"
#include "imaging/model_rules.h"
#include "pcl/service_jobs.h"
#include "platform/storage.h"
#include "runtime/message_text.h"
#include "ui/ui_loader.h"

namespace {

// Runs one maintenance job for a named printer. The printer's folder is opened as a node, and the
// action then goes one of two ways: align leads to the wizard after checks of the model and the
// display, the others are looked up in this table and run without a window. The same node supplies
// the model for those checks and the language of the closing lines.
const std::map<std::string, EServiceJob> kActions = {
    {"test-page", eServiceTestPage},
    {"clean", eServiceClean},
    {"align-auto", eServiceAutoAlign},
    {"align-pattern", eServicePatternPage},
};

// At most 256 bytes are read into a zeroed buffer of 257, so the text stays terminated even when
// the attribute is longer or has no zero byte. A missing or empty attribute gives an empty model.
std::string printerModel(BNode& printer) {
  char model[257] = {};
  if (printer.ReadAttr("Comments", B_ASCII_TYPE, 0, model, sizeof model - 1) <= 0) return "";
  return model;
}

// The manual alignment wizard, for the models that have one.
void runAlign(const std::string& printerName, const std::string& model, TUIStr::UILanguage language) {
  if (!alignWindowKind(model.c_str()))
    ferljet::fail(MessageText(language, eMsgNoAlignWizard, {ferljet::quoted(model)}));
  if (!displayAvailable())
    ferljet::fail(MessageText(language, eMsgWizardNeedsDisplay, {ferljet::escaped(printerName)}));
  runAlignmentWizard(printerName);
}

// The automatic alignment and the pattern page are one printer operation
// whose page differs by model: a printer that aligns itself gets the request
// to do so, any other the pattern page. Each action is taken only where it
// does what its name says, so that no pattern page is announced as an
// alignment and no alignment runs as a pattern page.
void checkAlignmentKind(const std::string& printerName, const std::string& action, const std::string& model,
                        TUIStr::UILanguage language) {
  if (model.empty()) return;  // the service job says that the printer has no model
  const bool automatic = alignsAutomatically(model.c_str());
  const std::initializer_list<std::string> names = {ferljet::escaped(model), ferljet::escaped(printerName)};
  if (automatic && (action == "align" || action == "align-pattern"))
    ferljet::fail(MessageText(language, eMsgAlignsItself, names));
  if (!automatic && action == "align-auto") ferljet::fail(MessageText(language, eMsgAlignedByHand, names));
}

// The name of a service job in the printer's language.
EMsgText serviceName(const std::string& action) {
  if (action == "clean") return eMsgServiceClean;
  if (action == "align-auto") return eMsgServiceAlignAuto;
  if (action == "align-pattern") return eMsgServiceAlignPattern;
  return eMsgServiceTestPage;
}

void runService(const std::string& printerName, const std::string& action) {
  const std::string folder = ferljet::existingPrinterFolder(printerName);
  BNode printer(folder.c_str());
  // The command's own lines in the printer's language, as its alerts are.
  const TUIStr::UILanguage language = PrinterLanguage(folder.c_str());
  const std::string model = printerModel(printer);
  checkAlignmentKind(printerName, action, model, language);
  if (action == "align") return runAlign(printerName, model, language);
  auto it = kActions.find(action);
  if (it == kActions.end()) ferljet::usageError("unknown service " + ferljet::quoted(action));
  std::string why;
  if (runServiceJobWithoutWindow(folder.c_str(), it->second, &why) != B_OK) ferljet::fail(why);
  std::cerr << "ferljet: " << MessageText(language, eMsgServiceDone, {MessageText(language, serviceName(action))})
            << "\n";
}

}  // namespace

void register_service_commands(CLI::App& app) {
  auto printer = std::make_shared<std::string>();
  auto action = std::make_shared<std::string>();
  CLI::App* service = app.add_subcommand(
      "service", "Printer maintenance: test-page, clean (the print cartridges), align-auto "
                 "(for printers that align themselves), align-pattern (the pattern page of the manual "
                 "alignment) or align (the manual alignment wizard, needs a display); exit status 1 when "
                 "the printer could not be reached");
  service->add_option("PRINTER", *printer, "The printer's name")->required();
  // A new action has to be added here and to kActions, as the parser refuses names missing from
  // this list before runService sees them.
  service->add_option("ACTION", *action, "test-page, clean, align-auto, align-pattern or align")
      ->required()
      ->check(CLI::IsMember({"test-page", "clean", "align-auto", "align-pattern", "align"}));
  service->callback([printer, action] { runService(*printer, *action); });
}
