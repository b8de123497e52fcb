#pragma once

#include <filesystem>

namespace nimbar {

// Every path of the application derives from a home folder passed in
// (the user's home in the program, a temporary folder in tests).

// ~/.zarn-nimbar: the hooks home (mode 0700).
inline std::filesystem::path hooksHome(const std::filesystem::path& home) {
  return home / ".zarn-nimbar";
}
// ~/.zarn-nimbar/agents.sock: the agent socket.
inline std::filesystem::path agentSocketPath(const std::filesystem::path& home) {
  return hooksHome(home) / "agents.sock";
}
// ~/.zarn-nimbar/agents.pid: the process serving the agent socket.
inline std::filesystem::path agentPidPath(const std::filesystem::path& home) {
  return hooksHome(home) / "agents.pid";
}

}  // namespace nimbar
