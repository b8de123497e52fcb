#pragma once

#include <string>
#include <vector>

namespace nimbar {

// What the release module trusts, fixed when the programs are built
// (NIMBAR_RELEASE_* build settings); tests pass their own.
struct NimbarReleaseSettings {
  // The release host's base address, without a trailing slash.
  std::string baseUrl;
  // The hosts a download may be redirected to (exact names).
  std::vector<std::string> redirectHosts;
  // The raw 32-byte Ed25519 public key releases are signed with; empty
  // means releases cannot be proven, so nothing is downloaded.
  std::string publicKey;
};

// The application's identifier, carried by every release's bundle file.
inline constexpr const char* kNimbarBundleIdentifier = "app.zarn.nimbar";

// The settings this build was made with.
const NimbarReleaseSettings& nimbarBuildReleaseSettings();

}  // namespace nimbar
