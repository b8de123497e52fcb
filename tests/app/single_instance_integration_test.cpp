#include "app/instance_lock.h"
#include "child_process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// Where ~/.zarn-nimbar holds no lock file to take (a folder stands in its
// place), no instance can run to hear a launch: the launch ends at once and
// hands nothing to the socket where an instance would listen.
TEST(SingleInstance, ALaunchThatCannotMakeTheLockEndsWithoutHandingOver) {
  test::TempHome home;
  std::filesystem::create_directories(nimbarAppLockPath(home.path()));
  const auto socketPath = nimbarReopenSocketPath(home.path());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  const auto env = test::environmentWith({{"HOME", home.path().string()},
                                          {"XDG_CONFIG_HOME", home.configHome().string()},
                                          {"QT_QPA_PLATFORM", "offscreen"}});
  test::ChildProcess launch(test::binaryDir() / "ZarnNimbar", {"--settings"}, env, home / "launch.log");
  EXPECT_EQ(launch.wait(), 0);
  EXPECT_EQ(test::readText(home / "launch.log"), "");
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a launch was handed over";
  ::close(listener);
}

}  // namespace
}  // namespace nimbar
