#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nimbar {

// Starting the application at login. On Linux an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/zarn-nimbar.desktop.
class LoginItem {
 public:
  virtual ~LoginItem() = default;

  // Present, readable, and neither Hidden=true nor
  // X-GNOME-Autostart-enabled=false.
  virtual bool enabled() const = 0;
  // Writes the entry (atomically) for `program`; an error text on failure.
  virtual std::optional<std::string> enable(const std::filesystem::path& program) = 0;
  // Removes the entry; an error text on failure (a missing entry is fine).
  virtual std::optional<std::string> disable() = 0;
};

std::unique_ptr<LoginItem> makeLoginItem();

}  // namespace nimbar
