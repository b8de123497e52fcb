/*
 * Checks the rules for a release record in memory, with no server and no files: which records are
 * accepted for a platform, how they pass through JSON, how versions are ordered, and which texts
 * the errors have. The record tests start from goodRelease, which passes all the rules, and spoil
 * a copy of it, so a refusal comes from the change made. When a rule is added to the release code,
 * goodRelease must still satisfy it or the cases that expect acceptance fail.
 */
#include "update/release.h"
#include "update/release_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace nimbar {
namespace {

const NimbarReleaseSettings kSettings{"https://host.example/rel", {"host.example"}, ""};
// Sixty-four lower-case hex digits, the length of a SHA-256 digest in text. No archive is hashed
// here, so the form is all that counts.
const std::string kDigest(64, 'a');

NimbarRelease goodRelease() {
  NimbarRelease r;
  r.schemaVersion = 1;
  r.version = "1.2.3";
  r.bridgeProtocol = 1;
  r.minimumSystemVersion = "2.31";
  // The address is built from the same settings and version that the check is given. A case that
  // changes the version and still expects acceptance has to rebuild the address too, as the 0.0.0
  // and 10.20.30 rows do.
  r.platforms["linux-x86_64"] = {nimbarAssetUrl(kSettings, "1.2.3", "x86_64"), kDigest, 1000, "c2ln"};
  return r;
}

// Turns the outcome into a value a table can compare: empty when the asset is accepted, otherwise
// the error carried by the failure. Another type of exception is not caught and fails the test.
std::optional<NimbarReleaseError> refusal(const NimbarRelease& r, const std::string& system = "2.36.0") {
  try {
    r.asset("linux-x86_64", system, kSettings);
    return std::nullopt;
  } catch (const NimbarReleaseFailure& failure) {
    return failure.error();
  }
}

TEST(ReleaseAsset, RulesRefuseWithIncompatibleInOrder) {
  struct Case {
    const char* name;
    std::function<void(NimbarRelease&)> change;
    bool accepted;
    std::string system = "2.36.0";
  };
  // The return type is spelled out as a reference. Without it the lambda would return a copy and
  // the edits in the rows below would be lost.
  auto asset = [](NimbarRelease& r) -> NimbarRelease::Asset& { return r.platforms["linux-x86_64"]; };
  // The limits are tested from both sides: 512 MiB passes and one byte more does not, a digest of
  // 64 digits passes while 63 and 65 do not. For the system 2.36.0, a minimum of 2.36 or 2.36.0
  // passes and 2.37 is refused.
  const std::vector<Case> cases = {
      {"good", [](NimbarRelease&) {}, true},
      {"schema 2", [](NimbarRelease& r) { r.schemaVersion = 2; }, false},
      {"bridge 0", [](NimbarRelease& r) { r.bridgeProtocol = 0; }, false},
      {"bridge 2", [](NimbarRelease& r) { r.bridgeProtocol = 2; }, false},
      {"version 1.2", [](NimbarRelease& r) { r.version = "1.2"; }, false},
      {"version 01.2.3", [](NimbarRelease& r) { r.version = "01.2.3"; }, false},
      {"version beta", [](NimbarRelease& r) { r.version = "1.2.3-beta"; }, false},
      {"version letter", [](NimbarRelease& r) { r.version = "v1.2.3"; }, false},
      {"minimum 2", [](NimbarRelease& r) { r.minimumSystemVersion = "2"; }, false},
      {"minimum four parts", [](NimbarRelease& r) { r.minimumSystemVersion = "2.1.1.1"; }, false},
      {"minimum above system", [](NimbarRelease& r) { r.minimumSystemVersion = "2.37"; }, false},
      {"minimum equal to system base", [](NimbarRelease& r) { r.minimumSystemVersion = "2.36"; }, true},
      {"minimum three parts", [](NimbarRelease& r) { r.minimumSystemVersion = "2.36.0"; }, true},
      {"no platform", [](NimbarRelease& r) { r.platforms = {{"linux-riscv64", {}}}; }, false},
      {"size 0", [&](NimbarRelease& r) { asset(r).size = 0; }, false},
      {"size negative", [&](NimbarRelease& r) { asset(r).size = -5; }, false},
      {"size over 512 MiB", [&](NimbarRelease& r) { asset(r).size = kNimbarMaxAssetSize + 1; }, false},
      {"size 512 MiB", [&](NimbarRelease& r) { asset(r).size = kNimbarMaxAssetSize; }, true},
      {"digest upper case", [&](NimbarRelease& r) { asset(r).sha256 = std::string(64, 'A'); }, false},
      {"digest 63", [&](NimbarRelease& r) { asset(r).sha256 = std::string(63, 'a'); }, false},
      {"digest 65", [&](NimbarRelease& r) { asset(r).sha256 = std::string(65, 'a'); }, false},
      {"url case", [&](NimbarRelease& r) { asset(r).url = "https://HOST.example/rel/download/v1.2.3/Zarn.Nimbar_1.2.3_x86_64.tar.zst"; }, false},
      {"url query", [&](NimbarRelease& r) { asset(r).url += "?x=1"; }, false},
      {"url slash", [&](NimbarRelease& r) { asset(r).url += "/"; }, false},
      {"url of another version", [&](NimbarRelease& r) { asset(r).url = nimbarAssetUrl(kSettings, "1.2.4", "x86_64"); }, false},
      {"0.0.0", [&](NimbarRelease& r) { r.version = "0.0.0"; asset(r).url = nimbarAssetUrl(kSettings, "0.0.0", "x86_64"); }, true},
      {"10.20.30", [&](NimbarRelease& r) { r.version = "10.20.30"; asset(r).url = nimbarAssetUrl(kSettings, "10.20.30", "x86_64"); }, true},
  };
  for (const auto& c : cases) {
    // A fresh record for each row, so one row's change cannot reach the next.
    NimbarRelease r = goodRelease();
    c.change(r);
    const auto result = refusal(r, c.system);
    if (c.accepted) {
      EXPECT_FALSE(result.has_value()) << c.name;
    } else {
      // An accepted record gives an empty result, which also differs from the error, so this line
      // catches both a missing refusal and a wrong error.
      EXPECT_EQ(result, NimbarReleaseError::incompatible) << c.name;
    }
  }
}

// An unknown key is dropped on decoding, so the record written back equals the one without it. A
// missing key or a value of the wrong type makes fromJson return nothing: true does not pass for
// the number 1, 1.5 is not rounded, and "1000" in quotes is not a size.
TEST(ReleaseRecord, StrictJsonKeepsExtraKeysOutAndRefusesWrongTypes) {
  nlohmann::json good = goodRelease().toJson();
  good["extra"] = "ignored";
  const auto decoded = NimbarRelease::fromJson(good);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->toJson(), goodRelease().toJson());
  const std::vector<std::function<void(nlohmann::json&)>> breaks = {
      [](nlohmann::json& j) { j.erase("minimumSystemVersion"); },
      [](nlohmann::json& j) { j["schemaVersion"] = true; },
      [](nlohmann::json& j) { j["schemaVersion"] = 1.5; },
      [](nlohmann::json& j) { j["version"] = 123; },
      [](nlohmann::json& j) { j["platforms"]["linux-x86_64"].erase("signature"); },
      [](nlohmann::json& j) { j["platforms"]["linux-x86_64"]["size"] = "1000"; },
      [](nlohmann::json& j) { j["platforms"] = nlohmann::json::array(); },
  };
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    nlohmann::json broken = goodRelease().toJson();
    breaks[i](broken);
    EXPECT_FALSE(NimbarRelease::fromJson(broken)) << i;
  }
}

// Parts compare as numbers, so 14.10 is above 14.9 although it sorts lower as text. When the
// shared parts are equal the longer version is higher: 14.5 is below 14.5.0.
TEST(ReleaseVersions, NumericOrderSplitAndNewer) {
  EXPECT_GT(nimbarCompareVersions("14.10", "14.9"), 0);
  EXPECT_LT(nimbarCompareVersions("14.5", "14.5.0"), 0);
  EXPECT_EQ(nimbarCompareVersions("1.2.3", "1.2.3"), 0);
  EXPECT_GT(nimbarCompareVersions("2.36.0", "2.36"), 0);

  using Split = std::pair<std::string, std::optional<std::string>>;
  // The split is at the first dash, so 1.2.3-rc-2 keeps rc-2 whole. A dash with nothing after it
  // gives no suffix, and a lone dash comes back unchanged as the version.
  EXPECT_EQ(splitVersion("1.2.3"), Split("1.2.3", std::nullopt));
  EXPECT_EQ(splitVersion("1.2.3-beta.1"), Split("1.2.3", "beta.1"));
  EXPECT_EQ(splitVersion("1.2.3-rc-2"), Split("1.2.3", "rc-2"));
  EXPECT_EQ(splitVersion("1.2.3-"), Split("1.2.3", std::nullopt));
  EXPECT_EQ(splitVersion("-"), Split("-", std::nullopt));
  EXPECT_EQ(splitVersion(""), Split("", std::nullopt));

  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // The numbers decide first. When they are equal, a version without a suffix beats one with a
  // suffix, and two suffixes are compared with their numbers as numbers, so beta.10 is newer than
  // beta.2. Equal versions are not newer.
  for (const Case& c : std::vector<Case>{{"1.2.10", "1.2.9", true},
                                         {"1.2.3", "1.2.3", false},
                                         {"1.2.3", "1.2.3-beta", true},
                                         {"1.2.3-beta", "1.2.3", false},
                                         {"1.2.3-beta.10", "1.2.3-beta.2", true},
                                         {"1.2.3-rc", "1.2.3-beta", true},
                                         {"2.0", "1.9.9", true},
                                         {"1.2.0", "1.2", true},
                                         {"1.0.0", "0", true}})
    EXPECT_EQ(companionVersionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(ReleaseErrors, EveryCaseHasBothTexts) {
  // Walks the enum by number, which relies on busy being its last value and on there being no
  // gaps. A value added after busy would not be visited.
  for (int i = 0; i <= int(NimbarReleaseError::busy); ++i) {
    const auto e = NimbarReleaseError(i);
    EXPECT_FALSE(nimbarReleaseErrorText(e, true).empty());
    EXPECT_FALSE(nimbarReleaseErrorText(e, false).empty());
    EXPECT_NE(nimbarReleaseErrorText(e, true), nimbarReleaseErrorText(e, false));
  }
  EXPECT_EQ(nimbarReleaseErrorText(NimbarReleaseError::nothing, true), "Nimbar is up to date.");
  EXPECT_EQ(nimbarReleaseErrorText(NimbarReleaseError::busy, false),
            "已有 Nimbar 安装或更新正在进行，请稍后重试。");
}

TEST(ReleaseSystem, PlatformAndSystemVersionHaveTheirForms) {
  EXPECT_EQ(nimbarPlatform().rfind("linux-", 0), 0u);
  const std::string system = nimbarSystemVersion();
  // Two dots mean three parts, the same form as the 2.36.0 that the asset cases use as their
  // system.
  EXPECT_EQ(std::count(system.begin(), system.end(), '.'), 2) << system;
}

}  // namespace
}  // namespace nimbar
