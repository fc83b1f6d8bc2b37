// Shared pieces of the transport add-ons: the printer's attributes as the
// request message names them, and a stream over a file descriptor whose
// writes never block for long.
#pragma once

#include <string>

#include "platform/data_io.h"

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

// Diagnostic line on stderr, prefixed with the transport's name.
void Note(const char* transport, const std::string& text);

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

// Opens a character device for writing (read and write for `readWrite`) without
// blocking; -1 when the path is not absolute, missing or not a character device.
int OpenCharDevice(const std::string& path, bool readWrite, const char* transport);

}  // namespace ferljet_transport
