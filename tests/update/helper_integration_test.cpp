/*
 * Runs the update helper as a real child process against an installed tree, a staged tree and a
 * restart folder, then checks the exit status, the files left and the recorded starts. The usual
 * order is to start the installed program, start the helper with its pid, wait for the ready
 * marker, end the old program with SIGTERM and reap it, then reap the helper. A refusal before the
 * marker leaves the staged tree alone, while a failure after it cleans up. NIMBAR_TEST_ variables
 * shorten the helper's wait or kill it at a named step.
 */
#include "helper_fixture.h"
#include "update/bundle.h"
#include "update/install_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using test::HelperScene;

// Polls for up to 1500 x 20 ms, about 30 seconds. The predicate runs once more after the loop,
// even when it has just returned true, so it must keep giving true once it has succeeded.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return done();
}

// An unreadable link gives an empty path instead of an exception, so the caller's comparison fails
// with a plain message.
fs::path exeOf(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
}

// Tries the lock by taking it and drops it again on return. A failure of another kind also counts
// as not free, and so does a lock held by the calling test itself.
bool lockFree(const fs::path& home) {
  try {
    NimbarInstallLock lock(nimbarInstallLockFolder(home));
    return true;
  } catch (...) {
    return false;
  }
}

TEST(UpdateHelper, SwapsOnceTheOldProcessQuitsAndStartsTheNewVersion) {
  HelperScene scene;
  const pid_t old = scene.startInstalled();
  auto args = scene.goodArguments(old);
  args[0] = "+" + args[0];  // a leading plus is accepted
  const pid_t helper = scene.startHelper(args);
  // The marker shows that the arguments were accepted, as refused runs never create it. Ending the
  // old process earlier would race with the helper's check of whose pid it was given.
  ASSERT_TRUE(waitFor([&] { return fs::exists(scene.marker()); }));
  EXPECT_EQ(scene.installedVersion(), "1.0.0") << "nothing moves before the old process ends";
  ::kill(old, SIGTERM);
  // The old program is a child of this test, so its pid stays taken after SIGTERM until it is
  // reaped here.
  HelperScene::waitExit(old);
  EXPECT_EQ(HelperScene::waitExit(helper), 0);
  // One start by the test and one by the helper.
  ASSERT_TRUE(scene.waitStarts(2));
  const auto [version, pid] = scene.starts().back();
  EXPECT_EQ(version, "1.1.0");
  EXPECT_EQ(exeOf(pid), scene.installed() / "ZarnNimbar");
  EXPECT_EQ(scene.installedVersion(), "1.1.0");
  EXPECT_FALSE(fs::exists(scene.staging()));
  EXPECT_FALSE(fs::exists(scene.restart()));
  // The new version is still running at this point, so a free lock also shows that the relaunched
  // program does not hold it.
  EXPECT_TRUE(lockFree(scene.home()));
}

TEST(UpdateHelper, RefusedArgumentsTouchNothing) {
  HelperScene scene;
  const pid_t old = scene.startInstalled();
  // Has the right prefix and parent and leads to the real staging folder, so being a link is the
  // one thing wrong with it. The two restart folders below are split the same way: one has a good
  // name and a wrong mode, the other a good mode and a wrong name.
  const fs::path linked = scene.home() / "apps" / ".Zarn-Nimbar-update-LINK";
  fs::create_directory_symlink(scene.staging(), linked);
  const fs::path loose = scene.home() / "zarn-nimbar-restart-loose";
  fs::create_directory(loose);
  ::chmod(loose.c_str(), 0755);
  const fs::path otherName = scene.home() / "restart-other";
  fs::create_directory(otherName);
  ::chmod(otherName.c_str(), 0700);
  // A case spoils one thing in otherwise good arguments: 0 is the pid, 1 the installed tree, 2 the
  // staged tree, 3 the version and 4 the marker.
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
  };
  const std::vector<Case> cases = {
      {"five arguments", [](auto& a) { a.pop_back(); }},
      {"seven arguments", [](auto& a) { a.push_back("x"); }},
      {"pid 0", [](auto& a) { a[0] = "0"; }},
      {"pid 1", [](auto& a) { a[0] = "1"; }},
      {"pid negative", [](auto& a) { a[0] = "-5"; }},
      {"pid text", [](auto& a) { a[0] = "12a"; }},
      {"pid of another program", [](auto& a) { a[0] = std::to_string(::getpid()); }},
      {"staged under another name", [&](auto& a) { a[2] = (scene.staging() / "Other").string(); }},
      {"staging without the prefix", [&](auto& a) { a[2] = (scene.home() / "apps" / "x" / "ZarnNimbar").string(); }},
      {"staging in another folder", [&](auto& a) { a[2] = (scene.home() / ".Zarn-Nimbar-update-A" / "ZarnNimbar").string(); }},
      {"staging through a link", [&](auto& a) { a[2] = (linked / "ZarnNimbar").string(); }},
      {"another version", [](auto& a) { a[3] = "1.2.0"; }},
      {"restart folder not 0700", [&](auto& a) { a[4] = (loose / "ready").string(); }},
      {"restart folder not ours by name", [&](auto& a) { a[4] = (otherName / "ready").string(); }},
      {"installed is not a tree of ours", [&](auto& a) { a[1] = (scene.home() / "files").string(); }},
  };
  const fs::path errors = scene.home() / "helper.err";
  for (const auto& c : cases) {
    auto args = scene.goodArguments(old);
    c.change(args);
    EXPECT_EQ(HelperScene::waitExit(scene.startHelper(args, {}, errors)), 1) << c.name;
    const std::string said = test::readText(errors);
    // The first newline must also be the last character, so the error file has to start afresh for
    // each run.
    EXPECT_TRUE(said.starts_with("Zarn Nimbar update helper stopped: ") && said.ends_with("\n") &&
                said.find('\n') == said.size() - 1)
        << c.name << ": one line says why, not \"" << said << "\"";
    EXPECT_FALSE(fs::exists(scene.marker())) << c.name;
    EXPECT_TRUE(fs::exists(scene.staged() / kNimbarBundleFile)) << c.name;
    EXPECT_TRUE(fs::exists(scene.restart() / "NimbarUpdateHelper")) << c.name;
  }
  EXPECT_EQ(scene.installedVersion(), "1.0.0");
  EXPECT_EQ(scene.starts().size(), 1u) << "a refusal relaunches nothing";
}

// The installed tree's bundle file is a FIFO nobody writes: the helper
// does not wait on it, but stops at once and says why.
TEST(UpdateHelper, ABundleFileThatIsAFifoIsRefusedWithoutWaiting) {
  HelperScene scene;
  const pid_t old = scene.startInstalled();
  const fs::path bundle = scene.installed() / kNimbarBundleFile;
  fs::remove(bundle);
  ASSERT_EQ(::mkfifo(bundle.c_str(), 0600), 0);
  const fs::path errors = scene.home() / "helper.err";
  const pid_t helper = scene.startHelper(scene.goodArguments(old), {}, errors);
  int status = 0;
  bool ended = false;
  // Once waitpid has reaped the helper, a second call fails with ECHILD. Since waitFor asks again
  // after success, the result is kept in `ended`.
  waitFor([&] { return ended = ended || ::waitpid(helper, &status, WNOHANG) == helper; });
  if (!ended) {
    ::kill(helper, SIGKILL);
    HelperScene::waitExit(helper);
  }
  ASSERT_TRUE(ended) << "the helper waits on the FIFO";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(test::readText(errors).find(kNimbarBundleFile), std::string::npos) << test::readText(errors);
  EXPECT_FALSE(fs::exists(scene.marker()));
  ::kill(old, SIGTERM);
  HelperScene::waitExit(old);
}

// Both failures come after the marker, when the old program has already been told to quit. The
// helper therefore exits with 1 but starts the old tree again, unlike a refusal of its arguments.
TEST(UpdateHelper, BusyLockOrSameVersionReopensTheOldTreeAndCleansUp) {
  struct Case {
    const char* name;
    std::string staged;
    bool holdLock;
  };
  for (const Case& c : {Case{"lock held", "1.1.0", true}, Case{"same version", "1.0.0", false}}) {
    HelperScene scene("1.0.0", c.staged);
    std::optional<NimbarInstallLock> lock;
    if (c.holdLock) lock.emplace(nimbarInstallLockFolder(scene.home()));
    const pid_t old = scene.startInstalled();
    auto args = scene.goodArguments(old);
    // Names the version really staged, so the same-version case is not turned down for a mismatch.
    args[3] = c.staged;
    const pid_t helper = scene.startHelper(args);
    ASSERT_TRUE(waitFor([&] { return fs::exists(scene.marker()); })) << c.name;
    ::kill(old, SIGTERM);
    HelperScene::waitExit(old);
    EXPECT_EQ(HelperScene::waitExit(helper), 1) << c.name;
    ASSERT_TRUE(scene.waitStarts(2)) << c.name;
    EXPECT_EQ(scene.starts().back().first, "1.0.0") << c.name;
    EXPECT_EQ(scene.installedVersion(), "1.0.0") << c.name;
    EXPECT_FALSE(fs::exists(scene.staging())) << c.name;
    EXPECT_FALSE(fs::exists(scene.restart())) << c.name;
  }
}

// The old program gets no SIGTERM and outlasts the 300 ms wait. It is still running, so nothing is
// relaunched and the count of starts stays at one.
TEST(UpdateHelper, OldProcessThatNeverQuitsIsNotReplaced) {
  HelperScene scene;
  const pid_t old = scene.startInstalled();
  const pid_t helper =
      scene.startHelper(scene.goodArguments(old), {{"NIMBAR_TEST_QUIT_WAIT_MS", "300"}});
  EXPECT_EQ(HelperScene::waitExit(helper), 1);
  EXPECT_EQ(scene.installedVersion(), "1.0.0");
  EXPECT_EQ(scene.starts().size(), 1u);
  EXPECT_FALSE(fs::exists(scene.staging()));
  EXPECT_FALSE(fs::exists(scene.restart()));
}

TEST(UpdateHelper, KilledAtAnyStepLeavesACompleteTreeThatStarts) {
  for (const char* step : {"ready", "locked", "exchanged", "removed", "replaced"}) {
    HelperScene scene;
    const pid_t old = scene.startInstalled();
    const pid_t helper = scene.startHelper(scene.goodArguments(old), {{"NIMBAR_TEST_KILL_AT", step}});
    ASSERT_TRUE(waitFor([&] { return fs::exists(scene.marker()); })) << step;
    ::kill(old, SIGTERM);
    HelperScene::waitExit(old);
    EXPECT_EQ(HelperScene::waitExit(helper), -1) << step;
    const std::string version = scene.installedVersion();
    // The trees change places between "locked" and "exchanged": a kill at the first two steps
    // leaves 1.0.0 installed, a kill at the last three leaves 1.1.0.
    const bool swapped = std::string(step) != "ready" && std::string(step) != "locked";
    EXPECT_EQ(version, swapped ? "1.1.0" : "1.0.0") << step;
    EXPECT_TRUE(nimbarSignedRelease(scene.installed(), version,
                                    {"", {}, scene.key().publicKey}))
        << step;
    // Compared with the count so far, and read without waiting, because startInstalled returns
    // once the start is recorded.
    const std::size_t before = scene.starts().size();
    scene.startInstalled();
    ASSERT_EQ(scene.starts().size(), before + 1) << step;
    EXPECT_EQ(scene.starts().back().first, version) << step;
    EXPECT_TRUE(lockFree(scene.home())) << step;
  }
}

}  // namespace
}  // namespace nimbar
