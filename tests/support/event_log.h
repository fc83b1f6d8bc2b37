// SPDX-License-Identifier: GPL-2.0-or-later
// What a test's stand-in presenters were told, one line per call in order
// ("show 1", "buttons 0"), written from the windows' threads and waited for
// from the test's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class TEventLog {
 public:
  // How long waitFor waits: far longer than any window takes on a loaded
  // machine; only a failing test waits this long.
  static constexpr std::chrono::seconds kWait{20};

  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(fLock);
    fLines.push_back(line);
    fChanged.notify_all();
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> hold(fLock);
    return fLines;
  }
  int count(const std::string& line) const {
    std::lock_guard<std::mutex> hold(fLock);
    return countLocked(line);
  }
  // Waits (at most kWait) until `line` was added `times` times.
  bool waitFor(const std::string& line, int times = 1) {
    std::unique_lock<std::mutex> hold(fLock);
    return fChanged.wait_for(hold, kWait, [&] { return countLocked(line) >= times; });
  }
  void clear() {
    std::lock_guard<std::mutex> hold(fLock);
    fLines.clear();
  }

 private:
  int countLocked(const std::string& line) const {
    int n = 0;
    for (const auto& l : fLines) n += l == line;
    return n;
  }

  mutable std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<std::string> fLines;
};
