/*
 * Starts a small probe program on a virtual display and presses its buttons over the accessibility
 * bus, then checks the log lines and the screenshot that come back through the host.
 */
#include "atspi_session.h"
#include "temp_home.h"
#include "view_host.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <memory>

namespace nimbar {
namespace {

TEST(ViewHost, ShowsTheViewPressesWhatIsShowingAndLogsWhatItDid) {
  test::XvfbServer xvfb;
  if (!xvfb.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;

  // The extra argument reaches the probe as its tag, which is why the press below logs "start
  // first".
  test::ViewHost host(atspi, xvfb.display(), "view_host_probe", home.path(), {"first"});
  ASSERT_TRUE(host.running()) << host.errors();
  ASSERT_TRUE(host.waitForLog("shown")) << host.errors();
  ASSERT_TRUE(atspi.press(host.app(), "push button", "Start", 10000)) << atspi.lastError();
  EXPECT_TRUE(host.waitForLog("start first")) << host.errors();
  // The press must fail here, so the limit is kept short.
  EXPECT_FALSE(atspi.press(host.app(), "push button", "Hidden", 1000));

  const QImage shot = host.screenshot("probe", QSize(240, 120));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(240, 120));
}

}  // namespace
}  // namespace nimbar
