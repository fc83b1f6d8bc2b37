#include "transport_common.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/message.h"
#include "platform/storage.h"

namespace ferljet_transport {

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

void Note(const char* transport, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", transport, text.c_str());
}

TFdStream::TFdStream(int fd, bool isSocket) : fFd(fd), fIsSocket(isSocket) {}

TFdStream::~TFdStream() {
  if (fFd >= 0) ::close(fFd);
}

ssize_t TFdStream::Write(const void* buffer, size_t size) {
  if (size == 0) return 0;
  pollfd p{fFd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, kWriteWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return B_TIMED_OUT;
  if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return B_IO_ERROR;
  ssize_t n;
  do {
    n = fIsSocket ? ::send(fFd, buffer, size, MSG_NOSIGNAL) : ::write(fFd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN ? B_WOULD_BLOCK : B_IO_ERROR;
  return n;
}

int OpenCharDevice(const std::string& path, bool readWrite, const char* transport) {
  if (path.empty() || path[0] != '/') {
    Note(transport, "the device \"" + path + "\" is not an absolute path");
    return -1;
  }
  int flags = (readWrite ? O_RDWR : O_WRONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    Note(transport, "cannot open " + path + ": " + std::strerror(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    Note(transport, path + " is not a character device");
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace ferljet_transport
