#pragma once

#include "weston_desktop.h"

#include <filesystem>
#include <map>
#include <string>

namespace nimbar::test {

// `env` made the environment of a program of `weston`'s Wayland session
// that lives in the home `home` (its settings in `configHome`): the
// session's variables over it, and no Qt platform unless `platform` names
// one, as a Wayland session starts its programs.
std::map<std::string, std::string> waylandProgramEnvironment(std::map<std::string, std::string> env,
                                                             const WestonDesktop& weston,
                                                             const std::filesystem::path& home,
                                                             const std::filesystem::path& configHome,
                                                             const std::string& platform = {});

}  // namespace nimbar::test
