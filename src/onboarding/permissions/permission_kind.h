#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The desktop's settings page for a kind: a control-centre program (found
// on PATH), its arguments, and the classes (WM_CLASS, either part, any case)
// of the window it opens.
struct PermissionSettingsPage {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> windowClasses;
  bool operator==(const PermissionSettingsPage&) const = default;
};
// GNOME's gnome-control-center ("notifications", "location") and KDE's
// systemsettings ("kcm_notifications"), the desktop XDG_CURRENT_DESKTOP names
// tried first; none for a kind no desktop has a page for, or when no such
// program is installed.
std::optional<PermissionSettingsPage> permissionSettingsPage(PermissionKind kind);

}  // namespace nimbar
