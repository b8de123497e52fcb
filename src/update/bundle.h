#pragma once

#include "update/release.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// An installed tree: the folder of the running ZarnNimbar with its programs
// and libraries, the bundle file, MANIFEST and MANIFEST.sig.
inline constexpr const char* kNimbarBundleFile = "nimbar-bundle.json";
inline constexpr const char* kNimbarManifestFile = "MANIFEST";
inline constexpr const char* kNimbarManifestSignatureFile = "MANIFEST.sig";
inline constexpr const char* kNimbarProgramName = "ZarnNimbar";
inline constexpr const char* kNimbarHelperName = "NimbarUpdateHelper";

// The tree's bundle file as a JSON object; none when it is missing,
// unreadable, not JSON or not an object. Never throws.
std::optional<nlohmann::json> nimbarBundleInfo(const std::filesystem::path& tree);

// True when MANIFEST.sig is a good signature of MANIFEST under the key and
// the tree holds exactly what MANIFEST lists: every file with its mode,
// size and SHA-256, every folder and link, links staying inside, nothing
// missing, nothing more.
bool nimbarManifestMatches(const std::filesystem::path& tree, const std::string& publicKey);

// True when the tree is a genuine release of `version` for this system:
// the bundle file names our identifier, exactly this version, bridge
// protocol 1 and a minimum system not above this one, and the manifest
// matches. Never throws.
bool nimbarSignedRelease(const std::filesystem::path& tree, const std::string& version,
                         const NimbarReleaseSettings& settings);

// Size, then SHA-256 in 1 MiB reads; throws checksum on a difference and
// std::system_error when the file cannot be inspected or read.
void verifyNimbarArchive(const std::filesystem::path& file, const NimbarRelease::Asset& asset);

}  // namespace nimbar
