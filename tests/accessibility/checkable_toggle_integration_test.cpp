// A screen reader's Toggle on a checkable control does what a click does:
// the tour's agent rows change what the next connect run installs, and a
// settings switch changes the stored preference.
#include "atspi_session.h"
#include "temp_home.h"
#include "view_host.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace nimbar {
namespace {

// Runs one host program per test on a private X display with a temporary home, and drives it only
// through the accessibility bus and the host's log lines.
class CheckableToggle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi_ = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi_->ok()) << atspi_->lastError();
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_.configHome().c_str(), 1);
    host_ = std::make_unique<test::ViewHost>(*atspi_, xvfb_.display(), "checkable_toggle_host", home_.path());
    ASSERT_TRUE(host_->running()) << host_->errors();
  }

  // The role the bus gives the control of this name that offers Toggle.
  std::string roleOf(const std::string& name) {
    // Takes the first showing node of that name that offers Toggle, so a plain label with the same
    // text is passed over. An empty string means there is no such control yet.
    for (const auto& node : atspi_->names(host_->app()))
      if (node.name == name && node.showing &&
          std::find(node.actions.begin(), node.actions.end(), "Toggle") != node.actions.end())
        return node.role;
    return {};
  }

  // Members are destroyed in reverse order, so the host goes before the session it was given, and
  // the display and home outlast both.
  test::XvfbServer xvfb_;
  test::TempHome home_;
  std::unique_ptr<test::AtspiSession> atspi_;
  std::unique_ptr<test::ViewHost> host_;
};

TEST_F(CheckableToggle, TheToursAgentRowsActOnToggleAsOnAClick) {
  // The host starts with three unconnected agents, so the button and the log both begin at 3.
  ASSERT_TRUE(atspi_->waitFor(host_->app(), "push button", "Connect 3", 10000)) << atspi_->lastError();
  ASSERT_TRUE(host_->waitForLog("pending 3")) << host_->errors();
  const std::string row = roleOf("Gemini CLI");
  ASSERT_FALSE(row.empty()) << "no row for Gemini CLI";

  // Toggling the row takes Gemini CLI out of the selection: the count drops from 3 to 2, the
  // button is renamed to match, and the run skips only gemini.
  ASSERT_TRUE(atspi_->act(host_->app(), row, "Gemini CLI", "Toggle")) << atspi_->lastError();
  EXPECT_TRUE(host_->waitForLog("pending 2")) << host_->errors();
  ASSERT_TRUE(atspi_->press(host_->app(), "push button", "Connect 2", 10000)) << atspi_->lastError();
  EXPECT_TRUE(host_->waitForLog("connect skipping gemini")) << host_->errors();
}

TEST_F(CheckableToggle, ASettingsSwitchActsOnToggleAsOnAClick) {
  ASSERT_TRUE(host_->waitForLog("hideInFullscreen on") || host_->waitForLog("hideInFullscreen off"));
  // One of the two lines is already logged by now, so a zero wait is enough to tell which state
  // the switch starts in.
  const bool before = host_->waitForLog("hideInFullscreen on", 0);
  std::string role;
  // The host opens the settings window from a timer after its first view is built, so the switch
  // has to be polled for.
  ASSERT_TRUE(test::waitUntil([&] { return !(role = roleOf("Hide in full screen")).empty(); }, 10000))
      << "no switch for Hide in full screen";

  ASSERT_TRUE(atspi_->act(host_->app(), role, "Hide in full screen", "Toggle")) << atspi_->lastError();
  EXPECT_TRUE(host_->waitForLog(std::string("hideInFullscreen ") + (before ? "off" : "on"))) << host_->errors();
}

}  // namespace
}  // namespace nimbar
