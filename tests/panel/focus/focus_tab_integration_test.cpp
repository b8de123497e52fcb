// The focus tab on a private X display, driven through the accessibility bus
// as a user would: the swap panel, a task picked in it, a first task typed
// with Return, a custom round length, and a field that keeps the keyboard
// while the round ticks. Screenshots go under <build>/renders/focus/.
#include "atspi_session.h"
#include "temp_home.h"
#include "view_host.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

namespace nimbar {
namespace {

// Each test gets its own X server and accessibility session, starts the focus view in a separate
// host process with a named scenario, and works it through accessible names and real pointer and
// key input. What happened is read back from the host's log lines and from the accessibility tree.
// SetUp must have made the server and the session before start() hands both to a host. The host is
// a local of the test body, so it is gone before the fixture's members, which are destroyed in
// reverse order: session, display, then the temporary home.
struct FocusOnScreen : ::testing::Test {
  test::TempHome home;
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<test::AtspiSession> atspi;

  void SetUp() override {
    xvfb = std::make_unique<test::XvfbServer>();
    if (!xvfb->ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
    // An empty string means the tools are there. Missing tools take the skip path, while a session
    // that does not come up although its tools exist fails at the assertion below.
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  }

  std::unique_ptr<test::ViewHost> start(const QString& scenario) {
    auto host = std::make_unique<test::ViewHost>(*atspi, xvfb->display(), "focus_view_host", home.path(),
                                                 QStringList{scenario});
    // A function that returns a value cannot use the ASSERT macros, so a failed start is recorded
    // here and the test runs on to its own first assertion.
    EXPECT_TRUE(host->running()) << host->errors();
    EXPECT_TRUE(host->waitForLog("shown")) << host->errors();
    return host;
  }

  void shot(const test::ViewHost& host, const std::string& name) {
    const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/focus";
    QDir().mkpath(dir);
    const QImage image = host.screenshot(name, QSize(640, 420));
    // This leaves shot() alone: the calling test goes on after a missing image, with the failure
    // recorded.
    ASSERT_FALSE(image.isNull());
    image.save(dir + "/screen-" + QString::fromStdString(name) + ".png");
  }

  // Clicks into the field and waits until it has the keyboard.
  bool clickInto(const test::ViewHost& host, const std::string& name) {
    // The field is looked up by accessible role and name, and the centre of its box becomes the
    // pointer position of a real click, so the focus comes the way a user would give it.
    auto box = atspi->extents(host.app(), "text", name, 10000);
    if (!box) return false;
    const QPoint at = box->center();
    if (!test::xdotool(xvfb->display(), "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"))
      return false;
    return focused(host, name);
  }
  bool focused(const test::ViewHost& host, const std::string& name, int timeoutMs = 10000) {
    // Focus moves in another process some time after the click, so the tree is read afresh on each
    // poll until the named node reports it.
    return test::waitUntil([&] {
      for (const auto& node : atspi->names(host.app()))
        if (node.name == name && node.focused) return true;
      return false;
    }, timeoutMs);
  }
};

TEST_F(FocusOnScreen, TheSwapPanelOpensClosesAndSendsThePickedTask) {
  auto host = start("round");
  ASSERT_TRUE(atspi->press(host->app(), "push button", "Switch task", 10000)) << atspi->lastError();
  ASSERT_TRUE(host->waitForLog("swap open")) << host->errors();
  ASSERT_TRUE(atspi->waitFor(host->app(), "push button", "Tidy desk", 10000)) << atspi->lastError();
  // This wait has to run out for the check to pass. It comes after "Tidy desk" was found, since an
  // absence proves nothing before the list is there.
  EXPECT_FALSE(atspi->waitFor(host->app(), "push button", "Write the report", 1000));  // the round's own task
  shot(*host, "swap");
  ASSERT_TRUE(atspi->press(host->app(), "push button", "Back", 10000)) << atspi->lastError();
  ASSERT_TRUE(host->waitForLog("swap closed")) << host->errors();
  ASSERT_TRUE(atspi->press(host->app(), "push button", "Switch task", 10000)) << atspi->lastError();
  ASSERT_TRUE(atspi->press(host->app(), "push button", "Tidy desk", 10000)) << atspi->lastError();
  EXPECT_TRUE(host->waitForLog(R"(sent {"action":"swap","taskId":"t3","timerId":"timer-1"})")) << host->errors();
}

TEST_F(FocusOnScreen, AFirstTaskAndACustomLengthAreSubmittedWithReturn) {
  auto host = start("empty");
  shot(*host, "pick-empty");
  ASSERT_TRUE(clickInto(*host, "Write down one thing you want to do")) << atspi->lastError();
  ASSERT_TRUE(test::xdotool(xvfb->display(), "type --delay 20 \"Plan the week\""));
  ASSERT_TRUE(test::xdotool(xvfb->display(), "key Return"));
  EXPECT_TRUE(host->waitForLog(
      R"(sent {"action":"new-task","minutes":25,"mode":"start","text":"Plan the week"})")) << host->errors();

  ASSERT_TRUE(atspi->press(host->app(), "push button", "Custom", 10000)) << atspi->lastError();
  ASSERT_TRUE(clickInto(*host, "min")) << "the custom field never took the keyboard";
  // The field opens with a length already in it, so its text is selected first; otherwise the
  // typed digits would join the old ones.
  ASSERT_TRUE(test::xdotool(xvfb->display(), "key ctrl+a"));
  ASSERT_TRUE(test::xdotool(xvfb->display(), "type --delay 20 30"));
  ASSERT_TRUE(test::xdotool(xvfb->display(), "key Return"));
  EXPECT_TRUE(host->waitForLog("duration 30")) << host->errors();
  EXPECT_TRUE(atspi->waitFor(host->app(), "push button", "Free focus 30 min", 10000)) << atspi->lastError();
  shot(*host, "pick-custom-30");
}

TEST_F(FocusOnScreen, TheCustomFieldKeepsTheKeyboardWhileTheRoundTicks) {
  auto host = start("running");
  ASSERT_TRUE(atspi->press(host->app(), "push button", "Custom", 10000)) << atspi->lastError();
  ASSERT_TRUE(clickInto(*host, "min")) << "the custom field never took the keyboard";
  ASSERT_TRUE(test::xdotool(xvfb->display(), "key ctrl+a"));
  ASSERT_TRUE(test::xdotool(xvfb->display(), "type --delay 20 4"));
  // The 4 is typed before this pause and the 5 after it. The 45 in the message below therefore
  // needs both the text and the focus to have lasted through the ticks.
  QThread::msleep(2500);  // five ticks of the running round
  EXPECT_TRUE(focused(*host, "min", 2000));
  ASSERT_TRUE(test::xdotool(xvfb->display(), "type --delay 20 5"));
  ASSERT_TRUE(test::xdotool(xvfb->display(), "key Return"));
  EXPECT_TRUE(host->waitForLog(R"(sent {"action":"duration","minutes":45,"timerId":"timer-1"})")) << host->errors();
  shot(*host, "round-running");
}

}  // namespace
}  // namespace nimbar
