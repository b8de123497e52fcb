#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace nimbar {

// Desktop-wide settings the panel follows. On Linux the reduce-motion wish
// comes from the settings portal (org.freedesktop.portal.Settings,
// "org.gnome.desktop.interface" "enable-animations" off); without a portal
// nothing is known.
class DesktopSettings {
 public:
  virtual ~DesktopSettings() = default;

  // None when nothing here can tell.
  virtual std::optional<bool> reducesMotion() const = 0;
  // Runs on the main thread after the setting changed.
  virtual void watch(std::function<void()> changed) = 0;
};

std::unique_ptr<DesktopSettings> makeDesktopSettings();

}  // namespace nimbar
