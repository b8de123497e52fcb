// The real program composes its panel offscreen and lists every seam of the
// composition: one the program leaves empty fails here.
#include "core/browser_bridge_paths.h"
#include "app/instance_lock.h"
#include "companion/fenwa/fenwa_identity.h"
#include "child_process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace nimbar {
namespace {

struct PrintSeams : ::testing::Test {
  test::TempHome home;
  std::map<std::string, std::string> env = test::environmentWith({{"HOME", home.path().string()},
                                                                   {"XDG_CONFIG_HOME", home.configHome().string()},
                                                                   {"XDG_DATA_HOME", (home / "data").string()}});

  // Runs ZarnNimbar --print-seams; its exit status.
  int run() {
    test::ChildProcess program(test::binaryDir() / "ZarnNimbar", {"--print-seams"}, env, home / "errors.log",
                               home / "seams.txt");
    EXPECT_TRUE(program.started());
    return program.wait();
  }
};

TEST_F(PrintSeams, TheRealProgramFillsEverySeam) {
  test::markReturningUser(home.configHome());
  ASSERT_EQ(run(), 0) << test::readText(home / "errors.log");
  std::istringstream lines(test::readText(home / "seams.txt"));
  std::set<std::string> families;
  for (std::string name, state; lines >> name >> state;) {
    EXPECT_EQ(state, "filled") << name << " is left empty by the program";
    families.insert(name.substr(0, name.rfind('.')));
  }
  // Every seam struct is walked: the controller's and the model's hooks, the
  // agent intake and services, the list links, the panel measures, the
  // agent session seams and the views with each tab.
  for (const char* family : {"model.hooks", "controller.hooks", "intake", "intake.services", "list", "measures",
                             "sessions", "views", "views.tabs"})
    EXPECT_TRUE(families.count(family)) << family << " is not walked";
}

// Printing the seams composes the panel and nothing more: the launch's work
// in the user's home (the login item, the browsers' manifests, the one-time
// copy of the companion's settings) does not run.
TEST_F(PrintSeams, ComposesWithoutRunningTheLaunch) {
  test::markReturningUser(home.configHome());
  const auto defaults = home.configHome() / "zarn-nimbar" / "defaults.json";
  const auto before = test::readText(defaults);
  test::writeText(home.configHome() / fenwaBundle() / "defaults.json", R"({"ZarnNimbar.agentOrder": ["a"]})");
  const auto manifests = home.configHome() / "google-chrome" / "NativeMessagingHosts";
  const auto manifest = manifests / (std::string(browserBridgeHostName) + ".json");
  test::writeText(manifest, "{}");
  std::filesystem::create_directories(home.configHome() / "chromium");

  ASSERT_EQ(run(), 0) << test::readText(home / "errors.log");
  EXPECT_FALSE(std::filesystem::exists(home.configHome() / "autostart"));
  EXPECT_EQ(test::readText(defaults), before);
  EXPECT_EQ(test::readText(manifest), "{}");
  EXPECT_FALSE(std::filesystem::exists(home.configHome() / "chromium" / "NativeMessagingHosts"));
}

// While another instance holds the lock there is no panel of this process
// to walk: the run says so and fails rather than printing nothing.
TEST_F(PrintSeams, AnotherInstanceRunningIsAFailure) {
  NimbarInstanceLock other;
  ASSERT_EQ(other.acquire(nimbarAppLockPath(home.path())), NimbarInstanceLock::Outcome::taken);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(test::readText(home / "seams.txt"), "");
  EXPECT_NE(test::readText(home / "errors.log").find("another ZarnNimbar runs"), std::string::npos);
}

}  // namespace
}  // namespace nimbar
