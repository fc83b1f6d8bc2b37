// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the transport add-ons: the printer's attributes as the
// request message names them, and a stream over a file descriptor whose
// writes never block for long.
#pragma once

#include <string>

#include "platform/data_io.h"
#include "runtime/message_text.h"

class BMessage;

namespace ferljet_transport {

// How long one Write waits for the device to take data; the connection
// retries (and gives up) on its own schedule.
constexpr int kWriteWaitMs = 1000;

// The printer's settings folder named by the request ("printer_file"); empty
// when the request has none.
std::string PrinterFolder(const BMessage* request);

// Reads a 'TEXT' attribute of the printer folder; false when it is missing,
// empty or not a clean string (embedded NUL, no room for the terminator).
bool ReadPrinterText(const std::string& folder, const char* name, std::string* value);

// The printer's "transport_address", or `fallback` when the attribute is
// missing or empty.
std::string TransportAddress(const BMessage* request, const char* fallback);

// The job's language and the file holding the texts, as the request names
// them (English, and no file, when it names none); init_transport calls it
// first, so that every text of the add-on is in the printer's language.
void SpeakAs(const BMessage* request);
// Message `id` in that language, %1... replaced by `args`.
std::string Text(EMsgText id, std::initializer_list<std::string> args = {});

// Diagnostic line on stderr, prefixed with the transport's name.
void Note(const char* transport, const std::string& text);

// Why the stream cannot be opened: the reply's "error" string, which the
// connection shows in its alert and the job's answer. Returns null, for
// `return Refuse(reply, ...)` in init_transport.
BDataIO* Refuse(BMessage* reply, const char* transport, const std::string& text);

// The text of errno value err in the job's language ("connection refused").
std::string ErrnoText(int err);

// A failed write as a status: a full or blocked device that may take data
// later is B_WOULD_BLOCK; every other error is permanent and keeps its
// errno (B_FROM_POSIX_ERROR), so the connection can stop with the reason.
ssize_t WriteFailure(int err);

// A stream over a descriptor it owns. Write waits at most kWriteWaitMs for
// the descriptor to take data and returns what it took, or a negative status.
class TFdStream : public BDataIO {
 public:
  TFdStream(int fd, bool isSocket);
  ~TFdStream() override;
  ssize_t Write(const void* buffer, size_t size) override;
  int Fd() const { return fFd; }

 private:
  int fFd;
  bool fIsSocket;
};

// A job that ended early leaves its file as "<path>.incomplete" (or
// "-2", "-3", ... when that exists), or removes it when it cannot be moved:
// part of a job is never left under the job's own name.
void MoveAsideIncomplete(const char* transport, const std::string& path);

// Opens a character device for writing (read and write for `readWrite`) without
// blocking; -1 when the path is not absolute, missing or not a character
// device, with the reason in *why.
int OpenCharDevice(const std::string& path, bool readWrite, std::string* why);

}  // namespace ferljet_transport
