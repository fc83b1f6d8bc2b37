// SPDX-License-Identifier: GPL-2.0-or-later
// "Parallel Port" and "USB Port": a character device written as it is. The
// device comes from "transport_address", else the usual first port.
#include "transport_common.h"

#ifndef FERLJET_TRANSPORT_NAME
#error FERLJET_TRANSPORT_NAME must name the transport
#endif
#ifndef FERLJET_DEFAULT_DEVICE
#error FERLJET_DEFAULT_DEVICE must name the default device
#endif

using namespace ferljet_transport;

namespace {
TFdStream* gStream = nullptr;
}

extern "C" __attribute__((visibility("default"))) BDataIO* init_transport(BMessage* request, BMessage* reply) {
  SpeakAs(request);
  if (gStream != nullptr) return Refuse(reply, FERLJET_TRANSPORT_NAME, Text(eMsgPortInUse));
  std::string device = TransportAddress(request, FERLJET_DEFAULT_DEVICE);
  std::string why;
  int fd = OpenCharDevice(device, false, &why);
  if (fd < 0) return Refuse(reply, FERLJET_TRANSPORT_NAME, why);
  gStream = new TFdStream(fd, false);
  return gStream;
}

extern "C" __attribute__((visibility("default"))) void exit_transport() {
  delete gStream;
  gStream = nullptr;
}
