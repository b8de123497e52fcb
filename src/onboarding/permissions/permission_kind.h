#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbar {

// The desktop permissions the application may need. The names are the
// texts the C functions and the guide take.
enum class PermissionKind { accessibility, screenRecording, systemAudio, microphone, location, reminders, notifications };

// Status codes shared by every permission function.
enum PermissionStatus : int { permissionNotAsked = 0, permissionGranted = 1, permissionDenied = 2, permissionUnknown = 3 };

// The kind of an exact (case-sensitive) name; none for any other text.
std::optional<PermissionKind> permissionKindFrom(std::string_view name);
std::string permissionKindName(PermissionKind kind);
// True for the kinds granted by adding the application to a list.
bool permissionDragsIn(PermissionKind kind);
// The settings page that grants the kind. No kind has one on Linux.
std::optional<std::string> permissionSettingsURL(PermissionKind kind);

}  // namespace nimbar
