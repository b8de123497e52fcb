#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The desktop file "<bundle>.desktop" in the XDG data folders
// ($XDG_DATA_HOME, else ~/.local/share; then $XDG_DATA_DIRS, else
// /usr/local/share:/usr/share), "applications" below each; none for an
// empty name or one holding '/'.
std::optional<std::filesystem::path> desktopFileFor(const std::string& bundle);

// The argv that opens `url` with that application: its Exec line split as
// the desktop-entry rules quote it, %u/%U/%f/%F replaced by the address
// (appended when there is no such code), other field codes dropped. Empty
// when there is no desktop file or no Exec line.
std::vector<std::string> desktopFileCommand(const std::string& bundle, const std::string& url);

}  // namespace nimbar
