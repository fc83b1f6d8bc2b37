// SPDX-License-Identifier: GPL-2.0-or-later
// TFerlIO: the connection to the printer. Loads the transport add-on named by
// the printer's "transport" attribute, asks it for an output stream and sends
// the driver's bytes there. One connection per job, held in gSocket.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

#include "platform/support_defs.h"
#include "transport/ferl_io_buffer.h"

class BDataIO;
class BMessage;
class BPath;

// The transport add-on's two entry points, and an optional third one,
// "abort_transport", called before "exit_transport" when the job ended early
// (cancelled, or stopped by an error), so that a transport that keeps the
// job (a file, a preview) does not keep it as if it were whole.
// init_transport may name why it gives no stream in the reply's "error"
// string; the connection shows it in its alert.
typedef BDataIO* (*init_transport_func)(BMessage* request, BMessage* reply);
typedef void (*exit_transport_func)();
typedef void (*abort_transport_func)();

// Parallel transports: buffer capacity and the fill that triggers a write.
constexpr long kParallelBufferSize = 16384;
constexpr long kParallelFlushThreshold = 15360;
// Every other transport: written out when full.
constexpr long kStreamBufferSize = 65536;

// How long a printer that takes no data is retried before the job gives up.
// Only a write that moved nothing (0, B_WOULD_BLOCK, B_TIMED_OUT,
// B_INTERRUPTED, B_BUSY) is retried: any other negative result is a
// permanent error (disk full, I/O error, connection reset or closed by the
// printer) and stops the job at once with its reason.
struct TFerlIORetryPolicy {
  bigtime_t fGiveUpAfter = 300000000;   // 5 minutes without progress
  bigtime_t fRetryDelay = 1000000;      // wait between attempts
  bigtime_t (*fNow)() = nullptr;        // null: system_time
  void (*fSleep)(bigtime_t) = nullptr;  // null: snooze
};

class TFerlIO {
 public:
  TFerlIO();
  virtual ~TFerlIO();

  // Loads the add-on and opens the stream; on false no add-on is left loaded.
  virtual bool Open();
  // Precondition: the connection is open. Every byte is delivered unless the
  // printer stops taking data for the retry bound or the job is cancelled.
  virtual void Send(const char* data, long length);
  // Writes out what the buffer holds.
  virtual void Flush();
  // Flush, then end the stream and unload the add-on.
  virtual void Close();

  // True once a write was given up (printer not responding, a permanent
  // error, or cancelled while it was not taking data); later bytes are
  // discarded.
  bool IsBroken() const { return fBroken; }
  // Why the connection failed (the text of its alert); empty when it did
  // not, and when the user cancelled.
  const std::string& FailureText() const { return fFailure; }
  // The transport's own cancel (its reply 'canc') ended Open().
  bool CancelledByUser() const { return fCancelledByUser; }
  // The job ends early: Close() tells the transport ("abort_transport").
  // A connection that broke is incomplete by itself.
  void MarkIncomplete() { fIncomplete = true; }

  // Process-wide retry policy; tests shorten the bound and inject a clock.
  static TFerlIORetryPolicy& RetryPolicy();

  init_transport_func fInit_func;
  exit_transport_func fExit_func;
  BDataIO* fTransport;
  image_id fAddon_image;
  TFerlIOBuffer fBuffer;
  bool fBuffered;  // true once open: every connection is buffered

 protected:
  // Writes all of [data, data + length) to fTransport with the retry.
  void writeWithRetry(const char* data, long length);
  // Shows the error alert `text` and keeps it as the failure text.
  void fail(const std::string& text);

  // Set by the thread that sends the page's rows, read by the job thread
  // between bands.
  std::atomic<bool> fBroken{false};
  bool fCancelledByUser = false;
  bool fIncomplete = false;
  abort_transport_func fAbort_func = nullptr;
  std::string fFailure;
};

// The open connection of the running job or service job; null otherwise.
extern TFerlIO* gSocket;

// Precondition: gSocket is not null.
TFerlIO& GetSocket();

// "<system add-ons>/Print" and "<user add-ons>/Print"; set by TPrintDrv's
// constructor (SetUpPrintAddonDirs). Open() sets them itself when unset.
extern BPath gPrint_addon_dir;
extern BPath gPrint_user_addon_dir;
void SetUpPrintAddonDirs();

// True when `name` can be a transport add-on's file name: not empty, no
// slash, no leading dot, no NUL within `length` bytes.
bool IsPlainTransportName(const char* name, size_t length);

// True when the add-on file at `path` may be loaded into the process: a
// regular file owned by the user or root and writable by neither group nor
// others, in folders (every one up to the root, of the path as given and as
// resolved) owned by the user or root and not writable by group or others
// unless they are sticky (like /tmp, where nobody can replace another's
// entries). Otherwise false with the reason in *why.
bool IsTrustedAddonFile(const std::string& path, std::string* why);
