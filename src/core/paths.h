#pragma once

#include <filesystem>
#include <string_view>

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

// Names shared by the application and the browser host program.

// The host's registered native-messaging name: the manifests' "name" and
// file name, and the name the browser extension connects to.
inline constexpr std::string_view browserBridgeHostName = "com.zarnnimbar.bridge";

// ~/.zarn-nimbar/browser: every running host publishes its request socket
// <pid>.sock and its info file <pid>.json here.
inline std::filesystem::path browserBridgeDirectory(const std::filesystem::path& home) {
  return hooksHome(home) / "browser";
}

}  // namespace nimbar
