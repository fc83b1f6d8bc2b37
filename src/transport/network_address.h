// SPDX-License-Identifier: GPL-2.0-or-later
// The address of a Network Port printer: host, host:port or
// [v6-address]:port, port 9100 when none is given. The transport and the
// print server (which checks that a printer answers before it gives a job
// the driver) split it the same way.
#pragma once

#include <string>

// How long a connection to the printer may take to open before the printer
// counts as not answering (switched off, or not on the network).
constexpr int kNetworkConnectWaitMs = 10000;

// Splits `address` into host and port; false when it is not of one of the
// accepted forms.
bool splitNetworkAddress(const std::string& address, std::string* host, std::string* port);
