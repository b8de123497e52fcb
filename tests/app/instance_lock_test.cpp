#include "app/app_entry.h"
#include "app/instance_lock.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nimbar {
namespace {

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(InstanceLock, CreatesPrivateFolderAndFileAndHoldsTheLock) {
  test::TempHome home;
  auto file = nimbarAppLockPath(home.path());
  EXPECT_EQ(file, home.path() / ".zarn-nimbar" / "app.lock");
  NimbarInstanceLock first;
  ASSERT_TRUE(first.acquire(file));
  EXPECT_TRUE(first.acquire(file));  // already held by this object
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  {
    NimbarInstanceLock second;  // its own open file: flock conflicts
    EXPECT_FALSE(second.acquire(file));
    EXPECT_EQ(second.descriptor(), -1);
  }
}

TEST(InstanceLock, LeftoverFileIsReusedAndExistingFolderKeepsItsMode) {
  test::TempHome home;
  auto file = nimbarAppLockPath(home.path());
  std::filesystem::create_directories(file.parent_path());
  ::chmod(file.parent_path().c_str(), 0750);
  test::writeText(file, "");
  {
    NimbarInstanceLock earlier;
    ASSERT_TRUE(earlier.acquire(file));
  }  // released as a process exit would
  NimbarInstanceLock now;
  EXPECT_TRUE(now.acquire(file));
  EXPECT_EQ(modeOf(file.parent_path()), 0750u);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(InstanceLock, FolderThatCannotBeMadeCountsAsHeld) {
  test::TempHome home;
  test::writeText(home / "blocker", "a file where the folder should be");
  NimbarInstanceLock lock;
  EXPECT_FALSE(lock.acquire(home / "blocker" / "app.lock"));
}

TEST(InstanceLock, OnlyTheExactPreviewFlagSkipsTheLock) {
  struct Case {
    std::vector<std::string> args;
    bool takesLock;
  };
  const Case cases[] = {
      {{}, true},
      {{"--settings"}, true},
      {{"--onboarding-preview"}, false},
      {{"--zh", "--onboarding-preview", "--en"}, false},
      {{"--onboarding-preview-x"}, true},
      {{"--onboarding"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(nimbarTakesLock(c.args), c.takesLock) << c.args.size();
}

}  // namespace
}  // namespace nimbar
