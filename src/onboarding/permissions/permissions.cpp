/*
 * Answers permission status and prompt requests from a replaceable set of services, and passes
 * status reports to one installed callback. Status is worked out afresh on each request, while a
 * location prompt lives on in gPendingLocation until it is done. The services, the callback and
 * that prompt are shared by all functions here and have no lock.
 */
#include "onboarding/permissions/permissions.h"

#include "platform/wayland_session.h"

#include "onboarding/permissions/permission_guide.h"

#include "model/scheduler.h"
#include "onboarding/permissions/location_prompt.h"
#include "onboarding/permissions/permission_guide_texts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdlib>

namespace nimbar {

namespace {

constexpr double locationTimeout = 10.0;

PermissionCallback gCallback = nullptr;
// Keeps the latest location prompt until its onDone fires, or until a newer prompt or new services
// displace it.
std::shared_ptr<LocationPrompt> gPendingLocation;

// Built on first use, not at load; setPermissionServices assigns through the returned reference.
PermissionServices& services() {
  static PermissionServices current = linuxPermissionServices();
  return current;
}

bool hasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

PermissionDisplay displayFromEnvironment() {
  // An X11 session with a stray WAYLAND_DISPLAY is an X11 session.
  if (nimbarWaylandSession()) return PermissionDisplay::wayland;
  // Tested after Wayland, because a Wayland session often sets DISPLAY too, for its X11
  // compatibility server.
  if (hasEnv("DISPLAY")) return PermissionDisplay::x11;
  return PermissionDisplay::none;
}

bool sessionBusHasNotificationServer() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  // An error reply from the bus reads as false, the same as no server.
  return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
}

// X11 has no per-application grant for these kinds; elsewhere the answer is unknown (3), not
// denied.
int onX11(bool x11) { return x11 ? permissionGranted : permissionUnknown; }

void promptLocation(void* context, PermissionReply reply) {
  auto prompt = std::make_shared<LocationPrompt>(
      *services().location, [context, reply](int status) { reply(context, status); },
      [](int status) { permissionReport(PermissionKind::location, status); });
  // The comparison matters when a second prompt has replaced the first: the first one finishing
  // late must not drop the second.
  prompt->onDone = [](LocationPrompt* done) {
    if (gPendingLocation.get() == done) gPendingLocation.reset();
  };
  // Stored before start, so a prompt that finishes during start still finds itself here and is
  // cleared.
  gPendingLocation = prompt;
  prompt->start(*services().clock, locationTimeout);
}

}  // namespace

PermissionServices linuxPermissionServices() {
  PermissionServices s;
  s.display = displayFromEnvironment;
  s.notificationServer = sessionBusHasNotificationServer;
  s.location = std::make_shared<LinuxLocationLayer>();
  s.clock = &NimbarScheduler::system();
  return s;
}

void setPermissionServices(PermissionServices replacement) {
  // The pending prompt was given the old location layer, so it is released before that layer is
  // replaced.
  gPendingLocation.reset();
  services() = std::move(replacement);
}

int permissionStatus(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::accessibility:
    case PermissionKind::screenRecording: return onX11(services().display() == PermissionDisplay::x11);
    case PermissionKind::microphone: return permissionGranted;
    case PermissionKind::notifications:
      return services().notificationServer() ? permissionGranted : permissionUnknown;
    case PermissionKind::location: return services().location->status();
    case PermissionKind::systemAudio:
    case PermissionKind::reminders: return permissionUnknown;
  }
  return permissionUnknown;
}

int permissionStatus(const std::string& name) {
  const auto kind = permissionKindFrom(name);
  return kind ? permissionStatus(*kind) : permissionUnknown;
}

void permissionPrompt(const std::string& name, void* context, PermissionReply reply) {
  if (!reply) return;
  const auto kind = permissionKindFrom(name);
  if (kind == PermissionKind::location) return promptLocation(context, reply);
  // With an application object the reply is scheduled, so `context` must stay valid until it runs;
  // without one, the code falls through to the immediate reply below.
  if (kind == PermissionKind::microphone && QCoreApplication::instance()) {
    services().clock->after(0, [context, reply] { reply(context, permissionStatus(PermissionKind::microphone)); });
    return;
  }
  // A name that is no kind leaves `kind` empty, which compares unequal to microphone and so gives
  // 3.
  reply(context, kind == PermissionKind::microphone ? permissionGranted : permissionUnknown);
}

void permissionInstall(PermissionCallback callback) { gCallback = callback; }

void permissionReport(PermissionKind kind, int status) {
  if (!gCallback) return;
  // The names in the kind table hold only letters and hyphens, so no escaping is needed; a granted
  // location gives {"kind":"location","status":1}.
  const std::string text = "{\"kind\":\"" + permissionKindName(kind) + "\",\"status\":" + std::to_string(status) + "}";
  // The pointer is valid only during the call; a receiver that needs the text later must copy it.
  gCallback(text.c_str());
}

bool permissionGuide(const std::string& name, const std::string& texts) {
  const auto decoded = permissionGuideTextsFrom(texts);
  // Undecodable texts stop here, before a guide already on screen would be ended.
  if (!decoded) return false;
  return openPermissionGuide(name, *decoded, true, permissionGuideDesktop(), permissionGuideSurfaces(),
                             NimbarScheduler::system());
}

}  // namespace nimbar
