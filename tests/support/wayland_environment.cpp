/*
 * Layers the session's variables, the platform choice and the home folders over a map taken by
 * value, so the caller's own map stays as it was.
 */
#include "wayland_environment.h"

namespace nimbar::test {

std::map<std::string, std::string> waylandProgramEnvironment(std::map<std::string, std::string> env,
                                                             const WestonDesktop& weston,
                                                             const std::filesystem::path& home,
                                                             const std::filesystem::path& configHome,
                                                             const std::string& platform) {
  for (const auto& [key, value] : weston.session()) env[key] = value;
  // Erased first, so a platform already in `env` cannot survive when `platform` is empty.
  env.erase("QT_QPA_PLATFORM");
  if (!platform.empty()) env["QT_QPA_PLATFORM"] = platform;
  env["HOME"] = home.string();
  env["XDG_CONFIG_HOME"] = configHome.string();
  return env;
}

}  // namespace nimbar::test
