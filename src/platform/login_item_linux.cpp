/*
 * Turns starting at login on and off by writing or removing one desktop entry below the
 * configuration directory. Only the entry's path is kept: its state is read from disk at each
 * question, so a change made by another program shows at once.
 */
#include "platform/login_item_linux.h"

#include "core/files.h"
#include "core/language.h"
#include "core/fd/regular_file.h"
#include "core/xdg.h"

#include <cstdlib>
#include <system_error>

namespace nimbar {

namespace {

// Escapes of a desktop entry's string values.
std::string escapedValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// The entry's text; none when it is missing, not a regular file (checked on
// the descriptor opened without blocking), larger than a desktop entry may
// be or unreadable.
std::optional<std::string> readEntry(const std::filesystem::path& entry) {
  return readRegularFile(entry, kDesktopEntryLimit);
}

std::string failure(std::string_view chinese, std::string_view english, const std::filesystem::path& path) {
  return L(chinese, english) + " " + path.string();
}

}  // namespace

std::unique_ptr<LoginItem> makeLoginItem() { return std::make_unique<LinuxLoginItem>(nimbarConfigHome()); }

std::filesystem::path nimbarConfigHome() {
  return xdgConfigHome(userHome());
}

// Two layers of escaping, in this order: quoting for the Exec argument, then the escapes of a
// string value. The path /opt/a$b is first quoted with \$ and ends in the file as "/opt/a\\$b". A
// percent sign is doubled because a single one starts a field code.
std::string desktopExecArgument(std::string_view program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return escapedValue(quoted);
}

std::string nimbarAutostartEntry(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zarn Nimbar\n"
         "Exec=" + desktopExecArgument(program.string()) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool desktopEntryEnabled(std::string_view text) {
  const auto entry = desktopEntryGroup(text);
  const auto is = [&](const char* key, std::string_view value) {
    const auto it = entry.find(key);
    return it != entry.end() && it->second == value;
  };
  // Only these exact values switch the entry off; a missing key leaves it on.
  return !is("Hidden", "true") && !is("X-GNOME-Autostart-enabled", "false");
}

LinuxLoginItem::LinuxLoginItem(std::filesystem::path configHome)
    : entry_(std::move(configHome) / "autostart" / "zarn-nimbar.desktop") {}

bool LinuxLoginItem::enabled() const {
  auto text = readEntry(entry_);
  // An entry that is missing or unreadable counts as off.
  return text && desktopEntryEnabled(*text);
}

std::optional<std::string> LinuxLoginItem::enable(const std::filesystem::path& program) {
  std::error_code ec;
  // An entry that is there but cannot be read is not ours to replace.
  if (std::filesystem::exists(entry_, ec) && !readEntry(entry_))
    return failure("无法读取自启动文件", "Cannot read the autostart file", entry_);
  std::filesystem::create_directories(entry_.parent_path(), ec);
  // A readable entry is replaced whole, so a Hidden=true in it goes away. The path is made
  // absolute because a relative one would depend on the directory the desktop starts programs in.
  if (!writeFileAtomically(entry_, nimbarAutostartEntry(std::filesystem::absolute(program, ec)), FileOwner::otherProgram))
    return failure("无法写入自启动文件", "Cannot write the autostart file", entry_);
  return std::nullopt;
}

std::optional<std::string> LinuxLoginItem::disable() {
  std::error_code ec;
  // remove sets no error for a file that is not there, so disabling twice succeeds.
  std::filesystem::remove(entry_, ec);
  if (ec) return failure("无法删除自启动文件", "Cannot remove the autostart file", entry_);
  return std::nullopt;
}

}  // namespace nimbar
