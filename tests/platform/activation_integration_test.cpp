#include "platform/activation_linux.h"
#include "platform/panel_window_hints.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "x11_test_client.h"
#include "required_tools.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

namespace nimbar {
namespace {

using Request = test::X11TestClient::ActivationRequest;

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  }
  test::X11TestClient other{test::privateDisplay()};
  X11Activation activation;
};

TEST_F(ActivationTest, NamesTheWindowManagersActiveWindowAndItsProcess) {
  ASSERT_TRUE(other.ok());
  // No window manager has named one: none.
  EXPECT_EQ(activation.activeWindow(), std::nullopt);

  const uint32_t editor = other.createWindow(4242), nameless = other.createWindow(std::nullopt);
  other.setActiveWindow(editor);
  EXPECT_EQ(activation.activeWindow(), (ActiveWindow{editor, 4242}));
  other.setActiveWindow(nameless);
  EXPECT_EQ(activation.activeWindow(), (ActiveWindow{nameless, 0}));
  other.setActiveWindow(0);
  EXPECT_EQ(activation.activeWindow(), std::nullopt);

  EXPECT_TRUE(activation.exists({editor, 4242}));
  other.destroyWindow(editor);
  EXPECT_FALSE(activation.exists({editor, 4242}));
  EXPECT_FALSE(activation.exists({}));
}

// The requests go to the window manager as a pager's, for our window and for
// the window the keyboard is handed back to.
TEST_F(ActivationTest, AsksTheWindowManagerToActivate) {
  ASSERT_TRUE(other.redirectRoot());
  QWindow ours;
  ours.create();
  const uint32_t editor = other.createWindow(4242);

  activation.activate(&ours);
  activation.activate(nullptr);
  activation.yield({});
  activation.yield({editor, 4242});
  std::vector<Request> pager;
  ASSERT_TRUE(test::waitUntil([&] {
    for (auto r : other.activationRequests())
      if (r.source == 2) pager.push_back(r);
    return pager.size() >= 2;
  }));
  EXPECT_EQ(pager, (std::vector<Request>{{static_cast<uint32_t>(ours.winId()), 2}, {editor, 2}}));
}

// A window the manager does not manage (the panel) that took the keyboard
// is the one that has it, whatever the manager names; without a manager the
// keyboard is handed back directly.
TEST_F(ActivationTest, AnUnmanagedWindowWithTheKeyboardHasItAndGivesItBack) {
  ASSERT_TRUE(other.ok());
  const uint32_t editor = other.createWindow(4242);
  other.setActiveWindow(editor);
  QWindow panel;
  panel.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  panel.setGeometry(0, 0, 100, 40);
  panel.show();
  ASSERT_TRUE(test::waitUntil([&] {
    nimbarFocusUnmanaged(&panel);
    const auto front = activation.activeWindow();
    return front && front->window == panel.winId();
  })) << "the active window stayed " << (activation.activeWindow() ? activation.activeWindow()->window : 0);
  EXPECT_EQ(activation.activeWindow()->pid, ::getpid());

  activation.yield({editor, 4242});
  EXPECT_TRUE(test::waitUntil([&] { return activation.activeWindow() == (ActiveWindow{editor, 4242}); }));
}

}  // namespace
}  // namespace nimbar

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv); }
