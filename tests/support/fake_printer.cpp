// SPDX-License-Identifier: GPL-2.0-or-later
#include "fake_printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

// Sets up the socket, port and wake pipe on the calling thread and starts run() last, so the
// thread finds every descriptor ready. A connect made right after construction succeeds even
// before run() polls, because the socket is already listening.
TFakePrinter::TFakePrinter(Mode mode) : fMode(mode) {
  fListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fListenFd < 0) fail("fake printer: socket");
  if (mode == Mode::kStall || mode == Mode::kTrickle) {
    // Small buffers so that a sender fills them quickly.
    int small = 4096;
    ::setsockopt(fListenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
  addr.sin_port = 0;
  if (::bind(fListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("fake printer: bind");
  socklen_t len = sizeof addr;
  if (::getsockname(fListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) fail("fake printer: getsockname");
  fPort = ntohs(addr.sin_port);
  // A refusing printer keeps the port bound but never listens, so a connect
  // is answered with a reset and nobody else takes the port meanwhile.
  if (mode == Mode::kRefuse) return;
  if (::listen(fListenFd, 8) != 0) fail("fake printer: listen");
  // Non-blocking, so the loop in run() that drains the pipe ends once it is empty instead of
  // hanging.
  if (::pipe2(fWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) fail("fake printer: pipe");
  fThread = std::thread([this] { run(); });
}

TFakePrinter::~TFakePrinter() {
  if (fThread.joinable()) {
    {
      std::lock_guard<std::mutex> l(fLock);
      fStop = true;
    }
    // The poll in run() may be waiting without a timeout, so setting fStop alone would not end it;
    // the byte wakes it.
    char c = 0;
    (void)!::write(fWakePipe[1], &c, 1);
    // Joined before the descriptors are closed, since run() uses them until it returns.
    fThread.join();
  }
  if (fWakePipe[0] >= 0) ::close(fWakePipe[0]);
  if (fWakePipe[1] >= 0) ::close(fWakePipe[1]);
  if (fListenFd >= 0) ::close(fListenFd);
}

std::string TFakePrinter::Address() const { return "127.0.0.1:" + std::to_string(fPort); }

void TFakePrinter::SetStallAfter(size_t bytes) {
  std::lock_guard<std::mutex> l(fLock);
  fStallAfter = bytes;
}

void TFakePrinter::Resume() {
  {
    std::lock_guard<std::mutex> l(fLock);
    if (fMode == Mode::kStall) fMode = Mode::kAccept;
  }
  // Connections at their limit are not being polled, so run() needs this wake-up to build a new
  // poll set with the new mode.
  char c = 0;
  (void)!::write(fWakePipe[1], &c, 1);
}

std::string TFakePrinter::Received() const {
  std::lock_guard<std::mutex> l(fLock);
  return fReceived;
}

std::vector<std::string> TFakePrinter::Connections() const {
  std::lock_guard<std::mutex> l(fLock);
  return fConnections;
}

int TFakePrinter::ConnectionCount() const {
  std::lock_guard<std::mutex> l(fLock);
  return int(fConnections.size());
}

int TFakePrinter::ClosedCount() const {
  std::lock_guard<std::mutex> l(fLock);
  return fClosed;
}

bool TFakePrinter::WaitForBytes(size_t bytes, int timeoutMs) const {
  std::unique_lock<std::mutex> l(fLock);
  return fChanged.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return fReceived.size() >= bytes; });
}

bool TFakePrinter::WaitForClosed(int count, int timeoutMs) const {
  std::unique_lock<std::mutex> l(fLock);
  return fChanged.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return fClosed >= count; });
}

// The only code that touches accepted connections, so conns needs no lock; results shared with the
// test are changed under fLock. Each round copies the settings, polls, accepts at most one
// connection and reads once from each ready one.
void TFakePrinter::run() {
  std::vector<Conn> conns;
  char buf[65536];
  for (;;) {
    Mode mode;
    size_t stallAfter;
    {
      std::lock_guard<std::mutex> l(fLock);
      if (fStop) break;
      mode = fMode;
      stallAfter = fStallAfter;
    }
    std::vector<pollfd> fds;
    fds.push_back({fWakePipe[0], POLLIN, 0});
    fds.push_back({fListenFd, POLLIN, 0});
    std::vector<size_t> polled;  // index into conns for fds[2..]
    for (size_t i = 0; i < conns.size(); ++i) {
      bool reading = true;
      if (mode == Mode::kStall) {
        std::lock_guard<std::mutex> l(fLock);
        // A connection at its limit is left out of the poll set: its unread data would make poll
        // return at once, over and over. Its closing also goes unseen until reading resumes.
        reading = fConnections[conns[i].index].size() < stallAfter;
      }
      if (reading) {
        fds.push_back({conns[i].fd, POLLIN, 0});
        polled.push_back(i);
      }
    }
    int timeout = mode == Mode::kTrickle ? 2 : -1;
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) continue;
    if (fds[0].revents & POLLIN) {
      char drain[16];
      while (::read(fWakePipe[0], drain, sizeof drain) > 0) {}
    }
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(fListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> l(fLock);
        fConnections.emplace_back();
        if (mode == Mode::kHangUp) {
          ::close(fd);
          ++fClosed;
        } else {
          // Stores the position in fConnections, which never shrinks, because positions in conns
          // shift when closed connections are erased.
          conns.push_back({fd, fConnections.size() - 1});
        }
        fChanged.notify_all();
      }
    }
    std::vector<size_t> gone;
    for (size_t k = 0; k < polled.size(); ++k) {
      const pollfd& p = fds[k + 2];
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Conn& c = conns[polled[k]];
      size_t want = sizeof buf;
      if (mode == Mode::kTrickle) want = 4096;
      if (mode == Mode::kStall) {
        std::lock_guard<std::mutex> l(fLock);
        size_t have = fConnections[c.index].size();
        // Stops exactly at the limit: with a limit of 100 and 60 bytes held, at most 40 are read.
        // The result is never 0, as only connections below the limit were polled; a zero-length
        // read would look like a close.
        want = std::min(want, stallAfter - have);
      }
      ssize_t got = ::read(c.fd, buf, want);
      std::lock_guard<std::mutex> l(fLock);
      if (got > 0) {
        fConnections[c.index].append(buf, size_t(got));
        fReceived.append(buf, size_t(got));
      } else {
        ::close(c.fd);
        ++fClosed;
        gone.push_back(polled[k]);
      }
      fChanged.notify_all();
    }
    // Erased from the back so that the remaining indexes stay valid: with 1 and 3 gone, erasing 1
    // first would move 3 to 2.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) conns.erase(conns.begin() + long(*it));
    if (mode == Mode::kTrickle) ::usleep(300);
  }
  // Connections still open at shutdown are closed without being added to fClosed.
  for (Conn& c : conns) ::close(c.fd);
}
