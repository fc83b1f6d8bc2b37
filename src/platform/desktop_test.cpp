// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets or clears a variable for one test and puts the old value back.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const char* value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~TScopedVariable() {
    if (fOld) ::setenv(fName, fOld->c_str(), 1);
    else ::unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

// A display counts only when its variable is set and it answers; a
// platform of the toolkit that needs none (offscreen) counts when named.
TEST(Desktop, DisplayIsAvailableOnlyWhenItAnswers) {
  struct Case {
    const char* x11;
    const char* wayland;
    const char* toolkit;
    bool expected;
  };
  // Nothing listens on these (a display number no X server here has taken,
  // no such compositor).
  int number = 77;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
    ++number;
  const std::string dead = ":" + std::to_string(number);
  const char* const kDead = dead.c_str();
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", nullptr, false},
      {kDead, nullptr, nullptr, false},
      {nullptr, "ferljet-no-such-wayland", nullptr, false},
      {kDead, "ferljet-no-such-wayland", nullptr, false},
      {kDead, nullptr, "offscreen", true},
      {kDead, nullptr, "xcb", false},
      {nullptr, "ferljet-no-such-wayland", "wayland;xcb", false},
      {nullptr, nullptr, "offscreen", false},
  };
  for (const Case& c : cases) {
    TScopedVariable x11("DISPLAY", c.x11);
    TScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
    TScopedVariable toolkit("QT_QPA_PLATFORM", c.toolkit);
    EXPECT_EQ(display_available(), c.expected)
        << "DISPLAY=" << (c.x11 ? c.x11 : "(unset)") << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)")
        << " QT_QPA_PLATFORM=" << (c.toolkit ? c.toolkit : "(unset)");
  }
}

// A real X server (Xvfb, on a display number it picks itself) answers.
TEST(Desktop, RunningXServerIsReachable) {
  int numbers[2];
  ASSERT_EQ(::pipe(numbers), 0);
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    ::dup2(numbers[1], 3);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "64x64x24", nullptr);
    _exit(127);
  }
  ::close(numbers[1]);
  std::string number;
  char ch = 0;
  struct pollfd p = {numbers[0], POLLIN, 0};
  while (::poll(&p, 1, 20000) == 1 && ::read(numbers[0], &ch, 1) == 1 && ch != '\n') number += ch;
  ::close(numbers[0]);
  if (number.empty()) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    GTEST_SKIP() << "Xvfb (package xvfb) did not start";
  }
  {
    TScopedVariable x11("DISPLAY", (":" + number).c_str());
    TScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    TScopedVariable toolkit("QT_QPA_PLATFORM", nullptr);
    EXPECT_TRUE(x11_display_reachable());
    EXPECT_TRUE(display_available());
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
}

}  // namespace
