#pragma once

#include "settings/settings_section.h"

#include <optional>

namespace nimbar {

class NimbarAuxiliaryWindow;
class NimbarModel;
class NimbarSettingsView;

// The one settings window, made at the first show that finds the panel's
// controller and kept for the life of the process: closing only hides it,
// so it reopens with its section, history, search text and outline.
namespace NimbarSettingsWindow {

// Opens the window or brings it forward, going to `section` when given.
void show(std::optional<NimbarSettingsSection> section = std::nullopt);
// The same for an explicit model (tests, and a process without controller).
void show(NimbarModel* model, std::optional<NimbarSettingsSection> section);
void close();
// Retitles the window in the interface language and rebuilds every text.
void relocalize();
// The window and its root view once made, else null.
NimbarAuxiliaryWindow* window();
NimbarSettingsView* view();

}  // namespace NimbarSettingsWindow

// A section's raw value; null, empty or unknown opens without a section.
void nimbarShowSettings(const char* section);

}  // namespace nimbar

namespace nimbar {
// Fills the panel's settings opener with this window (called at install).
void nimbarUseSettingsWindow();
}  // namespace nimbar
