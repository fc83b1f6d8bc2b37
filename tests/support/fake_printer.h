// SPDX-License-Identifier: GPL-2.0-or-later
// A fake network printer on 127.0.0.1 for tests: it records what it receives
// per connection and can refuse connections, hang up, stall, or take data in
// small slow pieces (so that senders see short writes).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TFakePrinter {
 public:
  enum class Mode {
    kAccept,   // accept and read everything
    kRefuse,   // nothing listens: connect is refused
    kHangUp,   // accept, then close each connection at once
    kStall,    // accept, read up to the stall limit, then stop reading
    kTrickle,  // accept and read in small pieces, slowly (senders see short writes)
  };

  explicit TFakePrinter(Mode mode = Mode::kAccept);
  ~TFakePrinter();
  TFakePrinter(const TFakePrinter&) = delete;
  TFakePrinter& operator=(const TFakePrinter&) = delete;

  uint16_t Port() const { return fPort; }
  // "127.0.0.1:<port>", the form of a "transport_address".
  std::string Address() const;

  // kStall: bytes read per connection before it stops reading (default 0).
  void SetStallAfter(size_t bytes);
  // Starts reading again (kStall becomes kAccept).
  void Resume();

  // All bytes received, over every connection, in arrival order.
  std::string Received() const;
  // Bytes per connection, in the order the connections were accepted.
  std::vector<std::string> Connections() const;
  int ConnectionCount() const;
  // Connections whose sender has closed its end.
  int ClosedCount() const;

  // Wait until at least `bytes` were received / `count` connections closed.
  bool WaitForBytes(size_t bytes, int timeoutMs = 20000) const;
  bool WaitForClosed(int count, int timeoutMs = 20000) const;

 private:
  struct Conn {
    int fd = -1;
    size_t index = 0;
  };
  void run();

  Mode fMode;
  int fListenFd = -1;
  int fWakePipe[2] = {-1, -1};
  uint16_t fPort = 0;
  size_t fStallAfter = 0;
  bool fStop = false;
  std::thread fThread;
  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  std::vector<std::string> fConnections;
  std::string fReceived;
  int fClosed = 0;
};
