#pragma once

#include "onboarding/permissions/permission_kind.h"

#include <functional>
#include <memory>
#include <string>

namespace nimbar {

class LocationLayer;
class NimbarScheduler;

// What the status of the desktop kinds depends on.
enum class PermissionDisplay { none, x11, wayland };

// The sources the permission functions ask. Tests put fakes here.
struct PermissionServices {
  std::function<PermissionDisplay()> display;
  // True while a server owns org.freedesktop.Notifications on the session bus.
  std::function<bool()> notificationServer;
  std::shared_ptr<LocationLayer> location;
  NimbarScheduler* clock = nullptr;
};

// The services of the running desktop: the display from the environment,
// the session bus, the Linux location layer and the system clock.
PermissionServices linuxPermissionServices();
void setPermissionServices(PermissionServices services);

using PermissionCallback = void (*)(const char* json);
using PermissionReply = void (*)(void* context, int status);

// The status code of a kind by name; 3 for a name that is no kind.
int permissionStatus(const std::string& kind);
int permissionStatus(PermissionKind kind);
// Asks for the kind where the system can ask and replies once with the
// outcome: location through the location layer (10 s time-out, a later
// answer reported), microphone on the main thread after returning, every
// other name with 3 before returning.
void permissionPrompt(const std::string& kind, void* context, PermissionReply reply);
// The receiver of status reports; replaces an earlier one.
void permissionInstall(PermissionCallback callback);
// {"kind":"<name>","status":<code>} to the receiver, when there is one.
void permissionReport(PermissionKind kind, int status);
// Opens the guide for the kind; false for texts that are not the guide's
// texts, for a name that is no kind, or a kind without a settings page.
bool permissionGuide(const std::string& kind, const std::string& texts);

}  // namespace nimbar
