#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace nimbar {

// Application icons and names by bundle: on Linux a bundle is a desktop-file
// id or an executable name, looked up as "<id>.desktop" in the XDG data
// folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS). Main thread only.

// The icon (Icon= through the icon theme, or a path). A miss is cached too,
// so an absent application is looked up once.
std::optional<QImage> agentAppIcon(const std::string& bundle);
// The Name= of the desktop file; none for "" or an unknown bundle (misses
// are not cached).
std::optional<std::string> agentBundleAppName(const std::string& bundle);

}  // namespace nimbar
