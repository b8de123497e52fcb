/*
 * Decides from environment variables whether the session is Wayland, reading them through a
 * replaceable function.
 */
#include "platform/wayland_session.h"

#include <cstdlib>

namespace nimbar {

NimbarEnvironment nimbarProcessEnvironment() {
  return [](const char* name) {
    // getenv returns null for an unset name, which std::string must not be built from.
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
}

bool nimbarWaylandSession(const NimbarEnvironment& env) {
  const std::string type = env("XDG_SESSION_TYPE");
  if (type == "wayland") return true;
  return type != "x11" && !env("WAYLAND_DISPLAY").empty();
}

bool nimbarWaylandSession() { return nimbarWaylandSession(nimbarProcessEnvironment()); }

}  // namespace nimbar
