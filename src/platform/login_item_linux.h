#pragma once

#include "platform/login_item.h"

#include <string_view>

namespace nimbar {

// The login item as an XDG autostart entry under `configHome`/autostart.
class LinuxLoginItem : public LoginItem {
 public:
  explicit LinuxLoginItem(std::filesystem::path configHome);

  bool enabled() const override;
  std::optional<std::string> enable(const std::filesystem::path& program) override;
  std::optional<std::string> disable() override;

  // `configHome`/autostart/zarn-nimbar.desktop.
  const std::filesystem::path& entry() const { return entry_; }

 private:
  std::filesystem::path entry_;
};

// $XDG_CONFIG_HOME when it names an absolute path, else ~/.config.
std::filesystem::path nimbarConfigHome();

// `program` as one argument of an Exec= value: always in double quotes, with
// ", `, $ and \ escaped inside them, % doubled, and the string escapes of a
// desktop entry value applied on top (so one backslash becomes four).
std::string desktopExecArgument(std::string_view program);

// The autostart entry that starts `program`.
std::string nimbarAutostartEntry(const std::filesystem::path& program);

// Whether an entry's text leaves it enabled: neither Hidden=true nor
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool desktopEntryEnabled(std::string_view text);

}  // namespace nimbar
