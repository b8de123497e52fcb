#include "onboarding/permissions/permission_kind.h"

#include <array>
#include <utility>

namespace nimbar {

namespace {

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

// Desktop settings grant none of these kinds through a page of their own.
std::optional<std::string> permissionSettingsURL(PermissionKind) { return std::nullopt; }

}  // namespace nimbar
