#include "app/app_entry.h"
#include "app/instance_lock.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <cerrno>
#include <thread>

#include <cstdio>
#include <future>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nimbar {
namespace {

using Outcome = NimbarInstanceLock::Outcome;

// A raw connection to the listener, as a hostile or broken launch makes it.
int connectTo(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Whether the listener has hung up on this connection (it never sends
// anything but its answer).
bool hungUp(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool handOver(const std::filesystem::path& path, std::vector<std::string> args) {
  auto sent = std::async(std::launch::async, [&path, args] {
    return nimbarHandOverLaunch(path, args, std::chrono::seconds(5));
  });
  EXPECT_TRUE(test::waitUntil([&] { return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  return sent.get();
}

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
  ASSERT_EQ(first.acquire(file), Outcome::taken);
  EXPECT_EQ(first.acquire(file), Outcome::taken);  // already held by this object
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  {
    NimbarInstanceLock second;  // its own open file: flock conflicts
    EXPECT_EQ(second.acquire(file), Outcome::heldElsewhere);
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
    ASSERT_EQ(earlier.acquire(file), Outcome::taken);
  }  // released as a process exit would
  NimbarInstanceLock now;
  EXPECT_EQ(now.acquire(file), Outcome::taken);
  EXPECT_EQ(modeOf(file.parent_path()), 0750u);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(InstanceLock, FolderThatCannotBeMadeCountsAsHeld) {
  test::TempHome home;
  test::writeText(home / "blocker", "a file where the folder should be");
  NimbarInstanceLock lock;
  EXPECT_EQ(lock.acquire(home / "blocker" / "app.lock"), Outcome::unavailable);
}

// A lock another process could hold is told from a place where none can
// be made (a file where the folder goes, a folder where the lock file goes).
TEST(InstanceLock, TakingTellsAHolderFromAPlaceWithoutALock) {
  test::TempHome home;
  test::writeText(home / "blocker", "a file where the folder should be");
  std::filesystem::create_directories(home / "locked" / "app.lock");
  const auto held = home / "held" / "app.lock";
  NimbarInstanceLock other;
  ASSERT_EQ(other.acquire(held), Outcome::taken);
  const struct {
    const char* name;
    std::filesystem::path file;
    Outcome outcome;
  } cases[] = {
      {"a free place", home / "free" / "app.lock", Outcome::taken},
      {"held by another holder", held, Outcome::heldElsewhere},
      {"a file where the folder goes", home / "blocker" / "app.lock", Outcome::unavailable},
      {"a folder where the file goes", home / "locked" / "app.lock", Outcome::unavailable},
  };
  for (const auto& c : cases) {
    NimbarInstanceLock lock;
    EXPECT_EQ(lock.acquire(c.file), c.outcome) << c.name;
  }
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

  auto send = [&](std::vector<std::string> args) { return handOver(path, std::move(args)); };
  EXPECT_TRUE(send({"--settings"}));

  // Not a list of launch arguments: dropped without an answer. A launch
  // carries only the arguments the running instance acts on; anything else
  // (an unknown flag, a non-string, a deep or broken text) is refused.
  for (const std::string& message : std::vector<std::string>{R"({"a":1})", R"(["--bogus"])", R"(["--settings","--bogus"])",
                                     R"(["--settings",1])", std::string(600, '[') + std::string(600, ']'),
                                     R"(["--sett)"}) {
    const int fd = connectTo(path);
    ASSERT_EQ(::write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(test::waitUntil([&] { return hungUp(fd); })) << message;
    ::close(fd);
  }
  EXPECT_TRUE(send({}));
  // Qt's own and the preview's arguments stay with the launch that got them.
  EXPECT_TRUE(send({"--onboarding", "--zh", "-platform", "xcb"}));
  EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"--settings"}, {}, {"--onboarding"}}));
}

// Slow and silent peers are read without blocking: the main loop runs its
// timers and hears a later launch while they are still connected, and a
// peer still trickling when its time is up is hung up all the same.
TEST(ReopenHandOver, SlowAndSilentPeersDoNotHoldTheMainLoop) {
  test::TempHome home;
  const auto path = nimbarReopenSocketPath(home.path());
  std::vector<std::vector<std::string>> heard;
  NimbarReopenListener patient(std::chrono::seconds(60));
  ASSERT_TRUE(patient.listen(path, [&](std::vector<std::string> args) { heard.push_back(std::move(args)); }));

  std::vector<int> silent;
  for (int i = 0; i < 5; ++i) silent.push_back(connectTo(path));
  const int trickler = connectTo(path);
  ASSERT_EQ(::write(trickler, "[\"--set", 7), 7);  // half a message, never finished
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  EXPECT_TRUE(test::waitUntil([&] { return timerRan && patient.peersWaiting() == 6; }));
  EXPECT_TRUE(handOver(path, {"--settings"}));
  EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"--settings"}}));
  for (int fd : silent) EXPECT_FALSE(hungUp(fd));
  EXPECT_FALSE(hungUp(trickler));

  // More peers than are read at once: the oldest are hung up.
  for (size_t i = 0; i < NimbarReopenListener::kPeersAtOnce; ++i) silent.push_back(connectTo(path));
  EXPECT_TRUE(test::waitUntil([&] { return hungUp(silent[0]) && hungUp(silent[4]) && hungUp(trickler); }));
  EXPECT_EQ(patient.peersWaiting(), NimbarReopenListener::kPeersAtOnce);
  EXPECT_FALSE(hungUp(silent.back()));
  for (int fd : silent) ::close(fd);
  ::close(trickler);
}

TEST(ReopenHandOver, PeersThatTakeTooLongAreHungUp) {
  test::TempHome home;
  const auto path = nimbarReopenSocketPath(home.path());
  bool heard = false;
  NimbarReopenListener hasty(std::chrono::milliseconds(200));
  ASSERT_TRUE(hasty.listen(path, [&](std::vector<std::string>) { heard = true; }));
  const int silent = connectTo(path);
  const int trickler = connectTo(path);
  std::atomic<bool> stopped{false};
  std::thread trickle([&] {  // a byte every 20 ms until the listener hangs up
    for (char byte = '['; ::send(trickler, &byte, 1, MSG_NOSIGNAL) == 1; byte = ' ')
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopped = true;
  });
  EXPECT_TRUE(test::waitUntil([&] { return stopped && hungUp(silent); }));
  trickle.join();
  EXPECT_EQ(hasty.peersWaiting(), 0u);
  EXPECT_FALSE(heard);
  ::close(silent);
  ::close(trickler);
}

TEST(ReopenHandOver, OnlyArgumentsALaunchActsOnAreHandedOver) {
  EXPECT_EQ(nimbarReopenArguments({"--zh", "--settings", "-platform", "xcb", "--onboarding", "--from-fenwa",
                                   "--print-seams", "--settings=x"}),
            (std::vector<std::string>{"--settings", "--onboarding", "--from-fenwa"}));
}

// At the descriptor limit the listener neither spins nor stops: it waits a
// moment between tries to accept, and hears the launch that waited once
// descriptors are free.
TEST(ReopenHandOver, OutOfDescriptorsNeitherSpinsNorStops) {
#if defined(NIMBAR_SANITIZE_UNDEFINED)
  // UBSan proves an object's vtable readable by writing it into a pipe; with
  // every descriptor taken it reports sound objects as having a bad vptr.
  GTEST_SKIP() << "UBSan's vptr check needs free descriptors";
#endif
  test::TempHome home;
  const auto path = nimbarReopenSocketPath(home.path());
  std::vector<std::vector<std::string>> heard;
  NimbarReopenListener listener;
  ASSERT_TRUE(listener.listen(path, [&](std::vector<std::string> args) { heard.push_back(std::move(args)); }));
  // A whole launch waits in the backlog while no descriptor is free.
  const int launch = connectTo(path);
  ASSERT_EQ(::send(launch, "[]", 2, MSG_NOSIGNAL), 2);
  ::shutdown(launch, SHUT_WR);
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  rlimit low = before;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);

  // Over twenty waits the listener fails about twenty times, not in a loop.
  EXPECT_TRUE(test::waitUntil([&] { return listener.acceptWaits() >= 20; }, 20000))
      << "refused " << listener.acceptsRefused() << ", waited " << listener.acceptWaits();
  EXPECT_LE(listener.acceptsRefused(), listener.acceptWaits() + 1) << "the listener spins while out of descriptors";
  EXPECT_TRUE(heard.empty());

  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_TRUE(test::waitUntil([&] { return heard.size() == 1; }));
  char answer[8] = {};
  EXPECT_EQ(::recv(launch, answer, sizeof answer, 0), 3);
  EXPECT_STREQ(answer, "ok\n");
  ::close(launch);
}

// No instance listening: the launch gives up once its wait has passed.
TEST(ReopenHandOver, NobodyListeningGivesUp) {
  test::TempHome home;
  EXPECT_FALSE(nimbarHandOverLaunch(nimbarReopenSocketPath(home.path()), {"--settings"},
                                    std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace nimbar
