// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet server: the printer application in the foreground. It lives in a
// module of its own beside the driver file (libferljet-server.so), loaded
// only here.
#include <dlfcn.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "app/app_support.h"
#include "server/server.h"
#include "server/server_module.h"

namespace {

// Registers the server subcommand and, when it is chosen, loads the server module and runs its
// entry point with the parsed options. Parsing writes straight into a shared options object, which
// the callback then hands to the module. The module's status becomes the exit status of the
// command.
TRunServer loadServer() {
  const std::string driver = ferljet::driverPath();
  // Keeps the driver's folder with its slash: /a/b/driver.so gives /a/b/ plus the module name.
  const std::string path = driver.substr(0, driver.rfind('/') + 1) + kServerModuleName;
  // RTLD_NOW makes unresolved symbols fail here, with a message, and not in the middle of serving.
  void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (image == nullptr) ferljet::fail("cannot load the printer application " + path + ": " + dlerror());
  auto run = reinterpret_cast<TRunServer>(dlsym(image, kServerModuleEntry));
  if (run == nullptr) ferljet::fail(path + " has no entry point " + kServerModuleEntry);
  return run;
}

}  // namespace

void register_server_commands(CLI::App& app) {
  // The options are bound by reference and used after this function has returned; the callback's
  // copy of the pointer keeps them alive.
  auto options = std::make_shared<ferljet::server::TServerOptions>();
  CLI::App* server =
      app.add_subcommand("server", "Serve every printer as an IPP Everywhere printer with a web interface at "
                                   "http://localhost:PORT/ (ipp://localhost:PORT/ipp/print/NAME); Ctrl-C stops it");
  server->add_option("--port", options->port, "The port to listen on (default 8631)")->check(CLI::Range(1, 65535));
  CLI::Option* listen = server->add_option(
      "--listen", options->listen,
      "Listen on this address or host name (* for every address) instead of localhost; the web settings "
      "pages then ask for a system login (PAM), whatever the address");
  server->add_option("--log-file", options->logFile, "Write the log to FILE (default: stderr)")->option_text("FILE");
  server->add_option("--log-level", options->logLevel, "debug, info, warn or error")
      ->check(CLI::IsMember({"debug", "info", "warn", "error"}));
  server->add_option("--auth-service", options->authService,
                     "The PAM service that checks the logins asked for with --listen (default: login)");
  server->callback([options, listen] {
    // Presence counts, not the value: even --listen localhost sets exposed.
    options->exposed = listen->count() > 0;
    const int status = loadServer()(options.get());
    if (status != 0) throw CLI::RuntimeError(status);
  });
}
