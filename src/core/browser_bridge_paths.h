#pragma once

#include "core/paths.h"

#include <filesystem>
#include <string_view>

namespace nimbar {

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
