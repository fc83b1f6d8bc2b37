// SPDX-License-Identifier: GPL-2.0-or-later
// Test transports. One source, several add-ons chosen by macros:
//   RECORDER        a stream that records and misbehaves as its state says
//   RECORDER_CANCEL the same, but the reply says the user cancelled
//   INIT_NULL       init_transport gives no stream
//   NO_INIT/NO_EXIT the named entry point is missing
#include <signal.h>

#include <cstdlib>

#include "platform/data_io.h"
#include "platform/message.h"
#include "recorder_state.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TRecorderState gState;

class TRecorderStream : public BDataIO {
 public:
  ssize_t Write(const void* buffer, size_t size) override {
    const char* bytes = static_cast<const char*>(buffer);
    gState.offered.emplace_back(bytes, size);
    size_t limit = gState.acceptAtMost;
    if (!gState.script.empty()) {
      int step = gState.script.front();
      gState.script.erase(gState.script.begin());
      if (step < 0) return ssize_t(gState.failStatus);
      limit = size_t(step);
    } else if (gState.failAlways) {
      return ssize_t(gState.failStatus);
    } else if (gState.failNext > 0) {
      --gState.failNext;
      return ssize_t(gState.failStatus);
    }
    size_t n = limit > 0 && size > limit ? limit : size;
    gState.taken.append(bytes, n);
    return ssize_t(n);
  }
};

TRecorderStream* gStream = nullptr;

}  // namespace

EXPORT TRecorderState* recorder_state() { return &gState; }

#ifndef NO_INIT
EXPORT BDataIO* init_transport(BMessage* request, BMessage* reply) {
  ++gState.initCalls;
  const char* file = nullptr;
  if (request->FindString("printer_file", &file) == B_OK) gState.printerFile = file;
  bool eot = true;
  if (request->FindBool("should_write_eot", &eot) == B_OK) gState.shouldWriteEot = eot;
  gState.requestWhat = request->what;
  if (const char* signal = std::getenv(kRecorderSignalAtInit); signal != nullptr && std::atoi(signal) > 0)
    ::raise(std::atoi(signal));
#ifdef INIT_NULL
  (void)reply;
  return nullptr;
#else
#ifdef RECORDER_CANCEL
  reply->what = FourCC("canc");
#else
  (void)reply;
#endif
  gStream = new TRecorderStream;
  return gStream;
#endif
}
#endif

#ifndef NO_EXIT
EXPORT void exit_transport() {
  ++gState.exitCalls;
  delete gStream;
  gStream = nullptr;
}
#endif
