// SPDX-License-Identifier: GPL-2.0-or-later
// The printer service jobs: test page, automatic alignment, cleaning and the
// pattern page of the manual alignment. Each runs on a thread of its own,
// opens the printer connection, calls one family operation and closes again.
#pragma once

#include <string>

#include "platform/support_defs.h"

class TTestPage {
 public:
  void Go(void* data);
};

class TAutoAlign {
 public:
  void Go(void* data);
};

class TClean {
 public:
  void Go(void* data);
};

class TManualAlign {
 public:
  void Go(void* data);
};

// Thread functions; the argument is the BLooper that started the job, which
// receives message code 6 when the job is done (not for the manual
// alignment, whose wizard goes on in its own windows).
int32 testPageThread(void* data);
int32 autoAlignThread(void* data);
int32 cleanThread(void* data);
int32 manualAlignThread(void* data);

// What code of the done message.
constexpr uint32 kServiceJobDoneWhat = 6;

// True when the last service job opened the printer connection and the
// printer took every byte.
bool lastServiceJobReachedPrinter();
// Why it did not (the text of the connection's alert); empty when it did, or
// when the user cancelled.
std::string lastServiceJobFailure();

enum EServiceJob : int32 {
  eServiceTestPage,
  eServiceClean,
  eServiceAutoAlign,
  eServicePatternPage,
};

// Runs one service job for the printer whose settings folder is
// `printerFolder` without a window: creates the memory manager, the
// printer's settings and string table, waits for the job's thread (and its
// done message) and destroys them again. Returns B_OK when the printer took
// the job; otherwise an error status with a readable reason in *why.
status_t runServiceJobWithoutWindow(const char* printerFolder, EServiceJob job, std::string* why);
