// The map tab on a real X display, driven as a user drives it: nodes and
// controls pressed through the accessibility bus by their names, a drag
// and the wheel through xdotool. Screenshots go to <build>/renders/map/.
#include "atspi_session.h"
#include "temp_home.h"
#include "view_host.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QDir>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

struct OnScreen : ::testing::Test {
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<test::AtspiSession> atspi;
  test::TempHome home;

  void SetUp() override {
    xvfb = std::make_unique<test::XvfbServer>();
    if (!xvfb->ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
  }

  void shoot(test::ViewHost& host, const std::string& name) {
    const QImage shot = host.screenshot(name, QSize(560, 324));
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(NIMBAR_BINARY_DIR "/renders/map");
    shot.save(QString(NIMBAR_BINARY_DIR "/renders/map/onscreen-%1.png").arg(QString::fromStdString(name)));
  }
};

TEST_F(OnScreen, NodesStepsAndControlsAnswerTheirNames) {
  test::ViewHost host(*atspi, xvfb->display(), "map_tab_host", home.path(), {"8"});
  ASSERT_TRUE(host.running()) << host.errors();
  ASSERT_TRUE(host.waitForLog("shown")) << host.errors();
  const auto app = host.app();

  // Today's zone is in view: "Call the bank" (t3) is recommended, beside it
  // "Write the release notes" (t0) and the done "Water the plants" (t6).
  ASSERT_TRUE(atspi->press(app, "push button", "Water the plants", 10000)) << atspi->lastError();
  EXPECT_TRUE(host.waitForLog("selected t6")) << host.errors();

  ASSERT_TRUE(atspi->act(app, "push button", "Write the release notes", "DoubleClick")) << atspi->lastError();
  EXPECT_TRUE(host.waitForLog("selected t0"));
  EXPECT_TRUE(host.waitForLog("entry 1"));
  EXPECT_TRUE(host.waitForLog("zoom 2.80"));
  ASSERT_TRUE(atspi->press(app, "push button", "Send it")) << atspi->lastError();
  EXPECT_TRUE(host.waitForLog("step 2"));
  shoot(host, "chooser");
  ASSERT_TRUE(atspi->act(app, "push button", "Write the first line", "DoubleClick")) << atspi->lastError();
  EXPECT_TRUE(host.waitForLog(
      R"(sent {"action":"start","minutes":25,"mode":"focus","step":"s0b","taskId":"t0","text":""})"))
      << host.errors();
  ASSERT_TRUE(atspi->press(app, "push button", "‹ P")) << atspi->lastError();
  EXPECT_TRUE(host.waitForLog("entry 0"));
  EXPECT_TRUE(host.waitForLog("zoom 1.00"));

  ASSERT_TRUE(atspi->press(app, "push button", "Zoom in (pinch out)")) << atspi->lastError();
  EXPECT_TRUE(host.waitForLog("zoom 1.30"));

  // A drag on empty ground, then a wheel notch down.
  ASSERT_TRUE(test::xdotool(xvfb->display(), "mousemove 60 200 mousedown 1 mousemove 80 205 mousemove 100 210 mouseup 1"));
  EXPECT_TRUE(host.waitForLog("pan 40,10")) << host.errors();
  ASSERT_TRUE(test::xdotool(xvfb->display(), "mousemove 300 100 click 5"));
  EXPECT_TRUE(host.waitForLog("pan 40,-5")) << host.errors();
  shoot(host, "moved");
}

}  // namespace
}  // namespace nimbar
