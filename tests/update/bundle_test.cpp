/*
 * Checks when an unpacked release tree counts as genuine and when a packed archive matches its
 * published size and digest. The fixture packages and signs one 1.4.0 release for each test. Tests
 * then either damage a copy of that tree after signing, or package again with other bundle values
 * so that the signature is good and only the rule under test can refuse it. The last one joins
 * both halves by unpacking the archive and verifying the result.
 */
#include "release_fixture.h"
#include "temp_home.h"
#include "update/archive.h"
#include "update/bundle.h"
#include "update/release_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// home_ is declared first and so destroyed last, after the key and the package whose paths lie
// inside it.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = test::makeReleaseKey(home_ / "keys");
    test::makeReleaseFiles(home_ / "files");
    packaged_ = test::packageRelease(home_ / "files", "1.4.0", key_, home_ / "out");
  }
  // A fresh copy of the packaged tree to change.
  fs::path copyTree(const std::string& name) {
    // copy_symlinks keeps links as links. Following them would put a file where the signed tree
    // has a link.
    const fs::path to = home_ / name;
    fs::copy(packaged_.tree, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return to;
  }
  TempHome home_;
  test::ReleaseKey key_;
  test::PackagedRelease packaged_;
};

TEST_F(BundleTest, PackagedTreeIsAGenuineReleaseOfItsVersionOnly) {
  const auto settings = test::testSettings(key_);
  EXPECT_TRUE(nimbarSignedRelease(packaged_.tree, "1.4.0", settings));
  EXPECT_FALSE(nimbarSignedRelease(packaged_.tree, "1.4.1", settings));
  const auto info = nimbarBundleInfo(packaged_.tree);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["identifier"], kNimbarBundleIdentifier);
  EXPECT_FALSE(nimbarBundleInfo(home_ / "files"));
}

// A bundle file nested past the JSON reader's limit is no bundle, however
// small: it is read as any other JSON from outside.
TEST_F(BundleTest, ABundleFileNestedTooDeepIsNoBundle) {
  // The text is valid JSON with the right identifier and only about 60 KB long, so depth alone can
  // refuse it. The second text, 100 arrays deep, has no identifier and is still read:
  // nimbarBundleInfo returning a value does not make a tree a genuine release.
  const fs::path tree = copyTree("deep");
  const std::string deep = "{\"identifier\":\"" + std::string(kNimbarBundleIdentifier) + "\",\"nested\":" +
                           std::string(30'000, '[') + std::string(30'000, ']') + "}";
  test::writeText(tree / kNimbarBundleFile, deep);
  EXPECT_FALSE(nimbarBundleInfo(tree));
  test::writeText(tree / kNimbarBundleFile, "{\"nested\":" + std::string(100, '[') + std::string(100, ']') + "}");
  EXPECT_TRUE(nimbarBundleInfo(tree));
}

TEST_F(BundleTest, AnyChangeAfterSigningIsRefused) {
  const auto settings = test::testSettings(key_);
  const auto other = test::makeReleaseKey(home_ / "keys", "other");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  // Rewrites the bundle file with one value changed and leaves the manifest and its signature as
  // they were.
  auto editBundle = [](const fs::path& tree, const char* key, nlohmann::json value) {
    auto info = *nimbarBundleInfo(tree);
    info[key] = value;
    test::writeText(tree / kNimbarBundleFile, info.dump());
  };
  // The last two cases are easy to misread. The other key makes a well-formed signature over an
  // unchanged manifest, so it fails for its key alone. The edited bundle file gets bridgeProtocol
  // 1, a value that is accepted when signed, so it is the edit after signing that is refused.
  const std::vector<Case> cases = {
      {"a file changed", [](const fs::path& t) { test::writeText(t / "lib/libzarn_core.so", "library two"); }},
      {"an extra file", [](const fs::path& t) { test::writeText(t / "extra", ""); }},
      {"an extra folder", [](const fs::path& t) { fs::create_directory(t / "more"); }},
      {"a missing file", [](const fs::path& t) { fs::remove(t / "lib/libzarn_core.so"); }},
      {"a mode changed", [](const fs::path& t) { ::chmod((t / "ZarnNimbar").c_str(), 0775); }},
      {"a link retargeted", [](const fs::path& t) { fs::remove(t / "libzarn_core.so"); fs::create_symlink("ZarnNimbar", t / "libzarn_core.so"); }},
      {"no signature", [](const fs::path& t) { fs::remove(t / kNimbarManifestSignatureFile); }},
      {"signed by another key", [&](const fs::path& t) {
         test::runCommand({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", other.pem.string(), "-in",
                           (t / kNimbarManifestFile).string(), "-out", (t / kNimbarManifestSignatureFile).string()});
       }},
      {"bundle file edited", [&](const fs::path& t) { editBundle(t, "bridgeProtocol", 1); }},
  };
  for (const auto& c : cases) {
    const fs::path tree = copyTree(std::string("case-") + c.name);
    // Without this check a faulty copy would be refused as well, and the case would pass whatever
    // its change did.
    ASSERT_TRUE(nimbarSignedRelease(tree, "1.4.0", settings)) << c.name;
    c.change(tree);
    EXPECT_FALSE(nimbarSignedRelease(tree, "1.4.0", settings)) << c.name;
  }
}

TEST_F(BundleTest, BundleFileRulesAreChecked) {
  const auto settings = test::testSettings(key_);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool genuine;
  };
  // Pairs sit on both sides of a rule: a minimum of 2.0 passes and 99.0 does not, and the number 1
  // passes as bridge protocol while the text "1" does not.
  const std::vector<Case> cases = {
      {"minimum above this system", {"--minimum-system", "99.0"}, false},
      {"another identifier", {"--identifier", "other.app"}, false},
      {"minimum at this system", {"--minimum-system", "2.0"}, true},
      {"bridge protocol 2", {"--bridge", "2"}, false},
      {"bridge protocol as text", {"--bridge", "\"1\""}, false},
      {"bridge protocol 1", {"--bridge", "1"}, true},
  };
  for (const auto& c : cases) {
    const auto made = test::packageRelease(home_ / "files", "1.4.0", key_, home_ / c.name,
                                           "https://127.0.0.1:1/rel", c.extra);
    EXPECT_EQ(nimbarSignedRelease(made.tree, "1.4.0", settings), c.genuine) << c.name;
  }
}

TEST_F(BundleTest, ArchiveSizeAndDigestMustMatchExactly) {
  const auto release = packaged_.release();
  const NimbarRelease::Asset asset = release.platforms.begin()->second;
  EXPECT_NO_THROW(verifyNimbarArchive(packaged_.archive, asset));
  auto expectChecksum = [&](NimbarRelease::Asset changed) {
    try {
      verifyNimbarArchive(packaged_.archive, changed);
      ADD_FAILURE() << "accepted";
    } catch (const NimbarReleaseFailure& failure) {
      EXPECT_EQ(failure.error(), NimbarReleaseError::checksum);
    }
  };
  // The same digest in capitals is refused too, since the comparison is of the exact text.
  NimbarRelease::Asset upper = asset;
  for (char& c : upper.sha256) c = char(std::toupper(c));
  expectChecksum(upper);
  NimbarRelease::Asset digit = asset;
  // Choosing 1 for a 0 and 0 for anything else makes sure the digit really changes.
  digit.sha256[10] = digit.sha256[10] == '0' ? '1' : '0';
  expectChecksum(digit);
  NimbarRelease::Asset shorter = asset;
  shorter.size += 1;  // the file is a byte short of it
  expectChecksum(shorter);
  EXPECT_THROW(verifyNimbarArchive(home_ / "missing", asset), std::system_error);
}

TEST_F(BundleTest, PackagedArchiveUnpacksToTheSignedTree) {
  const fs::path into = home_ / "unpacked";
  fs::create_directory(into);
  // A changed mode or link target breaks verification, so this also proves that extraction
  // restores both.
  nimbarExtractArchive(packaged_.archive, into);
  EXPECT_TRUE(nimbarSignedRelease(into / kNimbarProgramName, "1.4.0", test::testSettings(key_)));
}

}  // namespace
}  // namespace nimbar
