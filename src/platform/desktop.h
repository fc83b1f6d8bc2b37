// The desktop session the process runs in: only the platform stand-in looks
// at the session's environment.
#pragma once

// True when a display (X11 or Wayland) is there to show windows on.
bool display_available();
