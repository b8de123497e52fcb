#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// The user's folders by the XDG base directory rules: the variable when it
// names an absolute path (a relative or empty one is ignored), else the
// standard place under `home`.
std::filesystem::path xdgConfigHome(const std::filesystem::path& home);  // else ~/.config
std::filesystem::path xdgDataHome(const std::filesystem::path& home);    // else ~/.local/share

// $XDG_DATA_DIRS in order, absolute entries only; /usr/local/share then
// /usr/share when it holds none.
std::vector<std::filesystem::path> xdgDataDirs();

// $XDG_RUNTIME_DIR when it names an absolute path.
std::optional<std::filesystem::path> xdgRuntimeDir();

// A desktop entry is a few kilobytes even with many translations.
inline constexpr std::uint64_t kDesktopEntryLimit = 1 << 20;

// The keys of the [Desktop Entry] group of a desktop entry's text, by the
// freedesktop rules: the group runs from the line that is exactly
// "[Desktop Entry]" (blanks around it aside) to the next group header;
// blank lines and lines starting with '#' are comments; blanks around '='
// are ignored; a localised key ("Name[de]") is kept under its whole name;
// the first value of a key counts; the escapes \s \n \t \r \\ are undone.
std::map<std::string, std::string> desktopEntryGroup(std::string_view text);

// The value of `key` ("Name", "Exec", "Icon") in the [Desktop Entry] group
// of a desktop file, as desktopEntryGroup reads it; none when the file is
// no regular file of at most kDesktopEntryLimit bytes (another program's
// file: a FIFO or a device there must not hold the caller, which may be
// painting).
std::optional<std::string> desktopEntryValue(const std::filesystem::path& file, const std::string& key);
// The values of the keys of `keys` that the group holds, read in one pass;
// none as above.
std::optional<std::map<std::string, std::string>> desktopEntryValues(const std::filesystem::path& file,
                                                                     const std::vector<std::string>& keys);

}  // namespace nimbar
