// SPDX-License-Identifier: GPL-2.0-or-later
// What the test transports record and how they misbehave on request; a test
// loads the same add-on file itself to reach this through recorder_state().
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/support_defs.h"

struct TRecorderState {
  // Every Write call: the bytes it was offered.
  std::vector<std::string> offered;
  // The bytes the stream took, in order.
  std::string taken;
  // The next `failNext` writes return a negative value; then at most
  // `acceptAtMost` bytes are taken per write (0: all).
  // `script` comes first: one entry per write, -1 refuses it, n > 0 takes at
  // most n bytes.
  std::vector<int> script;
  // What a refused write returns: by default a printer that is there but
  // takes nothing now; a test sets a permanent error instead.
  status_t failStatus = B_WOULD_BLOCK;
  int failNext = 0;
  bool failAlways = false;
  size_t acceptAtMost = 0;
  int initCalls = 0;
  int exitCalls = 0;
  std::string printerFile;
  bool shouldWriteEot = true;
  unsigned requestWhat = 0;

  void Reset() { *this = TRecorderState(); }
};

typedef TRecorderState* (*recorder_state_func)();

// When this variable holds a signal number, init_transport raises that signal
// in its own process: a test of a whole program lands the signal after the
// command's last look at its signals and before the job starts printing.
constexpr const char* kRecorderSignalAtInit = "FERLJET_TEST_SIGNAL_AT_INIT";
