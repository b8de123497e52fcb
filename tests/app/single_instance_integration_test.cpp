#include "app/instance_lock.h"
#include "child_process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nimbar {
namespace {

// True once some other process holds the flock on `file`.
bool heldElsewhere(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!held) ::flock(fd, LOCK_UN);
  ::close(fd);
  return held;
}

TEST(SingleInstance, SecondProcessExitsQuietlyWhileTheFirstRunsOn) {
  test::TempHome home;
  const auto program = test::binaryDir() / "ZarnNimbar";
  const auto env = test::environmentWith({{"HOME", home.path().string()},
                                          {"XDG_CONFIG_HOME", home.configHome().string()},
                                          {"QT_QPA_PLATFORM", "offscreen"}});
  const auto lock = nimbarAppLockPath(home.path());

  test::ChildProcess first(program, {}, env, home / "first.log");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(test::waitUntil([&] { return heldElsewhere(lock) || !first.running(); }, 20000));
  ASSERT_TRUE(first.running());

  test::ChildProcess second(program, {"--settings"}, env, home / "second.log");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(test::readText(home / "second.log"), "");  // nothing shown or logged
  EXPECT_TRUE(first.running());

  // A preview run takes no lock: it starts (and says where its defaults are).
  auto previewEnv = env;
  previewEnv["ZARN_NIMBAR_EXIT_AFTER_START"] = "1";
  test::ChildProcess preview(program, {"--onboarding-preview", "--en"}, previewEnv,
                             home / "preview.log");
  EXPECT_EQ(preview.wait(), 0);
  EXPECT_NE(test::readText(home / "preview.log").find("Zarn Nimbar"), std::string::npos);

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_FALSE(heldElsewhere(lock));
  EXPECT_TRUE(std::filesystem::exists(lock));  // never deleted
}

}  // namespace
}  // namespace nimbar
