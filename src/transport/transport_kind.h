// SPDX-License-Identifier: GPL-2.0-or-later
// What kind of connection a transport name stands for: the one question the
// job, the service jobs and the command line ask of a printer's "transport"
// attribute, instead of testing the name's spelling themselves.
#pragma once

enum class ETransportKind {
  eParallelPort,  // "Parallel Port"
  eUSBPort,       // "USB Port"
  eSerialPort,    // "Serial Port"
  eNetworkPort,   // "Network Port"
  ePrintToFile,   // "Print To File"
  ePreview,       // "Preview"
  eOther,         // any other add-on (a test recorder), or no name
};

// The kind of the transport add-on called `name` (exactly as the add-on is
// named: letter case counts); eOther for null and for every other name.
ETransportKind transportKind(const char* name);

// A character device written as it is (parallel, USB, serial).
inline bool isDevicePort(ETransportKind kind) {
  return kind == ETransportKind::eParallelPort || kind == ETransportKind::eUSBPort ||
         kind == ETransportKind::eSerialPort;
}
