// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/roster.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/storage.h"

// Turns a launch request into a checked list of strings and gives it to the installed launcher or,
// when there is none, to xdg-open as a child process. Both Launch overloads end in one path: check
// the arguments, rewrite documentation URLs, copy the launcher under gLauncherLock, then call it
// with the lock released.
extern char** environ;

namespace {

std::mutex gLauncherLock;
BRosterLauncher gLauncher;

// Runs xdg-open with the arguments as they are. An argument that starts
// with '-' would be taken as an option, so it is refused. The opener may
// live as long as the browser; a detached reaper collects it.
status_t DesktopOpen(const std::string&, const std::vector<std::string>& args) {
  if (args.empty()) return B_BAD_VALUE;
  for (const auto& a : args)
    if (a.empty() || a[0] == '-') return B_BAD_VALUE;
  // posix_spawnp takes mutable pointers, so argv points into these copies; the vector must not
  // grow once the pointers are taken.
  std::vector<std::string> copies = args;
  std::string program = "xdg-open";
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return B_LAUNCH_FAILED;
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return B_OK;
}

const BRoster gRoster;

}  // namespace

const BRoster* be_roster = &gRoster;

std::string map_platform_url(const std::string& url) {
  static const std::string kDocPrefix = "file:///boot/beos/documentation/";
  if (url.compare(0, kDocPrefix.size(), kDocPrefix) != 0) return url;
  BPath docs;
  if (find_directory(B_BEOS_DOCUMENTATION_DIRECTORY, &docs) != B_OK || !docs.Path()) return url;
  std::string path = std::string(docs.Path()) + "/" + url.substr(kDocPrefix.size());
  std::string out = "file://";
  for (char c : path) {
    if (c == ' ') out += "%20";
    else out += c;
  }
  return out;
}

BRosterLauncher set_roster_launcher(BRosterLauncher launcher) {
  std::lock_guard<std::mutex> guard(gLauncherLock);
  BRosterLauncher previous = std::move(gLauncher);
  gLauncher = std::move(launcher);
  return previous;
}

status_t BRoster::Launch(const char* mimeType, int argc, const char* const* args, team_id* appTeam) const {
  if (!mimeType || argc < 0 || (argc > 0 && !args)) return B_BAD_VALUE;
  std::vector<std::string> list;
  for (int i = 0; i < argc; ++i) {
    if (!args[i]) return B_BAD_VALUE;
    list.emplace_back(map_platform_url(args[i]));
  }
  BRosterLauncher launcher;
  {
    std::lock_guard<std::mutex> guard(gLauncherLock);
    // Copied so that the call runs unlocked; a launcher that itself called set_roster_launcher
    // would otherwise block on this mutex.
    launcher = gLauncher;
  }
  status_t st = launcher ? launcher(mimeType, list) : DesktopOpen(mimeType, list);
  // No process id is reported: 1 means started, -1 failed. Arguments refused above leave *appTeam
  // untouched.
  if (appTeam) *appTeam = st == B_OK ? 1 : -1;
  return st;
}

status_t BRoster::Launch(const char* mimeType, BMessage*, team_id* appTeam) const {
  return Launch(mimeType, 0, nullptr, appTeam);
}
