#pragma once

#include <functional>
#include <string>

namespace nimbar {

// Reads one environment variable; "" when it is unset.
using NimbarEnvironment = std::function<std::string(const char* name)>;
NimbarEnvironment nimbarProcessEnvironment();

// Whether the desktop session is a Wayland one: XDG_SESSION_TYPE says
// "wayland", or it names another type than "x11" (none, or "tty" for a
// compositor started from a console) and WAYLAND_DISPLAY is set. A session
// that says "x11" is X11 whatever else is set (a nested compositor's socket).
bool nimbarWaylandSession(const NimbarEnvironment& env);
bool nimbarWaylandSession();

}  // namespace nimbar
