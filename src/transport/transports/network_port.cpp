// SPDX-License-Identifier: GPL-2.0-or-later
// "Network Port": raw TCP to "transport_address" (see network_address.h).
// The connect waits at most kNetworkConnectWaitMs, so an unreachable printer
// fails the open instead of hanging.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "transport/network_address.h"
#include "transport_common.h"

using namespace ferljet_transport;

namespace {

constexpr const char* kName = "Network Port";
TFdStream* gStream = nullptr;

// The connected socket, or -1 with the errno of the failure in *err.
int connectWithin(const addrinfo* ai, int waitMs, int* err) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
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
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do { ready = ::poll(&p, 1, waitMs); } while (ready < 0 && errno == EINTR);
  int error = 0;
  socklen_t len = sizeof error;
  if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
    *err = ready == 0 ? ETIMEDOUT : ready < 0 ? errno : error != 0 ? error : EIO;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Why a name could not be resolved, in the job's language where there is a
// message for it.
std::string resolverText(int code) {
  if (code == EAI_NONAME) return Text(eMsgNameNotKnown);
  if (code == EAI_AGAIN) return Text(eMsgNameServerFailed);
  return ::gai_strerror(code);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BDataIO* init_transport(BMessage* request, BMessage* reply) {
  SpeakAs(request);
  if (gStream != nullptr) return Refuse(reply, kName, Text(eMsgConnectionInUse));
  std::string address = TransportAddress(request, "");
  std::string host, port;
  if (!splitNetworkAddress(address, &host, &port)) return Refuse(reply, kName, Text(eMsgNotNetworkAddress, {address}));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (resolved != 0 || list == nullptr) {
    if (list != nullptr) ::freeaddrinfo(list);
    return Refuse(reply, kName, Text(eMsgCannotResolve, {host, resolverText(resolved)}));
  }
  int fd = -1;
  int err = EIO;
  for (const addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next)
    fd = connectWithin(ai, kNetworkConnectWaitMs, &err);
  ::freeaddrinfo(list);
  if (fd < 0) return Refuse(reply, kName, Text(eMsgCannotConnect, {address, ErrnoText(err)}));
  gStream = new TFdStream(fd, true);
  return gStream;
}

extern "C" __attribute__((visibility("default"))) void exit_transport() {
  if (gStream != nullptr) ::shutdown(gStream->Fd(), SHUT_WR);
  delete gStream;
  gStream = nullptr;
}
