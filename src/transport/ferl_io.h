// TFerlIO: the connection to the printer. Loads the transport add-on named by
// the printer's "transport" attribute, asks it for an output stream and sends
// the driver's bytes there. One connection per job, held in gSocket.
#pragma once

#include <sys/types.h>

#include "platform/support_defs.h"
#include "transport/ferl_io_buffer.h"

class BDataIO;
class BMessage;
class BPath;

// The transport add-on's two entry points.
typedef BDataIO* (*init_transport_func)(BMessage* request, BMessage* reply);
typedef void (*exit_transport_func)();

// Parallel transports: buffer capacity and the fill that triggers a write.
constexpr long kParallelBufferSize = 16384;
constexpr long kParallelFlushThreshold = 15360;
// Every other transport: written out when full.
constexpr long kStreamBufferSize = 65536;

// How long a printer that takes no data is retried before the job gives up.
struct TFerlIORetryPolicy {
  bigtime_t fGiveUpAfter = 300000000;  // 5 minutes without progress
  bigtime_t fRetryDelay = 1000000;     // wait between attempts
  bigtime_t (*fNow)() = nullptr;       // null: system_time
  void (*fSleep)(bigtime_t) = nullptr; // null: snooze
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

  // True once a write was given up (printer not responding, or cancelled while
  // it was not taking data); later bytes are discarded.
  bool IsBroken() const { return fBroken; }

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

  bool fBroken = false;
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
