// ferljet service PRINTER test-page|clean|align-auto|align-pattern: runs one
// printer service job as the Service pane would, without a window; the
// job's alerts go to the console.
#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <string>

#include "app/app_support.h"
#include "pcl/service_jobs.h"
#include "platform/storage.h"

namespace {

const std::map<std::string, EServiceJob> kActions = {
    {"test-page", eServiceTestPage},
    {"clean", eServiceClean},
    {"align-auto", eServiceAutoAlign},
    {"align-pattern", eServicePatternPage},
};

void runService(const std::string& printerName, const std::string& action) {
  auto it = kActions.find(action);
  if (it == kActions.end()) ferljet::fail("unknown service '" + action + "'");
  const std::string folder = ferljet::printerFolder(printerName);
  BNode printer(folder.c_str());
  if (printer.InitCheck() != B_OK || !printer.IsDirectory())
    ferljet::fail("there is no printer named '" + printerName + "' (" + folder + ")");
  std::string why;
  if (runServiceJobWithoutWindow(folder.c_str(), it->second, &why) != B_OK) ferljet::fail(why, 2);
}

}  // namespace

void register_service_commands(CLI::App& app) {
  auto printer = std::make_shared<std::string>();
  auto action = std::make_shared<std::string>();
  CLI::App* service = app.add_subcommand(
      "service", "Run a printer service job: test-page, clean, align-auto (automatic alignment) or "
                 "align-pattern (the pattern page of the manual alignment); exit status 2 when the "
                 "printer could not be reached");
  service->add_option("PRINTER", *printer, "The printer's name")->required();
  service->add_option("ACTION", *action, "test-page, clean, align-auto or align-pattern")
      ->required()
      ->check(CLI::IsMember({"test-page", "clean", "align-auto", "align-pattern"}));
  service->callback([printer, action] { runService(*printer, *action); });
}
