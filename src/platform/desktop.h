// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop session the process runs in: only the platform stand-in looks
// at the session's environment.
#pragma once

// True when a display (X11 or Wayland) is there to show windows on: its
// variable is set and the display answers (a stale DISPLAY=:77, or a
// compositor that is gone, counts as none). When the toolkit is told which
// platform to use (QT_QPA_PLATFORM), a platform that needs no display
// (offscreen, for tests) counts as one. The first time a display is named
// but cannot be reached, a line on stderr says so.
bool display_available();

// The displays themselves: an X connection opens (DISPLAY), the Wayland
// compositor answers (WAYLAND_DISPLAY). False when the variable is not set.
// Each waits at most a few seconds.
bool x11_display_reachable();
bool wayland_display_reachable();
