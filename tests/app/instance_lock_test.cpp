#include "app/app_entry.h"
#include "app/instance_lock.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// A second launch's arguments reach the running instance's handler on its
// main loop, also when an earlier instance left its socket file behind; a
// peer that sends no argument list is hung up and the next launch still
// gets through.
TEST(ReopenHandOver, ArgumentsReachTheRunningInstance) {
  test::TempHome home;
  const auto path = nimbarReopenSocketPath(home.path());
  EXPECT_EQ(path, home.path() / ".zarn-nimbar" / "app.sock");
  std::filesystem::create_directories(path.parent_path());
  test::writeText(path, "left behind");

  std::vector<std::vector<std::string>> heard;
  NimbarReopenListener listener;
  ASSERT_TRUE(listener.listen(path, [&](std::vector<std::string> args) { heard.push_back(std::move(args)); }));
  EXPECT_EQ(modeOf(path), 0600u);

  auto send = [&](std::vector<std::string> args) {
    auto sent = std::async(std::launch::async, [&path, args] {
      return nimbarHandOverLaunch(path, args, std::chrono::seconds(5));
    });
    EXPECT_TRUE(test::waitUntil([&] {
      return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    return sent.get();
  };
  EXPECT_TRUE(send({"--settings"}));

  // Not an argument list: dropped without an answer.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, "{\"a\":1}", 7), 7);
    ::shutdown(fd, SHUT_WR);
    char answer[8];
    EXPECT_TRUE(test::waitUntil([&] {
      return ::recv(fd, answer, sizeof answer, MSG_DONTWAIT) == 0;
    }));
    ::close(fd);
  }
  EXPECT_TRUE(send({}));
  EXPECT_TRUE(send({"--onboarding", "--zh"}));
  EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"--settings"}, {}, {"--onboarding", "--zh"}}));
}

// No instance listening: the launch gives up once its wait has passed.
TEST(ReopenHandOver, NobodyListeningGivesUp) {
  test::TempHome home;
  EXPECT_FALSE(nimbarHandOverLaunch(nimbarReopenSocketPath(home.path()), {"--settings"},
                                    std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace nimbar
