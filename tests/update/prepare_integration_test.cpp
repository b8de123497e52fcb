/*
 * Downloads, proves and unpacks a signed release from a local HTTPS server and checks that it ends
 * up staged beside the target, or that nothing is left when a step fails. The fixture packages one
 * good release, and the tests alter the served bytes, the catalog entry, the signing key or the
 * disk room. The client runs on a second thread while the main thread serves it. Temporary folders
 * are redirected so that leftovers can be looked for.
 */
#include "https_server.h"
#include "release_fixture.h"
#include "temp_home.h"
#include "platform/crypto/crypto.h"
#include "update/bundle.h"
#include "update/net/release_client.h"
#include "update/prepare.h"
#include "update/release_error.h"
#include "update/tree_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <future>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// The order of the members matters: home_ comes first because the others use its folder, and temp_
// redirects the environment before the server and the client exist.
class PrepareTest : public ::testing::Test {
 protected:
  PrepareTest() : server_(home_ / "tls") {
    key_ = test::makeReleaseKey(home_ / "keys");
    // The port is known once the server listens, so the address is taken first and then goes into
    // both the client's settings and the packaged catalog.
    base_ = server_.base() + "/rel";
    client_ = NimbarReleaseClient(test::testSettings(key_, base_));
    client_.setExtraCertificates(server_.certificates());
    test::makeReleaseFiles(home_ / "files");
    packaged_ = test::packageRelease(home_ / "files", "2.0.0", key_, home_ / "out", base_);
    fs::create_directories(home_ / "apps");
  }

  std::string assetPath() const {
    return "/rel/download/v2.0.0/Zarn.Nimbar_2.0.0_" + nimbarArchitecture() + ".tar.zst";
  }
  // The catalog's release for these archive bytes, signed with `key`.
  NimbarRelease releaseFor(const std::string& bytes, const test::ReleaseKey& key) {
    NimbarRelease release = packaged_.release();
    auto& asset = release.platforms.begin()->second;
    // Size and digest describe the given bytes, and the signed line covers both together with the
    // version and platform. An archive with a bad tree inside can thus have a valid catalog entry,
    // which lets a test reach the later checks.
    asset.size = int64_t(bytes.size());
    asset.sha256 = sha256Hex(bytes);
    const fs::path line = home_ / "line", sig = home_ / "line.sig";
    test::writeText(line, nimbarSignedLine("2.0.0", nimbarPlatform(), asset.size, asset.sha256));
    test::runCommand({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key.pem.string(), "-in",
                      line.string(), "-out", sig.string()});
    asset.signature = base64Encode(test::readText(sig));
    return release;
  }
  // Packs the tree again after `change`, without signing its MANIFEST again.
  std::string repackedAfter(const std::function<void(const fs::path&)>& change) {
    // The counter gives each repack its own folder, since one list of cases calls this more than
    // once.
    const fs::path folder = home_ / ("repack-" + std::to_string(++repacks_));
    fs::create_directories(folder);
    fs::copy(packaged_.tree, folder / "ZarnNimbar",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    change(folder / "ZarnNimbar");
    const fs::path archive = folder / "a.tar.zst";
    test::runCommand({"tar", "--format=pax", "--zstd", "-cf", archive.string(), "-C",
                      folder.string(), "ZarnNimbar"});
    return test::readText(archive);
  }
  std::optional<NimbarReleaseError> prepare(const NimbarRelease& release, fs::path* staged = nullptr) {
    // The client blocks until it is answered and the server needs this thread's event loop, so a
    // direct call here would wait on itself. An empty result means success. The references
    // captured stay valid because get() waits for the thread before this returns.
    auto result = std::async(std::launch::async, [&]() -> std::optional<NimbarReleaseError> {
      try {
        const fs::path path = client_.prepare(release, home_ / "apps" / "ZarnNimbar");
        if (staged) *staged = path;
        return std::nullopt;
      } catch (const NimbarReleaseFailure& failure) {
        return failure.error();
      } catch (const std::system_error&) {
        return NimbarReleaseError::install;  // stands for "a file error" here
      }
    });
    test::waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                    120000);
    return result.get();
  }
  void serve(const std::string& bytes, qint64 announced = -1, qint64 closeAfter = -1) {
    server_.route(QByteArray::fromStdString(assetPath()),
                  {200, QByteArray::fromStdString(bytes), {}, announced, closeAfter});
  }
  // Looks for staging folders beside the target and for work folders in both temporary places. It
  // goes by the prefix of the name, so a link with that prefix counts as a leftover too.
  bool nothingLeft() const {
    for (const auto& entry : fs::directory_iterator(home_ / "apps"))
      if (entry.path().filename().string().rfind(kNimbarStagingPrefix, 0) == 0) return false;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
      if (const char* folder = std::getenv(name); folder && fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
          if (entry.path().filename().string().rfind(kNimbarWorkPrefix, 0) == 0) return false;
    return true;
  }

  // Work folders go to this test's own runtime and temporary folders, so
  // that nothingLeft() never sees those of another test running alongside.
  struct PrivateTemp {
    explicit PrivateTemp(const fs::path& home) {
      for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        fs::create_directories(home / name);
        // Sets the mode outright to 0700, as create_directories depends on the umask.
        fs::permissions(home / name, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv(name, (home / name).c_str(), 1);
      }
    }
    ~PrivateTemp() {
      // Clears both first and then restores those that had a value, so a variable that was unset
      // before ends up unset again.
      for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) ::unsetenv(name);
      for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved;
  };

  test::TempHome home_;
  PrivateTemp temp_{home_.path()};
  test::HttpsServer server_;
  test::ReleaseKey key_;
  std::string base_;
  NimbarReleaseClient client_{NimbarReleaseSettings{}};
  test::PackagedRelease packaged_;
  int repacks_ = 0;
};

TEST_F(PrepareTest, ProvenReleaseIsStagedBesideTheTarget) {
  const std::string bytes = test::readText(packaged_.archive);
  serve(bytes);
  // What an interrupted install left goes first; a link with the prefix stays.
  const fs::path stale = home_ / "apps" / ".Zarn-Nimbar-update-STALE";
  test::writeText(stale / "ZarnNimbar" / "old", "old");
  // If the clean-up followed the link instead of leaving it, the file kept in here would be gone.
  const fs::path decoy = home_ / "decoy";
  test::writeText(decoy / "keep", "keep");
  fs::create_directory_symlink(decoy, home_ / "apps" / ".Zarn-Nimbar-update-LINK");
  fs::path staged;
  ASSERT_FALSE(prepare(packaged_.release(), &staged));
  EXPECT_EQ(staged.parent_path().parent_path(), home_ / "apps");
  EXPECT_EQ(staged.filename(), "ZarnNimbar");
  EXPECT_EQ(staged.parent_path().filename().string().rfind(kNimbarStagingPrefix, 0), 0u);
  struct stat st {};
  ::stat(staged.parent_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(nimbarSignedRelease(staged, "2.0.0", client_.settings()));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(decoy / "keep"));
  // Must go before nothingLeft(), which would count it as a leftover.
  fs::remove(home_ / "apps" / ".Zarn-Nimbar-update-LINK");
  fs::remove_all(staged.parent_path());
  EXPECT_TRUE(nothingLeft());
}

TEST_F(PrepareTest, UnprovenReleasesStageNothing) {
  const std::string good = test::readText(packaged_.archive);
  const auto other = test::makeReleaseKey(home_ / "keys", "other");
  std::string flipped = good;
  // Changes one bit in the middle and keeps the length, so the size still fits and the digest does
  // not.
  flipped[flipped.size() / 2] ^= 0x01;
  // An empty `release` asks the loop to sign an entry for the served bytes, which leaves the tree
  // inside as the one thing wrong. The default of -1 serves the body whole with its true length.
  struct Case {
    const char* name;
    std::string served;
    NimbarRelease release;
    NimbarReleaseError error;
    qint64 announced = -1, closeAfter = -1;
  };
  NimbarRelease upper = packaged_.release();
  for (char& c : upper.platforms.begin()->second.sha256) c = char(std::toupper(c));
  const std::vector<Case> cases = {
      {"catalog signed by another key", good, releaseFor(good, other), NimbarReleaseError::signature},
      {"a file changed after signing",
       repackedAfter([](const fs::path& t) { test::writeText(t / "lib/libzarn_core.so", "changed"); }),
       {}, NimbarReleaseError::signature},
      {"an extra file", repackedAfter([](const fs::path& t) { test::writeText(t / "extra", ""); }), {},
       NimbarReleaseError::signature},
      {"a digit of the digest", flipped, packaged_.release(), NimbarReleaseError::checksum},
      {"upper-case digest", good, upper, NimbarReleaseError::incompatible},
      {"a byte short", good.substr(0, good.size() - 1), packaged_.release(), NimbarReleaseError::checksum},
      {"a byte long", good + "x", packaged_.release(), NimbarReleaseError::unavailable},
      {"server closes early", good, packaged_.release(), NimbarReleaseError::unavailable,
       qint64(good.size()), qint64(good.size() / 2)},
  };
  for (auto c : cases) {
    if (c.release.platforms.empty()) c.release = releaseFor(c.served, key_);
    serve(c.served, c.announced, c.closeAfter);
    // A success gives an empty optional, which equals no error, so it fails here as well.
    EXPECT_EQ(prepare(c.release), c.error) << c.name;
    EXPECT_TRUE(nothingLeft()) << c.name;
  }
}

TEST_F(PrepareTest, NothingIsFetchedForAnAssetWhoseSignatureFails) {
  const auto other = test::makeReleaseKey(home_ / "keys", "other");
  const std::string good = test::readText(packaged_.archive);
  serve(good);
  const int before = server_.requests();
  EXPECT_EQ(prepare(releaseFor(good, other)), NimbarReleaseError::signature);
  // Not one more request: the signature in the catalog is checked before the archive is asked for.
  EXPECT_EQ(server_.requests(), before);
}

// Atomic because the test sets it on the main thread and the client's thread counts it down.
std::atomic<int64_t> bytesBeforeFull{0};
// fetch_sub gives the room before this write. With 100 left, a write of 60 passes and leaves 40;
// the next 60 fails and leaves -20, and from then on every write fails, as on a disk that stays
// full.
int diskFull(std::size_t bytes) {
  if (bytesBeforeFull.fetch_sub(int64_t(bytes)) < int64_t(bytes)) return ENOSPC;
  return 0;
}

TEST_F(PrepareTest, FullDiskAtAnyStageStagesNothing) {
  const std::string good = test::readText(packaged_.archive);
  serve(good);
  // In the download, in the extraction, in the copy to the staging folder.
  int64_t unpacked = 0;
  // is_regular_file follows links, so links are left out or their targets would count twice.
  for (const auto& entry : fs::recursive_directory_iterator(packaged_.tree))
    if (entry.is_regular_file() && !entry.is_symlink()) unpacked += int64_t(entry.file_size());
  const int64_t archive = int64_t(good.size());
  // For an archive of 1000 bytes and 4000 unpacked the limits are 100, 1010 and 7000: too little
  // for the download, for the extraction, and for the second copy of the tree.
  for (int64_t room : {int64_t(100), archive + 10, archive + unpacked + unpacked / 2}) {
    bytesBeforeFull = room;
    setNimbarWriteFault(diskFull);
    const auto error = prepare(packaged_.release());
    // The fault is a global setting, so it is taken away before anything else is written.
    setNimbarWriteFault(nullptr);
    EXPECT_TRUE(error.has_value()) << room;
    EXPECT_TRUE(nothingLeft()) << room;
  }
  EXPECT_FALSE(prepare(packaged_.release())) << "with room again it succeeds";
}

}  // namespace
}  // namespace nimbar
