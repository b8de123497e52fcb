/*
 * Reads a release document from JSON, decides whether this machine may use it, and builds the
 * texts and addresses that decision depends on. fromJson checks presence and types but no values,
 * so a parsed release is still unproven. asset() then applies the value rules and throws
 * incompatible, and nimbarAssetSigned checks the signature over the line built by
 * nimbarSignedLine. The version functions at the end order dotted versions for asset() and
 * suffixed ones for companionVersionNewer.
 */
#include "update/release.h"

#include "platform/crypto/crypto.h"
#include "update/release_error.h"

#include <nlohmann/json.hpp>

#include <gnu/libc-version.h>
#include <sys/utsname.h>

#include <regex>

namespace nimbar {

namespace {

using nlohmann::json;

bool isInt(const json& v) { return v.is_number_integer(); }

std::optional<NimbarRelease::Asset> assetFromJson(const json& v) {
  if (!v.is_object()) return std::nullopt;
  for (const char* key : {"url", "sha256", "size", "signature"})
    if (!v.contains(key)) return std::nullopt;
  if (!v["url"].is_string() || !v["sha256"].is_string() || !isInt(v["size"]) ||
      !v["signature"].is_string())
    return std::nullopt;
  // The JSON library keeps a number above INT64_MAX as unsigned, and reading it as int64_t would
  // wrap: 9223372036854775808 would come out negative. It is refused before the conversion below.
  if (v["size"].is_number_unsigned() && v["size"].get<uint64_t>() > uint64_t(INT64_MAX))
    return std::nullopt;
  return NimbarRelease::Asset{v["url"].get<std::string>(), v["sha256"].get<std::string>(),
                              v["size"].get<int64_t>(), v["signature"].get<std::string>()};
}

// The whole text has to match, so extra characters before or after the pattern refuse it even
// where the pattern has no anchors.
bool fullMatch(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

}  // namespace

// Reading is all or nothing: one malformed platform entry rejects the whole document, even when it
// belongs to another machine.
std::optional<NimbarRelease> NimbarRelease::fromJson(const json& v) {
  if (!v.is_object()) return std::nullopt;
  for (const char* key :
       {"schemaVersion", "version", "bridgeProtocol", "minimumSystemVersion", "platforms"})
    if (!v.contains(key)) return std::nullopt;
  if (!isInt(v["schemaVersion"]) || !v["version"].is_string() || !isInt(v["bridgeProtocol"]) ||
      !v["minimumSystemVersion"].is_string() || !v["platforms"].is_object())
    return std::nullopt;
  // The same wrap-around guard as for an asset's size.
  for (const char* key : {"schemaVersion", "bridgeProtocol"})
    if (v[key].is_number_unsigned() && v[key].get<uint64_t>() > uint64_t(INT64_MAX))
      return std::nullopt;
  NimbarRelease release;
  release.schemaVersion = v["schemaVersion"].get<int64_t>();
  release.version = v["version"].get<std::string>();
  release.bridgeProtocol = v["bridgeProtocol"].get<int64_t>();
  release.minimumSystemVersion = v["minimumSystemVersion"].get<std::string>();
  for (const auto& [key, value] : v["platforms"].items()) {
    auto asset = assetFromJson(value);
    if (!asset) return std::nullopt;
    release.platforms.emplace(key, std::move(*asset));
  }
  return release;
}

json NimbarRelease::toJson() const {
  json platformsJson = json::object();
  for (const auto& [key, a] : platforms)
    platformsJson[key] = {{"url", a.url}, {"sha256", a.sha256}, {"size", a.size},
                          {"signature", a.signature}};
  return {{"schemaVersion", schemaVersion},
          {"version", version},
          {"bridgeProtocol", bridgeProtocol},
          {"minimumSystemVersion", minimumSystemVersion},
          {"platforms", platformsJson}};
}

// The result refers into this release's platforms map, so the release must outlive it. The
// signature is not looked at here; nimbarAssetSigned does that separately.
const NimbarRelease::Asset& NimbarRelease::asset(const std::string& platform,
                                                 const std::string& systemVersion,
                                                 const NimbarReleaseSettings& settings) const {
  // This lambda does not return, and the code below relies on it: found->second would be invalid
  // if a missing platform got past its check.
  auto refuse = [] { throwRelease(NimbarReleaseError::incompatible); };
  if (schemaVersion != 1 || bridgeProtocol != 1) refuse();
  // Three numbers without leading zeros: 1.10.0 passes, 1.02.0 and 1.2 do not. The form is settled
  // before the version becomes part of an address.
  if (!fullMatch(version, R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$)")) refuse();
  if (!fullMatch(minimumSystemVersion, R"(^[0-9]+\.[0-9]+(\.[0-9]+)?$)")) refuse();
  if (nimbarCompareVersions(systemVersion, minimumSystemVersion) < 0) refuse();
  const auto found = platforms.find(platform);
  if (found == platforms.end()) refuse();
  const Asset& a = found->second;
  if (a.size < 1 || a.size > kNimbarMaxAssetSize) refuse();
  if (!fullMatch(a.sha256, "^[a-f0-9]{64}$")) refuse();
  // "linux-x86_64" gives "x86_64". Without a dash, npos + 1 wraps to 0 and the whole text is kept.
  const std::string architecture = platform.substr(platform.find('-') + 1);
  // The address is rebuilt from the settings and compared whole, so the document cannot name
  // another host, version or file.
  if (a.url != nimbarAssetUrl(settings, version, architecture)) refuse();
  return a;
}

// Signer and verifier must build this line byte for byte alike; a change of order, spacing or
// number format invalidates existing signatures. The address is not covered, which is why asset()
// compares it.
std::string nimbarSignedLine(const std::string& version, const std::string& platform,
                             int64_t size, const std::string& sha256) {
  return "zarn-nimbar-release " + version + " " + platform + " " + std::to_string(size) + " " +
         sha256;
}

// `platform` must be the key the asset was found under, since it is part of the signed line. An
// undecodable signature or an empty key counts as unsigned.
bool nimbarAssetSigned(const NimbarRelease& release, const std::string& platform,
                       const NimbarRelease::Asset& asset, const NimbarReleaseSettings& settings) {
  const auto signature = base64Decode(asset.signature);
  if (!signature || settings.publicKey.empty()) return false;
  return ed25519Verify(settings.publicKey,
                       nimbarSignedLine(release.version, platform, asset.size, asset.sha256),
                       *signature);
}

std::string nimbarManifestUrl(const NimbarReleaseSettings& settings) {
  return settings.baseUrl + "/latest/download/nimbar-update.json";
}

// Version 1.2.3 on x86_64 gives "<base>/download/v1.2.3/Zarn.Nimbar_1.2.3_x86_64.tar.zst".
std::string nimbarAssetUrl(const NimbarReleaseSettings& settings, const std::string& version,
                           const std::string& architecture) {
  return settings.baseUrl + "/download/v" + version + "/Zarn.Nimbar_" + version + "_" +
         architecture + ".tar.zst";
}

std::string nimbarArchitecture() {
  struct utsname name {};
  if (uname(&name) != 0) return "unknown";
  return name.machine;
}

std::string nimbarPlatform() { return "linux-" + nimbarArchitecture(); }

// glibc's "2.35" has one dot and becomes "2.35.0". Without the padding it would rank below a
// minimum of "2.35.0", because a shorter text is lower.
std::string nimbarSystemVersion() {
  std::string text = gnu_get_libc_version();
  int dots = 0;
  for (char c : text) dots += c == '.';
  for (; dots < 2; ++dots) text += ".0";
  return text;
}

// For "1.10" and "1.9" the "1" and the dot are equal, then the run "10" is longer than "9", so the
// first is higher.
int nimbarCompareVersions(const std::string& a, const std::string& b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      // Leading zeros are skipped, but one digit stays: "007" becomes "7" and "0" stays "0".
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // With the zeros gone, a longer run is the larger number, and runs of equal length compare
      // as text. Nothing is converted, so long runs cannot overflow.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Leading dashes are dropped and a run of dashes splits once: "1.2.0--beta" gives "1.2.0" and
// "beta". "1.2.0-" has no suffix, and a text that is empty or all dashes comes back unchanged.
std::pair<std::string, std::optional<std::string>> splitVersion(const std::string& text) {
  std::size_t start = text.find_first_not_of('-');
  if (start == std::string::npos) return {text, std::nullopt};
  const std::size_t dash = text.find('-', start);
  if (dash == std::string::npos) return {text.substr(start), std::nullopt};
  std::string rest = text.substr(dash + 1);
  const std::size_t restStart = rest.find_first_not_of('-');
  if (restStart == std::string::npos) return {text.substr(start, dash - start), std::nullopt};
  return {text.substr(start, dash - start), rest.substr(restStart)};
}

// The bases decide first. On equal bases a version without suffix beats one with it, so 1.2.0 is
// newer than 1.2.0-beta, and beta.2 is newer than beta.1. Equal versions give false.
bool companionVersionNewer(const std::string& candidate, const std::string& reference) {
  const auto [baseA, suffixA] = splitVersion(candidate);
  const auto [baseB, suffixB] = splitVersion(reference);
  const int order = nimbarCompareVersions(baseA, baseB);
  if (order != 0) return order > 0;
  if (suffixA && !suffixB) return false;
  if (suffixA && suffixB) return nimbarCompareVersions(*suffixA, *suffixB) > 0;
  return !suffixA && suffixB;
}

}  // namespace nimbar
