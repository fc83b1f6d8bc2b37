// SPDX-License-Identifier: GPL-2.0-or-later
// "Fuzz Sink": a transport add-on that takes every byte into memory and
// forgets it, so that whole jobs can run as fast as they render.
#include "platform/data_io.h"
#include "platform/message.h"

namespace {

class TSinkStream : public BDataIO {
 public:
  ssize_t Write(const void*, size_t size) override { return ssize_t(size); }
};

TSinkStream* gStream = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) BDataIO* init_transport(BMessage*, BMessage*) {
  if (gStream != nullptr) return nullptr;
  gStream = new TSinkStream;
  return gStream;
}

extern "C" __attribute__((visibility("default"))) void exit_transport() {
  delete gStream;
  gStream = nullptr;
}
