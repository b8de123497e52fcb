// The desktop apps layer against a real X server without a window manager:
// nothing can be activated, and nothing claims success.
#include "platform/desktop_apps.h"
#include "xvfb_server.h"
#include "required_tools.h"
#include "spawn_process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace nimbar {
namespace {

TEST(DesktopApps, ProcessesByExecutableAndNoActivationWithoutAWindowManager) {
  auto apps = makeDesktopApps();
  const auto self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_TRUE(apps->running(self));
  EXPECT_FALSE(apps->running("com.mitchellh.ghostty-not-here"));
  EXPECT_EQ(desktopAppExecutables("com.github.wez.wezterm"), std::vector<std::string>{"wezterm-gui"});
  EXPECT_FALSE(apps->bundleOf(::getpid()));

  ::unsetenv("DISPLAY");
  EXPECT_FALSE(apps->activate(self));
  EXPECT_FALSE(apps->activatePid(::getpid()));

  test::XvfbServer x;
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not installed");
  ::setenv("DISPLAY", x.display().c_str(), 1);
  EXPECT_FALSE(apps->windowOwner({::getpid(), 1}));
  EXPECT_FALSE(apps->activatePid(::getpid()));
  EXPECT_FALSE(apps->raiseWindow(::getpid(), "title"));
  EXPECT_FALSE(makeScriptRunner()->run("return \"ok\"", {}, 1, std::nullopt));
  EXPECT_FALSE(makeAccessibilityTree()->available());
}

// An application counts by its identifier: the table's for a known
// executable (warp-terminal is dev.warp.Warp-Stable), else the executable's
// own name; any of Warp's channels is a running "dev.warp." application.
TEST(DesktopApps, RunningWithAnIdentifierPrefix) {
  test::TempHome home;
  auto apps = makeDesktopApps();
  EXPECT_FALSE(apps->runningWithPrefix("dev.warp."));
  const auto self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_TRUE(apps->runningWithPrefix(self.substr(0, 6)));
  for (const char* exe : {"warp-terminal", "dev.warp.Warp-Preview"}) {
    SCOPED_TRACE(exe);
    const auto copy = home.path() / exe;
    std::filesystem::copy_file("/bin/sleep", copy);
    const pid_t child = test::spawnProcess({copy.string(), "30"}, {}, {});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test::waitUntil([&] { return apps->runningWithPrefix("dev.warp."); }));
    EXPECT_FALSE(apps->runningWithPrefix("dev.warp.Warp-Dev"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(apps->runningWithPrefix("dev.warp."));
  }
}

}  // namespace
}  // namespace nimbar
