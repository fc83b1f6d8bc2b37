// SPDX-License-Identifier: GPL-2.0-or-later
#include "transport_common.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/message.h"
#include "platform/storage.h"

namespace ferljet_transport {

namespace {
// Gives the transports their shared steps: reading the printer's attributes, wording errors,
// opening a device and writing to it with a bounded wait. SpeakAs stores the language and the
// texts file in two statics that Text and ErrnoText read, so it has to run before either.
// OpenCharDevice returns a checked descriptor, TFdStream takes one over and closes it, and
// WriteFailure turns errno values into the statuses that Write returns.
TUIStr::UILanguage sLanguage = TUIStr::eEnglish;
std::string sTextsFile;
}  // namespace

void SpeakAs(const BMessage* request) {
  int32 language = 0;
  const char* file = nullptr;
  sLanguage = request != nullptr && request->FindInt32(kTransportLanguageField, &language) == B_OK &&
                      language == int32(TUIStr::eGerman)
                  ? TUIStr::eGerman
                  : TUIStr::eEnglish;
  sTextsFile =
      request != nullptr && request->FindString(kTransportTextsFileField, &file) == B_OK && file != nullptr ? file : "";
}

std::string Text(EMsgText id, std::initializer_list<std::string> args) {
  return MessageText(sTextsFile.c_str(), sLanguage, id, args);
}

std::string PrinterFolder(const BMessage* request) {
  const char* folder = nullptr;
  if (request == nullptr || request->FindString("printer_file", &folder) != B_OK || folder == nullptr) return {};
  return folder;
}

bool ReadPrinterText(const std::string& folder, const char* name, std::string* value) {
  if (folder.empty()) return false;
  BNode node(folder.c_str());
  if (node.InitCheck() != B_OK) return false;
  char buffer[1024];
  ssize_t got = node.ReadAttr(name, B_ASCII_TYPE, 0, buffer, sizeof buffer);
  if (got <= 0) return false;
  size_t length = size_t(got);
  // A stored terminator is dropped. Without one, a read that fills all 1024 bytes may have been
  // cut short and is rejected, while 1023 bytes are accepted.
  if (buffer[length - 1] == '\0') {
    --length;
  } else if (length == sizeof buffer) {
    return false;
  }
  if (length == 0 || std::memchr(buffer, '\0', length) != nullptr) return false;
  value->assign(buffer, length);
  return true;
}

std::string TransportAddress(const BMessage* request, const char* fallback) {
  std::string address;
  if (ReadPrinterText(PrinterFolder(request), "transport_address", &address)) return address;
  return fallback != nullptr ? fallback : "";
}

void Note(const char* transport, const std::string& text) { std::fprintf(stderr, "%s: %s\n", transport, text.c_str()); }

BDataIO* Refuse(BMessage* reply, const char* transport, const std::string& text) {
  const std::string reason = std::string(transport) + ": " + text;
  if (reply != nullptr) reply->AddString("error", reason.c_str());
  return nullptr;
}

std::string ErrnoText(int err) { return ErrorText(sTextsFile.c_str(), sLanguage, err); }

ssize_t WriteFailure(int err) {
  // These conditions can clear by themselves, ENOBUFS included, so the caller may offer the same
  // bytes again.
  if (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) return B_WOULD_BLOCK;
  return B_FROM_POSIX_ERROR(err);
}

TFdStream::TFdStream(int fd, bool isSocket) : fFd(fd), fIsSocket(isSocket) {}

TFdStream::~TFdStream() {
  if (fFd >= 0) ::close(fFd);
}

ssize_t TFdStream::Write(const void* buffer, size_t size) {
  if (size == 0) return 0;
  pollfd p{fFd, POLLOUT, 0};
  int ready;
  do { ready = ::poll(&p, 1, kWriteWaitMs); } while (ready < 0 && errno == EINTR);
  // No room within the wait: the printer is there but not taking data.
  if (ready == 0) return B_TIMED_OUT;
  if (ready < 0) return WriteFailure(errno);
  if ((p.revents & POLLNVAL) != 0) return WriteFailure(EBADF);
  // POLLERR is tested before POLLHUP because both can be set together, and the socket's own error
  // says more than EPIPE.
  if ((p.revents & POLLERR) != 0) {
    // The socket's pending error says what happened (reset, unreachable).
    int error = 0;
    socklen_t len = sizeof error;
    if (fIsSocket && ::getsockopt(fFd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0)
      return WriteFailure(error);
    return WriteFailure(EIO);
  }
  // Hung up: the other end closed (a network printer ended the connection).
  if ((p.revents & POLLHUP) != 0) return WriteFailure(EPIPE);
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a closed connection return EPIPE instead of raising SIGPIPE. The count
    // may be less than size, and the caller has to send the rest.
    n = fIsSocket ? ::send(fFd, buffer, size, MSG_NOSIGNAL) : ::write(fFd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return WriteFailure(errno);
  return n;
}

void MoveAsideIncomplete(const char* transport, const std::string& path) {
  for (int n = 1; n <= 100; ++n) {
    // For "job.pcl" the first try is "job.pcl.incomplete", the second "job.pcl.incomplete-2", and
    // the last ends in "-100".
    std::string aside = path + ".incomplete" + (n == 1 ? "" : "-" + std::to_string(n));
    // RENAME_NOREPLACE refuses an existing target in the same step, so an earlier file is not
    // overwritten. EEXIST moves on to the next name; another error ends the search and the file is
    // removed.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      Note(transport, Text(eMsgKeptIncomplete, {aside}));
      return;
    }
    if (errno != EEXIST) break;
  }
  ::unlink(path.c_str());
  Note(transport, Text(eMsgPartialRemoved, {path}));
}

int OpenCharDevice(const std::string& path, bool readWrite, std::string* why) {
  if (path.empty() || path[0] != '/') {
    *why = Text(eMsgDeviceNotAbsolute, {path});
    return -1;
  }
  // O_NONBLOCK keeps open from waiting for a carrier or a FIFO's reader and stays on for later
  // writes. O_NOCTTY keeps the tty from becoming the controlling terminal.
  int flags = (readWrite ? O_RDWR : O_WRONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    *why = Text(eMsgCannotOpen, {path, ErrnoText(errno)});
    return -1;
  }
  struct stat st {};
  // The check is made on the open descriptor, so it covers the very object that will be written
  // to.
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    *why = Text(eMsgNotCharDevice, {path});
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace ferljet_transport
