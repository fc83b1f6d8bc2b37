// SPDX-License-Identifier: GPL-2.0-or-later
// The printer application's module: its file name (beside the driver file)
// and the one entry point `ferljet server` calls.
#pragma once

namespace ferljet::server {
struct TServerOptions;
}

constexpr const char kServerModuleName[] = "libferljet-server.so";
constexpr const char kServerModuleEntry[] = "ferljet_run_server";

extern "C" {
// Runs the printer application (ferljet::server::RunServer) and returns its exit status.
using TRunServer = int (*)(const ferljet::server::TServerOptions* options);
}
