// The one-pixel window through which the panel and its menus take the
// keyboard where the compositor hands it only to managed windows, on a
// private X server.
#include "panel/nimbar_panel_window.h"
#include "required_tools.h"
#include "x11_test_app.h"
#include "x11_windows.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>

namespace nimbar {
namespace {

// Like the panel, the holder stays out of task bars and pagers: the marks
// are on its window from before it is first mapped.
TEST(KeyboardHolder, IsInNoTaskBarOrPager) {
  if (test::privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  QWidget panel;
  NimbarKeyboardHolder holder(&panel);
  const auto states = test::windowStates(test::privateDisplay(), static_cast<unsigned long>(holder.winId()));
  for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;
}

}  // namespace
}  // namespace nimbar

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv, true); }
