/*
 * Checks that the install lock admits one holder at a time and that a staged tree replaces the
 * installed one just when it is genuine and newer. The replacement tests work on two really
 * packaged and signed releases, moved into the places an update would use. Refusals are compared
 * by error kind, and the trees are then checked to be still there.
 */
#include "release_fixture.h"
#include "temp_home.h"
#include "update/bundle.h"
#include "update/install_lock.h"
#include "update/release_error.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// Gives the kind of the expected refusal. Other exception types pass through and fail the test;
// when nothing is thrown the failure is recorded first, and the returned value merely fills the
// place.
NimbarReleaseError errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const NimbarReleaseFailure& failure) {
    return failure.error();
  }
  ADD_FAILURE() << "no refusal";
  return NimbarReleaseError::install;
}

// Keeps the permission bits with setuid, setgid and sticky. A failed stat leaves the zeroed
// struct, so the result is 0 and matches no expected mode.
unsigned modeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(InstallLock, ExclusiveAcrossOpensAndProcesses) {
  test::TempHome home;
  const fs::path folder = nimbarInstallLockFolder(home.path() / "nested");
  {
    NimbarInstallLock first(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "install.lock"), 0600u);
    const size_t open = test::openDescriptorCount();
    EXPECT_EQ(errorOf([&] { NimbarInstallLock second(folder); }), NimbarReleaseError::busy);
    EXPECT_EQ(test::openDescriptorCount(), open);  // the refused open is closed
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs neither the destructors, which belong to the
    // parent's objects, nor the rest of the tests. Status 3 means busy, 4 another refusal and 0
    // that it got the lock.
    if (child == 0) {
      try {
        NimbarInstallLock other(folder);
        ::_exit(0);
      } catch (const NimbarReleaseFailure& failure) {
        ::_exit(failure.error() == NimbarReleaseError::busy ? 3 : 4);
      }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    first.release();
    // A second release must do no harm, and the lock can then be taken while `first` is still in
    // scope.
    first.release();
    NimbarInstallLock again(folder);
    EXPECT_TRUE(again.held());
  }
  NimbarInstallLock afterScope(folder);
  EXPECT_TRUE(afterScope.held());
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = test::makeReleaseKey(home_ / "keys");
    settings_ = test::testSettings(key_);
    test::makeReleaseFiles(home_ / "old-files", "old");
    test::makeReleaseFiles(home_ / "new-files", "new");
    old_ = test::packageRelease(home_ / "old-files", "1.0.0", key_, home_ / "old");
    new_ = test::packageRelease(home_ / "new-files", "1.1.0", key_, home_ / "new");
    installed_ = home_ / "apps" / "ZarnNimbar";
    staged_ = home_ / "apps" / ".Zarn-Nimbar-update-X" / "ZarnNimbar";
    // Creates "apps" as well, which the rename of the old tree needs.
    fs::create_directories(staged_.parent_path());
    fs::rename(old_.tree, installed_);
    fs::rename(new_.tree, staged_);
  }
  std::string installedVersion() { return (*nimbarBundleInfo(installed_))["version"]; }

  test::TempHome home_;
  test::ReleaseKey key_;
  NimbarReleaseSettings settings_;
  test::PackagedRelease old_, new_;
  fs::path installed_, staged_;
};

TEST_F(ReplaceTest, NewerGenuineTreeTakesThePlaceAndTheOldGoes) {
  nimbarReplace(staged_, installed_, "1.1.0", settings_);
  EXPECT_EQ(installedVersion(), "1.1.0");
  EXPECT_TRUE(nimbarSignedRelease(installed_, "1.1.0", settings_));
  EXPECT_FALSE(fs::exists(staged_));
}

TEST_F(ReplaceTest, RefusalsLeaveBothTreesAlone) {
  // The staged tree is genuine but is 1.1.0, so asking for 1.2.0 fails.
  EXPECT_EQ(errorOf([&] { nimbarReplace(staged_, installed_, "1.2.0", settings_); }),
            NimbarReleaseError::signature);
  // Even an empty file that the signed release does not list spoils the tree.
  test::writeText(staged_ / "extra", "");
  EXPECT_EQ(errorOf([&] { nimbarReplace(staged_, installed_, "1.1.0", settings_); }),
            NimbarReleaseError::signature);
  fs::remove(staged_ / "extra");
  // The same version installed already.
  const fs::path same = home_ / "apps" / ".Zarn-Nimbar-update-Y" / "ZarnNimbar";
  fs::create_directories(same.parent_path());
  // Links are copied as links; followed, they would become plain files and the copy would no
  // longer match its signed form.
  fs::copy(installed_, same, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  EXPECT_EQ(errorOf([&] { nimbarReplace(same, installed_, "1.0.0", settings_); }),
            NimbarReleaseError::nothing);
  EXPECT_EQ(installedVersion(), "1.0.0");
  EXPECT_TRUE(fs::exists(staged_ / kNimbarBundleFile));
  EXPECT_TRUE(fs::exists(same / kNimbarBundleFile));
}

TEST_F(ReplaceTest, FreshInstallAndUnreadableInstalledVersion) {
  fs::remove_all(installed_);
  nimbarReplace(staged_, installed_, "1.1.0", settings_);
  EXPECT_EQ(installedVersion(), "1.1.0");

  // An installed tree whose bundle file cannot be read is replaced anyway.
  test::makeReleaseFiles(home_ / "newer-files", "newer");
  // Packaged as 1.1.0 again, the version already installed. With a readable bundle file this would
  // be refused as nothing new, so success shows that an unreadable one does not block the update.
  auto newer = test::packageRelease(home_ / "newer-files", "1.1.0", key_, home_ / "newer");
  const fs::path staged = home_ / "apps" / ".Zarn-Nimbar-update-Z" / "ZarnNimbar";
  fs::create_directories(staged.parent_path());
  fs::rename(newer.tree, staged);
  test::writeText(installed_ / kNimbarBundleFile, "not json");
  nimbarReplace(staged, installed_, "1.1.0", settings_);
  // Both versions are 1.1.0, so the program's text tells which tree is in place.
  EXPECT_EQ(test::readText(installed_ / "ZarnNimbar"), "#!/bin/sh\necho newer\n");
}

}  // namespace
}  // namespace nimbar
