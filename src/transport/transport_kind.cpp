// SPDX-License-Identifier: GPL-2.0-or-later
#include "transport/transport_kind.h"

#include <cstring>

// Compares the name with a fixed table row by row, letter case included, so "usb port" gives
// eOther; null is answered first because strcmp must not receive it, and a new kind needs its own
// row.
ETransportKind transportKind(const char* name) {
  if (name == nullptr) return ETransportKind::eOther;
  static const struct {
    const char* name;
    ETransportKind kind;
  } kKinds[] = {
      {"Parallel Port", ETransportKind::eParallelPort}, {"USB Port", ETransportKind::eUSBPort},
      {"Serial Port", ETransportKind::eSerialPort},     {"Network Port", ETransportKind::eNetworkPort},
      {"Print To File", ETransportKind::ePrintToFile},  {"Preview", ETransportKind::ePreview},
  };
  for (const auto& k : kKinds) {
    if (std::strcmp(name, k.name) == 0) return k.kind;
  }
  return ETransportKind::eOther;
}
