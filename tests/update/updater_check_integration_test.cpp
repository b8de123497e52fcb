/*
 * Drives the updater's check and install calls inside the test process, against a local HTTPS
 * server, and reads the message and the found release after each one. updaterFor packages a tree
 * for the version that counts as running, and publish replaces the catalog that the server answers
 * with. A call starts work that goes on after it returns, so a test looks at the message at once
 * for progress and calls settle before it looks at the result. The order of steps matters, because
 * each check starts from what the one before left.
 */
#include "https_server.h"
#include "release_fixture.h"
#include "temp_home.h"
#include "core/language.h"
#include "update/net/nimbar_updater.h"
#include "update/net/release_catalog.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

class UpdaterCheck : public ::testing::Test {
 protected:
  UpdaterCheck() : server_(home_ / "tls") {
    // The expected messages below are the English ones.
    setNimbarEnglish(true);
    key_ = test::makeReleaseKey(home_ / "keys");
    base_ = server_.base() + "/rel";
    test::makeReleaseFiles(home_ / "files");
  }
  // An updater over an installed tree of `running`.
  std::unique_ptr<NimbarUpdater> updaterFor(const std::string& running) {
    const auto tree = test::packageRelease(home_ / "files", running, key_, home_ / ("run-" + running), base_);
    NimbarUpdaterHost host;
    host.client = NimbarReleaseClient(test::testSettings(key_, base_));
    host.client.setExtraCertificates(server_.certificates());
    host.tree = tree.tree;
    host.home = home_.path();
    // 1 << 22 is 4194304, and 64-bit Linux gives out process ids below that, so this names no
    // running process.
    host.pid = 1 << 22;
    // Counts the request to quit instead of ending the test program.
    host.quit = [this] { ++quits_; };
    return std::make_unique<NimbarUpdater>(std::move(host));
  }
  void publish(const std::string& version) {
    // Only the catalog is served. The archive has no route, so these tests cannot get as far as a
    // finished download.
    const auto made = test::packageRelease(home_ / "files", version, key_, home_ / ("pub-" + version), base_);
    server_.route("/rel/latest/download/nimbar-update.json",
                  {200, QByteArray::fromStdString(made.release().toJson().dump()), {}, -1, -1});
  }
  void settle(NimbarUpdater& updater) {
    ASSERT_TRUE(test::waitUntil([&] { return !updater.busy(); }, 60000));
  }

  // Members are built in this order, and server_ needs a folder inside home_, so home_ must stay
  // first.
  test::TempHome home_;
  test::HttpsServer server_;
  test::ReleaseKey key_;
  std::string base_;
  int quits_ = 0;
};

TEST_F(UpdaterCheck, ResultsFailuresAndTheBusyGuard) {
  auto updater = updaterFor("1.0.0");
  publish("1.0.0");
  updater->check(false);
  EXPECT_EQ(updater->message(), "Checking for updates…");
  updater->check(false);  // ignored while the first runs
  settle(*updater);
  EXPECT_EQ(updater->message(), "You're up to date");
  EXPECT_FALSE(updater->available());

  publish("1.1.0");
  updater->check(true);
  EXPECT_EQ(updater->message(), "You're up to date") << "a silent check shows no progress";
  settle(*updater);
  EXPECT_EQ(updater->message(), "Version 1.1.0 is available");
  ASSERT_TRUE(updater->available());
  // The process's release cache keeps what the check found.
  ASSERT_TRUE(NimbarReleaseCatalog::shared().release());
  EXPECT_EQ(NimbarReleaseCatalog::shared().release()->version, "1.1.0");

  server_.route("/rel/latest/download/nimbar-update.json", {404, "", {}, -1, -1});
  updater->check(true);
  settle(*updater);
  EXPECT_EQ(updater->message(), "Version 1.1.0 is available") << "a failed silent check changes nothing";
  // The same 404 as before, now in a loud check, which does report it.
  updater->check(false);
  settle(*updater);
  EXPECT_EQ(updater->message(), "The Nimbar release is unavailable. Please try again later.");
  EXPECT_TRUE(updater->available()) << "a failed loud check keeps the release found";

  // The catalog went back to the running version before the install.
  publish("1.0.0");
  // Installing fetches the catalog again instead of relying on the release found earlier. It now
  // names 1.0.0, the running version, so the install ends without asking to quit, and 1.1.0 stays
  // on offer.
  updater->installAndRestart();
  EXPECT_EQ(updater->message(), "Downloading and verifying the update…");
  settle(*updater);
  EXPECT_EQ(updater->message(), "Nimbar is up to date.");
  EXPECT_TRUE(updater->available());
  EXPECT_EQ(quits_, 0);
}

// 1.1.0-beta and 1.1.0 have equal numbers, so the missing suffix alone makes the release newer.
TEST_F(UpdaterCheck, PreReleaseIsOlderThanItsRelease) {
  auto updater = updaterFor("1.1.0-beta");
  publish("1.1.0");
  updater->check(false);
  settle(*updater);
  EXPECT_EQ(updater->message(), "Version 1.1.0 is available");
}

}  // namespace
}  // namespace nimbar
