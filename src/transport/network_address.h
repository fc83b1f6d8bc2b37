// SPDX-License-Identifier: GPL-2.0-or-later
// The address of a Network Port printer: host, host:port or
// [v6-address]:port, port 9100 when none is given. The transport and the
// print server (which checks that a printer answers before it gives a job
// the driver) split it the same way.
#pragma once

#include <functional>
#include <string>

struct addrinfo;

// How long a connection to the printer may take to open before the printer
// counts as not answering (switched off, or not on the network).
constexpr int kNetworkConnectWaitMs = 10000;

// Splits `address` into host and port; false when it is not of one of the
// accepted forms.
bool splitNetworkAddress(const std::string& address, std::string* host, std::string* port);

// The addresses of `host` at `port` (a number) for a stream connection: 0
// with *list set (free it with freeaddrinfo), or getaddrinfo's error code.
int resolveNetworkAddress(const std::string& host, const std::string& port, addrinfo** list);

// Connects to `ai` within `waitMs`: the connected socket (non-blocking,
// close-on-exec), or -1 with the errno of the failure in *err (ETIMEDOUT
// when it took too long). `stop`, when given, is asked every 50 ms, and the
// attempt is given up (-1, ECANCELED) once it says so.
int connectWithin(const addrinfo* ai, int waitMs, int* err, const std::function<bool()>& stop = {});
