// SPDX-License-Identifier: GPL-2.0-or-later
// libferljet-server.so: the printer application as a module that `ferljet
// server` loads, so that no other command maps PAPPL and the libraries it
// brings (TLS, Kerberos, Avahi, PAM, USB, ...).
#include "server/server_module.h"

#include "server/server.h"

extern "C" __attribute__((visibility("default"))) int ferljet_run_server(
    const ferljet::server::TServerOptions* options) {
  return ferljet::server::RunServer(*options);
}
