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
  addrinfo* list = nullptr;
  const int resolved = resolveNetworkAddress(host, port, &list);
  if (resolved != 0) return Refuse(reply, kName, Text(eMsgCannotResolve, {host, resolverText(resolved)}));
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
  // Ends the sending side first, while the stream still holds the descriptor; the delete then
  // closes it.
  if (gStream != nullptr) ::shutdown(gStream->Fd(), SHUT_WR);
  delete gStream;
  gStream = nullptr;
}
