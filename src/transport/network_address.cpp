// SPDX-License-Identifier: GPL-2.0-or-later
#include "transport/network_address.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Takes a printer address from text to a connected stream socket in three steps: the text is split
// and checked, the host is resolved to a list, and one entry of that list is tried against a
// deadline. The steps share no state and hand results on through out parameters, so the caller
// walks the list and frees it.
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
  // At most five digits get here, so stol can neither throw nor overflow; 99999 parses and then
  // fails the range check.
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
  // Without brackets the first colon ends the host, so "::1" yields an empty host and is refused.
  size_t colon = address.find(':');
  if (colon == std::string::npos) {
    *host = address;
  } else {
    *host = address.substr(0, colon);
    *port = address.substr(colon + 1);
  }
  return validHost(*host, false) && validPort(*port);
}

int resolveNetworkAddress(const std::string& host, const std::string& port, addrinfo** list) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  *list = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, list);
  if (resolved == 0 && *list == nullptr) return EAI_NONAME;
  if (resolved != 0 && *list != nullptr) {
    ::freeaddrinfo(*list);
    *list = nullptr;
  }
  return resolved;
}

int connectWithin(const addrinfo* ai, int waitMs, int* err, const std::function<bool()>& stop) {
  const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    *err = errno;
    ::close(fd);
    return -1;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  pollfd p{fd, POLLOUT, 0};
  int ready = 0;
  for (;;) {
    if (stop && stop()) {
      *err = ECANCELED;
      ::close(fd);
      return -1;
    }
    // Measured anew from the fixed deadline each round, so interrupted or short polls do not
    // lengthen the total wait.
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      ready = 0;
      break;
    }
    // With a stop callback, 120 ms left is polled as 50, 50 and 20; a slice that returns 0 only
    // loops, and the check above decides the timeout.
    ready = ::poll(&p, 1, int(stop ? std::min(left, 50LL) : left));
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  int error = 0;
  socklen_t len = sizeof error;
  // A refused connection also wakes poll, so only a zero SO_ERROR proves that the connect
  // succeeded.
  if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
    *err = ready == 0 ? ETIMEDOUT : ready < 0 ? errno : error != 0 ? error : EIO;
    ::close(fd);
    return -1;
  }
  return fd;
}
