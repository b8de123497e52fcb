/*
 * Translates permission kinds to text names and back, and picks the settings program that can show
 * a kind's page. The page choice builds the candidates for the kind, moves the KDE one forward on
 * a KDE desktop, and takes the first whose program is found on PATH. Nothing is cached, so each
 * call reads the environment again.
 */
#include "onboarding/permissions/permission_kind.h"

#include "core/executable_path.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace nimbar {

namespace {

// Both lookups walk this table, so a new kind needs a row here and a larger array size; without a
// row its name comes out empty.
constexpr std::array<std::pair<PermissionKind, const char*>, 7> names = {{
    {PermissionKind::accessibility, "accessibility"},
    {PermissionKind::screenRecording, "screen-recording"},
    {PermissionKind::systemAudio, "system-audio"},
    {PermissionKind::microphone, "microphone"},
    {PermissionKind::location, "location"},
    {PermissionKind::reminders, "reminders"},
    {PermissionKind::notifications, "notifications"},
}};

}  // namespace

std::optional<PermissionKind> permissionKindFrom(std::string_view name) {
  for (const auto& [kind, text] : names)
    if (name == text) return kind;
  return std::nullopt;
}

std::string permissionKindName(PermissionKind kind) {
  for (const auto& [k, text] : names)
    if (k == kind) return text;
  return {};
}

bool permissionDragsIn(PermissionKind kind) {
  return kind == PermissionKind::accessibility || kind == PermissionKind::screenRecording ||
         kind == PermissionKind::systemAudio;
}

namespace {

// The variable may hold a colon-separated list, hence the substring test rather than equality.
bool desktopIsKde() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop && QString::fromUtf8(desktop).contains("KDE", Qt::CaseInsensitive);
}

}  // namespace

std::optional<PermissionSettingsPage> permissionSettingsPage(PermissionKind kind) {
  std::vector<PermissionSettingsPage> pages;
  const std::vector<std::string> gnome{"gnome-control-center", "org.gnome.Settings"};
  const std::vector<std::string> kde{"systemsettings"};
  if (kind == PermissionKind::notifications) {
    pages = {{"gnome-control-center", {"notifications"}, gnome}, {"systemsettings", {"kcm_notifications"}, kde}};
  } else if (kind == PermissionKind::location) {
    pages = {{"gnome-control-center", {"location"}, gnome}};
  }
  // For notifications the order becomes systemsettings, then gnome-control-center, which stays as
  // the fallback.
  if (desktopIsKde())
    std::stable_partition(pages.begin(), pages.end(), [](const auto& p) { return p.program == "systemsettings"; });
  for (auto& page : pages) {
    if (auto found = executableOnPath(page.program); !found.empty()) {
      // The found path replaces the bare name, so the comparison with "systemsettings" has to come
      // earlier.
      page.program = found;
      return page;
    }
  }
  return std::nullopt;
}

}  // namespace nimbar
