// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/desktop.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A display that does not answer within this time counts as none (an X
// server on a host that no longer exists would hold the connection for
// minutes).
constexpr auto kProbeTime = std::chrono::seconds(3);

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Runs probe() on a thread of its own and gives up after kProbeTime (the
// thread is then left to finish on its own).
bool answersInTime(bool (*probe)()) {
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = result->get_future();
  std::thread([result, probe] { result->set_value(probe()); }).detach();
  return answer.wait_for(kProbeTime) == std::future_status::ready && answer.get();
}

// The client libraries are opened at run time: a machine without them
// has no such display to show windows on.
bool connectX11() {
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool ok = false;
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    void* connection = connect(nullptr, nullptr);
    ok = connection != nullptr && hasError(connection) == 0;
    if (connection != nullptr) disconnect(connection);
  }
  // The library stays loaded: its connection code may keep state.
  return ok;
}

bool connectWayland() {
  void* wayland = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (wayland == nullptr) return false;
  using Connect = void* (*)(const char*);
  using Roundtrip = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(wayland, "wl_display_connect"));
  auto roundtrip = reinterpret_cast<Roundtrip>(::dlsym(wayland, "wl_display_roundtrip"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(wayland, "wl_display_disconnect"));
  if (connect == nullptr || roundtrip == nullptr || disconnect == nullptr) return false;
  void* display = connect(nullptr);
  if (display == nullptr) return false;
  // A socket that accepts but never answers is no compositor.
  const bool ok = roundtrip(display) >= 0;
  disconnect(display);
  return ok;
}

// Platforms of the toolkit that need no display.
bool needsNoDisplay(const std::string& platform) { return platform != "xcb" && platform.rfind("wayland", 0) != 0; }

struct TProbe {
  std::string key;
  bool available = false;
};

std::mutex gProbeLock;
TProbe gProbe;
bool gTold = false;

bool probe(const std::string& x11, const std::string& wayland, const std::string& toolkit, std::string* problem) {
  if (x11.empty() && wayland.empty()) return false;
  bool xTried = false, wTried = false, xOk = false, wOk = false;
  auto x = [&] {
    if (!xTried) xOk = x11_display_reachable();
    xTried = true;
    return xOk;
  };
  auto w = [&] {
    if (!wTried) wOk = wayland_display_reachable();
    wTried = true;
    return wOk;
  };
  bool ok = false;
  if (!toolkit.empty()) {
    // "name[:options]" entries, tried in order by the toolkit.
    size_t at = 0;
    while (!ok && at <= toolkit.size()) {
      size_t end = toolkit.find(';', at);
      if (end == std::string::npos) end = toolkit.size();
      std::string platform = toolkit.substr(at, end - at);
      platform = platform.substr(0, platform.find(':'));
      if (!platform.empty()) ok = needsNoDisplay(platform) || (platform == "xcb" ? x() : w());
      at = end + 1;
    }
  } else {
    ok = (!x11.empty() && x()) || (!wayland.empty() && w());
  }
  if (!ok) {
    std::string names;
    if (!x11.empty()) names = "DISPLAY=" + x11;
    if (!wayland.empty()) names += (names.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + wayland;
    *problem = "the display cannot be reached (" + names + "); going on without windows";
  }
  return ok;
}

}  // namespace

bool x11_display_reachable() { return !variable("DISPLAY").empty() && answersInTime(connectX11); }

bool wayland_display_reachable() { return !variable("WAYLAND_DISPLAY").empty() && answersInTime(connectWayland); }

bool display_available() {
  const std::string x11 = variable("DISPLAY"), wayland = variable("WAYLAND_DISPLAY"),
                    toolkit = variable("QT_QPA_PLATFORM");
  const std::string key = x11 + '\n' + wayland + '\n' + toolkit;
  std::lock_guard<std::mutex> hold(gProbeLock);
  if (gProbe.key != key) {
    std::string problem;
    gProbe.available = probe(x11, wayland, toolkit, &problem);
    gProbe.key = key;
    if (!problem.empty() && !gTold) {
      gTold = true;
      std::fprintf(stderr, "ferljet: %s\n", problem.c_str());
    }
  }
  return gProbe.available;
}
