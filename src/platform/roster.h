// SPDX-License-Identifier: GPL-2.0-or-later
// BRoster: starts the preferred application for a document type. On Linux
// the desktop's opener (xdg-open) takes the arguments directly, never
// through a shell. Tests swap the launcher for a recorder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/support_defs.h"

class BMessage;

// Receives the type and the arguments; returns B_OK when started.
using BRosterLauncher = std::function<status_t(const std::string& mimeType, const std::vector<std::string>& args)>;

class BRoster {
 public:
  // args are handed over as separate arguments (a URL or a file path).
  status_t Launch(const char* mimeType, int argc, const char* const* args, team_id* appTeam = nullptr) const;
  status_t Launch(const char* mimeType, BMessage* initialMessage = nullptr, team_id* appTeam = nullptr) const;
};

extern const BRoster* be_roster;

// The platform's own documentation folder appears in file URLs as
// file:///boot/beos/documentation/...; such a URL is pointed at the folder
// find_directory gives for the documentation, with spaces percent-encoded.
// Any other text is returned as it is.
std::string map_platform_url(const std::string& url);

// Installs a launcher (null: the desktop opener) and returns the previous.
BRosterLauncher set_roster_launcher(BRosterLauncher launcher);
