// The desktop apps layer against a real X server without a window manager:
// nothing can be activated, and nothing claims success.
#include "platform/desktop_apps.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nimbar
