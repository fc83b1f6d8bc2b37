// SPDX-License-Identifier: GPL-2.0-or-later
#include "transport/network_address.h"

namespace {

constexpr const char* kDefaultPort = "9100";

bool validHost(const std::string& host, bool bracketed) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              (bracketed && c == ':');
    if (!ok) return false;
  }
  return host[0] != '-';
}

bool validPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  long value = std::stol(port);
  return value >= 1 && value <= 65535;
}

}  // namespace

bool splitNetworkAddress(const std::string& address, std::string* host, std::string* port) {
  *port = kDefaultPort;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos) return false;
    *host = address.substr(1, close - 1);
    std::string rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      *port = rest.substr(1);
    }
    return validHost(*host, true) && validPort(*port);
  }
  size_t colon = address.find(':');
  if (colon == std::string::npos) {
    *host = address;
  } else {
    *host = address.substr(0, colon);
    *port = address.substr(colon + 1);
  }
  return validHost(*host, false) && validPort(*port);
}
