/*
 * Runs whole updates with real processes: a packaged 1.0.0 tree is started, finds 1.1.0 on a local
 * HTTPS server and tries to replace itself through its helper. The test sees the programs from
 * outside, by exit status, by the logs they leave in the temporary home and by the state of the
 * folders. The usual order is install, publish, startInstalled, waitExit, and then the logs. The
 * server lives in the test process, so waiting goes through waitUntil, which lets it answer in the
 * meantime.
 */
#include "https_server.h"
#include "release_fixture.h"
#include "spawn_process.h"
#include "temp_home.h"
#include "update/bundle.h"
#include "update/install_lock.h"
#include "update/prepare.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// An installed tree whose program is the stand-in with the real updater,
// a release host serving a newer release, and the stand-in's logs.
class UpdaterScene : public ::testing::Test {
 protected:
  UpdaterScene() : server_(home_ / "tls") {
    key_ = test::makeReleaseKey(home_ / "keys");
    base_ = server_.base() + "/rel";
    fs::create_directories(home_ / "apps");
    // The started program is another process and cannot be handed the certificate object, so it
    // gets a file whose path is passed in its environment.
    test::writeText(home_ / "ca.pem", server_.certificates().front().toPem().toStdString());
  }
  ~UpdaterScene() override {
    // A line of starts.log is a version, a space and a process id. The restarted program is not a
    // child of the test, so the log is how it is found and stopped. Ids of programs that have
    // already ended are normally just refused by kill.
    for (const auto& line : lines("starts.log")) ::kill(std::stoi(line.substr(line.find(' ') + 1)), SIGKILL);
  }

  // Packs a tree of `version` whose helper is `helper`.
  test::PackagedRelease pack(const std::string& version, const fs::path& helper) {
    // The counter gives each pack its own input and output folder, so the same version can be
    // packed again within one test, as the loop over failures does.
    const fs::path files = home_ / ("files-" + version + "-" + std::to_string(++packs_));
    fs::create_directories(files);
    fs::copy_file(test::binaryDir() / "nimbar_update_test_updater", files / "ZarnNimbar");
    // The program loads the core library from beside itself.
    fs::copy_file(test::binaryDir() / "libnimbar_core.so", files / "libnimbar_core.so");
    // Whatever file is given ends up under the helper's fixed name, which lets a case put
    // /bin/false in its place.
    fs::copy_file(helper, files / "NimbarUpdateHelper");
    return test::packageRelease(files, version, key_, home_ / ("out-" + std::to_string(packs_)), base_);
  }
  void install(const std::string& version, const fs::path& helper) {
    // A folder can be renamed only onto a missing or empty one, so a test that installs again has
    // to remove the old tree first.
    fs::rename(pack(version, helper).tree, installed());
  }
  void publish(const test::PackagedRelease& release) {
    server_.route("/rel/latest/download/nimbar-update.json",
                  {200, QByteArray::fromStdString(release.release().toJson().dump()), {}, -1, -1});
    // The path must equal the address that packaging wrote into the catalog entry, for example
    // /rel/download/v1.1.0/Zarn.Nimbar_1.1.0_x86_64.tar.zst on that architecture.
    server_.route(QByteArray::fromStdString("/rel/download/v" + release.version + "/Zarn.Nimbar_" +
                                            release.version + "_" + nimbarArchitecture() + ".tar.zst"),
                  {200, QByteArray::fromStdString(test::readText(release.archive)), {}, -1, -1});
  }
  fs::path installed() const { return home_ / "apps" / "ZarnNimbar"; }
  static fs::path testHelper() { return test::binaryDir() / "update-test" / "NimbarUpdateHelper"; }

  pid_t startInstalled(std::map<std::string, std::string> extra = {}) {
    // Built from nothing, so the program sees the temporary home and the test's server and key
    // rather than the developer's own settings.
    std::map<std::string, std::string> env{{"HOME", home_.path().string()},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"TMPDIR", (home_ / "tmp").string()},
                                           {"NIMBAR_TEST_UPDATE_BASE", base_},
                                           {"NIMBAR_TEST_RELEASE_KEY", key_.publicBase64},
                                           {"NIMBAR_TEST_CA", (home_ / "ca.pem").string()},
                                           {"QT_QPA_PLATFORM", "offscreen"}};
    fs::create_directories(home_ / "tmp");
    ::chmod((home_ / "tmp").c_str(), 0700);
    // Applied last, so a test can override a default as well as add a variable.
    for (auto& [k, v] : extra) env[k] = v;
    return test::spawnProcess({(installed() / "ZarnNimbar").string()}, env, {});
  }
  // Waits for the child while serving; its exit status.
  int waitExit(pid_t pid) {
    int status = -1;
    // WNOHANG makes this a poll. A blocking wait would stop the server that the child is waiting
    // for, and neither would finish.
    test::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120000);
    // Gives -1 for a child ended by a signal and also after a timeout: status is then still -1,
    // which WIFEXITED does not take for a normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> lines(const std::string& log) const {
    std::vector<std::string> out;
    std::istringstream in(test::readText(home_ / log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Looks in the two places where an update can leave work behind: staging folders beside the
  // installed tree, and folders in the temporary directory given to the program.
  bool leftovers() const {
    for (const auto& entry : fs::directory_iterator(home_ / "apps"))
      if (entry.path().filename().string().rfind(kNimbarStagingPrefix, 0) == 0) return true;
    if (fs::exists(home_ / "tmp"))
      for (const auto& entry : fs::directory_iterator(home_ / "tmp"))
        if (entry.path().filename().string().rfind("zarn-nimbar-", 0) == 0) return true;
    return false;
  }
  bool lockFree() const {
    try {
      // Taking the lock is the test for it. It is let go again on return, and an exception of
      // whatever kind counts as not free.
      NimbarInstallLock lock(nimbarInstallLockFolder(home_.path()));
      return true;
    } catch (...) {
      return false;
    }
  }

  test::TempHome home_;
  test::HttpsServer server_;
  test::ReleaseKey key_;
  std::string base_;
  int packs_ = 0;
};

TEST_F(UpdaterScene, GoodUpdateQuitsTheOldAndStartsTheNewFromTheSamePath) {
  install("1.0.0", testHelper());
  publish(pack("1.1.0", testHelper()));
  const pid_t old = startInstalled();
  EXPECT_EQ(waitExit(old), 0);
  // The old program's exit does not mean the update is done. The new one reports through the log,
  // so the test waits for its line there.
  ASSERT_TRUE(test::waitUntil([&] { return lines("messages.log").size() == 1; }, 120000));
  EXPECT_EQ(lines("messages.log").front(), "1.1.0 You're up to date");
  const auto starts = lines("starts.log");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].substr(0, 6), "1.0.0 ");
  EXPECT_EQ(starts[1].substr(0, 6), "1.1.0 ");
  // The version and its space take six characters, "1.1.0 ", so the process id starts at index 6.
  const pid_t fresh = std::stoi(starts[1].substr(6));
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(fresh) + "/exe", ec);
  // If the new program has already ended, its /proc link cannot be read and ec is set. That is
  // accepted, but a link that can be read must point to the installed path.
  EXPECT_TRUE(ec || exe == installed() / "ZarnNimbar") << exe;
  // Polled, since clearing up may still be going on when the new program writes its message.
  EXPECT_TRUE(test::waitUntil([&] { return !leftovers(); }, 30000));
  EXPECT_TRUE(lockFree());
  EXPECT_TRUE(nimbarSignedRelease(installed(), "1.1.0", {"", {}, key_.publicKey}));
}

TEST_F(UpdaterScene, FailedHandOversLeaveTheTreeAndNoFolders) {
  struct Case {
    const char* name;
    fs::path helper;       // the helper inside the new... and the installed tree
    bool holdLock;
    const char* message;
  };
  const fs::path quiet = home_ / "quiet-helper";
  // This helper stays alive for 30 seconds and reports nothing, well beyond the 1500 given below
  // as NIMBAR_TEST_READY_MS, so the program has to give up on a helper that is still running.
  test::writeText(quiet, "#!/bin/sh\nsleep 30\n");
  ::chmod(quiet.c_str(), 0755);
  const std::vector<Case> cases = {
      {"helper exits at once", "/bin/false", false,
       "Nimbar could not be installed. Check that its application folder is writable."},
      {"helper writes no marker", quiet, false,
       "Nimbar could not be installed. Check that its application folder is writable."},
      {"lock held", testHelper(), true,
       "Another Nimbar installation or update is in progress. Please try again later."},
  };
  for (const auto& c : cases) {
    // Each case starts from a clean tree and no message log. Without this the rename in install
    // would fail and the count of one message would not hold.
    fs::remove_all(installed());
    fs::remove(home_ / "messages.log");
    // The case's helper goes into the installed 1.0.0 tree alone. The 1.1.0 package always has the
    // working one, so a failure here comes from the installed copy.
    install("1.0.0", c.helper);
    const auto next = pack("1.1.0", testHelper());
    publish(next);
    // Held by the test process until the end of this round, so the started program meets a lock
    // that belongs to someone else.
    std::optional<NimbarInstallLock> lock;
    if (c.holdLock) lock.emplace(nimbarInstallLockFolder(home_.path()));
    const int before = server_.requests();
    const pid_t old = startInstalled({{"NIMBAR_TEST_READY_MS", "1500"}});
    EXPECT_EQ(waitExit(old), 0) << c.name;
    ASSERT_EQ(lines("messages.log").size(), 1u) << c.name;
    EXPECT_EQ(lines("messages.log").front(), std::string("1.0.0 ") + c.message) << c.name;
    if (c.holdLock) {
      // One fetch is for the check and one for the install. A third request would mean that the
      // download began although the lock was taken.
      EXPECT_EQ(server_.requests(), before + 2) << "two catalog fetches, no download";
    }
    EXPECT_EQ((*nimbarBundleInfo(installed()))["version"], "1.0.0") << c.name;
    EXPECT_FALSE(leftovers()) << c.name;
  }
}

TEST_F(UpdaterScene, BuildFolderNeverUpdates) {
  install("1.0.0", testHelper());
  publish(pack("1.1.0", testHelper()));
  // Without this file the tree no longer counts as installed from a release. The program then
  // reports its version as unknown, and the request count shows that it stops before asking the
  // server for anything.
  fs::remove(installed() / kNimbarBundleFile);
  const int before = server_.requests();
  EXPECT_EQ(waitExit(startInstalled()), 0);
  ASSERT_EQ(lines("messages.log").size(), 1u);
  EXPECT_EQ(lines("messages.log").front(),
            "unknown This copy was not installed from a release and cannot update itself.");
  EXPECT_EQ(server_.requests(), before);
}

}  // namespace
}  // namespace nimbar
