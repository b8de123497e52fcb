#pragma once

#include <filesystem>
#include <optional>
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

}  // namespace nimbar
