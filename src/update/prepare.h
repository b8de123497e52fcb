#pragma once

#include "update/release.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace nimbar {

// Fetches `url` into `destination` (which must not exist), at most `limit`
// bytes; throws unavailable on any failure.
using NimbarDownload =
    std::function<void(const std::string& url, const std::filesystem::path& destination,
                       int64_t limit)>;


// Removes the staging folders an interrupted install left beside `target`.
// The caller holds the install lock.
void nimbarRemoveLeftovers(const std::filesystem::path& target);

// Proves a release and stages it beside `target` (the installed tree, or
// where a fresh one goes): a private work folder; the asset for this
// machine (incompatible); its signature under the build's key (signature,
// unavailable without a key); the download; size and SHA-256 (checksum);
// only then the archive is unpacked and its tree proven (signature); the
// staging folder ".Zarn-Nimbar-update-<UUID>" (0700) beside the target;
// the copy, proven again. Returns <staging>/ZarnNimbar. On failure neither
// the work folder nor the staging folder remains. Blocks; the caller holds
// the install lock, and leftovers of an interrupted install go first.
std::filesystem::path nimbarPrepare(const NimbarRelease& release,
                                    const std::filesystem::path& target,
                                    const NimbarReleaseSettings& settings,
                                    const NimbarDownload& download);

inline constexpr const char* kNimbarStagingPrefix = ".Zarn-Nimbar-update-";
inline constexpr const char* kNimbarWorkPrefix = "zarn-nimbar-download-";
inline constexpr const char* kNimbarRestartPrefix = "zarn-nimbar-restart-";

}  // namespace nimbar
