// SPDX-License-Identifier: GPL-2.0-or-later
// The printer application: `ferljet server` serves every printer of the
// settings folder as an IPP Everywhere printer (PAPPL) and hands each job to
// the driver's take_job, so a job prints exactly what `ferljet print` prints.
#pragma once

#include <string>

namespace ferljet::server {

struct TServerOptions {
  int port = 8631;
  // "localhost" (the default) or the address/host name given with
  // --listen ("*" for every address). A --listen of any address, even
  // 127.0.0.1, is an explicit choice to expose the server: the web settings
  // pages then ask for a system login (PAM) and TLS is offered.
  std::string listen = "localhost";
  bool exposed = false;
  // "-" for stderr, else a file.
  std::string logFile = "-";
  std::string logLevel = "info";
  // The PAM service that checks logins when listening beyond localhost.
  std::string authService = "login";
};

// Runs until SIGINT/SIGTERM (the running job is cancelled and still ends
// its page and the job) or a Shutdown-System request. Returns the exit
// status; a failure to start is reported on stderr.
int RunServer(const TServerOptions& options);

}  // namespace ferljet::server
