#pragma once

#include "update/release_settings.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace nimbar {

// One release as the catalog document describes it.
struct NimbarRelease {
  struct Asset {
    std::string url;
    std::string sha256;  // 64 lower-case hexadecimal digits
    int64_t size = 0;
    std::string signature;  // base64 Ed25519 signature of signedLine()
  };

  int64_t schemaVersion = 0;
  std::string version;
  int64_t bridgeProtocol = 0;
  std::string minimumSystemVersion;
  std::map<std::string, Asset> platforms;

  // Strict reading: every key present with its type; other keys ignored.
  static std::optional<NimbarRelease> fromJson(const nlohmann::json& value);
  nlohmann::json toJson() const;

  // The asset for this machine, or throws incompatible (rules in order:
  // schema and bridge 1, version and minimum forms, system new enough,
  // platform entry, size 1..512 MiB, digest form, exact asset address).
  const Asset& asset(const std::string& platform, const std::string& systemVersion,
                     const NimbarReleaseSettings& settings) const;
};

// The text a release's asset signature covers.
std::string nimbarSignedLine(const std::string& version, const std::string& platform,
                             int64_t size, const std::string& sha256);
// True when the asset's signature is good under the settings' key.
bool nimbarAssetSigned(const NimbarRelease& release, const std::string& platform,
                       const NimbarRelease::Asset& asset, const NimbarReleaseSettings& settings);

// The catalog document's address and a release asset's expected address.
std::string nimbarManifestUrl(const NimbarReleaseSettings& settings);
std::string nimbarAssetUrl(const NimbarReleaseSettings& settings, const std::string& version,
                           const std::string& architecture);

// "linux-" and the processor name (uname -m), and that processor name.
std::string nimbarArchitecture();
std::string nimbarPlatform();
// The running system's version for release checks: glibc's, always three parts.
std::string nimbarSystemVersion();

inline constexpr int64_t kNimbarMaxAssetSize = 536870912;

// Numeric text comparison: digit runs by value, other characters by code,
// a shorter text that is equal so far is lower. Negative, 0 or positive.
int nimbarCompareVersions(const std::string& a, const std::string& b);

// Base and optional suffix of a version text split at its first "-".
std::pair<std::string, std::optional<std::string>> splitVersion(const std::string& text);
// True when `candidate` is strictly newer than `reference`.
bool companionVersionNewer(const std::string& candidate, const std::string& reference);

}  // namespace nimbar
