#pragma once

#include "update/release.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace nimbar::test {

// Runs a command (argv form), returns its exit status and standard output.
int runCommand(const std::vector<std::string>& args, std::string* output = nullptr);

// An Ed25519 key pair made by openssl in `folder`.
struct ReleaseKey {
  std::filesystem::path pem;
  std::string publicKey;  // raw 32 bytes
  std::string publicBase64;
};
ReleaseKey makeReleaseKey(const std::filesystem::path& folder, const std::string& name = "key");

// The tests' release settings: the key, base address and redirect hosts.
NimbarReleaseSettings testSettings(const ReleaseKey& key,
                                   const std::string& baseUrl = "https://127.0.0.1:1/rel",
                                   std::vector<std::string> hosts = {"127.0.0.1"});

// A release made by scripts/package-release from every file in `from`:
// <out>/ZarnNimbar (the tree), the archive, and the catalog entry.
struct PackagedRelease {
  std::filesystem::path tree;
  std::filesystem::path archive;
  nlohmann::json entry;  // {"linux-<arch>": {url, sha256, size, signature}}
  NimbarRelease release() const;
  std::string version;
};
PackagedRelease packageRelease(const std::filesystem::path& from, const std::string& version,
                               const ReleaseKey& key, const std::filesystem::path& out,
                               const std::string& baseUrl = "https://127.0.0.1:1/rel",
                               const std::vector<std::string>& extra = {});

// A folder of small files to package: a program, a library, a link.
void makeReleaseFiles(const std::filesystem::path& folder, const std::string& marker = "one");

}  // namespace nimbar::test
