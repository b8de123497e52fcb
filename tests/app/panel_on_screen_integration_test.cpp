#include "atspi_session.h"
#include "child_process.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <utility>

#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace nimbar {
namespace {

using test::screenshot;

// The window the X server finds under a point (0 for the root window).
long windowAt(const std::string& display, int x, int y) {
  std::string command = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(x) + " " +
                        std::to_string(y) + " getmouselocation --shell 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[256];
  long window = -1;
  while (std::fgets(line, sizeof line, pipe))
    if (std::sscanf(line, "WINDOW=%ld", &window) == 1) break;
  ::pclose(pipe);
  return window;
}

bool dark(QRgb pixel) { return qGray(pixel) < 40; }

// The run of dark pixels on row y that contains x, as [first, last].
std::pair<int, int> darkRun(const QImage& image, int x, int y) {
  int first = x, last = x;
  while (first > 0 && dark(image.pixel(first - 1, y))) --first;
  while (last + 1 < image.width() && dark(image.pixel(last + 1, y))) ++last;
  return {first, last};
}

// Some pixel inside `area` that is not the body's black: a glyph's ink.
bool inked(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) > 90) return true;
  return false;
}

void click(const std::string& display, int x, int y) {
  const std::string command = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(x) + " " +
                              std::to_string(y) + " click 1 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(PanelOnScreen, RealApplicationShowsTheBodyAtTheTopCentre) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;
  const auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  test::markReturningUser(home.configHome());
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");

  QImage shot;
  const auto file = home / "screen.png";
  bool shown = test::waitUntil(
      [&] {
        if (!app.running()) return true;
        shot = screenshot(x.display(), file);
        return !shot.isNull() && dark(shot.pixel(640, 4));
      },
      30000);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");
  ASSERT_EQ(shot.width(), 1280);

  // The collapsed body: centred on the screen, hanging from its top edge,
  // its top edge as wide as the narrowest bar, its sides drawn in by the
  // 4-point shoulders, as tall as the bar without a top bar.
  auto [first, last] = darkRun(shot, 640, 0);
  EXPECT_NEAR((first + last) / 2.0, 640, 1.5);
  EXPECT_NEAR(last - first + 1, 246, 5);
  // Below the shoulders (glyphs break the dark run, so find each side's edge).
  int sideFirst = first, sideLast = last;
  while (sideFirst < 640 && !dark(shot.pixel(sideFirst, 5))) ++sideFirst;
  while (sideLast > 640 && !dark(shot.pixel(sideLast, 5))) --sideLast;
  EXPECT_NEAR(sideLast - sideFirst + 1, 246 - 8, 2);
  EXPECT_TRUE(dark(shot.pixel(640, 28)));
  EXPECT_FALSE(dark(shot.pixel(640, 36)));  // below the 30-point bar
  // Around the body the window is shaped away: the screen shows through,
  // also at the rounded bottom corners.
  EXPECT_FALSE(dark(shot.pixel(first - 20, 4)));
  EXPECT_FALSE(dark(shot.pixel(last + 20, 4)));
  EXPECT_FALSE(dark(shot.pixel(640, 300)));
  EXPECT_FALSE(dark(shot.pixel(sideFirst + 1, 29)));
  EXPECT_FALSE(dark(shot.pixel(sideLast - 1, 29)));

  // Only the body takes the pointer: beside and below it, and in a rounded
  // corner, the pointer reaches the root window, although the panel's
  // window spans those points.
  // The shape follows the first paint, so a loaded machine may show the
  // body a moment before the shape is set.
  const long root = windowAt(x.display(), 5, 700);
  test::waitUntil([&] { return windowAt(x.display(), 640, 60) == root; }, 5000);
  EXPECT_NE(windowAt(x.display(), 640, 10), root);
  EXPECT_EQ(windowAt(x.display(), first - 20, 10), root);
  EXPECT_EQ(windowAt(x.display(), 640, 60), root);
  EXPECT_EQ(windowAt(x.display(), sideFirst + 1, 29), root);

  // The keep-awake and Git glyphs of the bar's right wing, found as a
  // screen reader finds them, show their ink on screen. The keep-awake glyph
  // turns keep-awake on and off: a check box.
  for (const auto& [role, name] : {std::pair{"check box", "Keep awake"}, std::pair{"push button", "Git repositories"}}) {
    ASSERT_TRUE(atspi.waitFor(nimbar, role, name, 15000)) << atspi.lastError();
    auto place = atspi.extents(nimbar, role, name);
    ASSERT_TRUE(place) << atspi.lastError();
    EXPECT_TRUE(inked(shot, *place)) << name;
  }

  // A click on the bar opens the panel; its header's controls are pressed
  // through the accessibility bus.
  click(x.display(), 640, 12);
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Settings", 15000)) << atspi.lastError();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Git repositories")) << atspi.lastError();
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Add Git Project", 10000)) << atspi.lastError();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Sound volume")) << atspi.lastError();
  ASSERT_TRUE(atspi.waitFor(nimbar, "slider", "Sound volume", 10000)) << atspi.lastError();
  ASSERT_TRUE(atspi.press(nimbar, "push button", "Mute")) << atspi.lastError();
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Unmute", 10000)) << atspi.lastError();

  // The right-click menu of the header and its rows are on the bus while it
  // shows. "Always Open Last Tab" is a check box: unchecked while off,
  // checked once a screen reader's Toggle switched it on.
  ASSERT_TRUE(test::xdotool(x.display(), "mousemove 640 12 click 3"));
  EXPECT_TRUE(atspi.waitFor(nimbar, "menu item", "Quit Zarn Nimbar", 10000)) << atspi.lastError();
  EXPECT_TRUE(atspi.waitFor(nimbar, "menu item", "Pause auto pop-ups", 10000)) << atspi.lastError();
  const auto lastTabChecked = [&]() -> std::optional<bool> {
    for (const auto& node : atspi.names(nimbar))
      if (node.showing && node.role == "check box" && node.name == "Always Open Last Tab") return node.checked;
    return std::nullopt;
  };
  ASSERT_TRUE(test::waitUntil([&] { return lastTabChecked().has_value(); }, 10000)) << atspi.lastError();
  EXPECT_EQ(lastTabChecked(), false);
  ASSERT_TRUE(atspi.act(nimbar, "check box", "Always Open Last Tab", "Toggle")) << atspi.lastError();
  EXPECT_TRUE(test::waitUntil([&] { return lastTabChecked() == true; }, 10000)) << atspi.lastError();
  EXPECT_TRUE(test::xdotool(x.display(), "key Escape"));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}


void xdotool(const std::string& display, const std::string& args) { EXPECT_TRUE(test::xdotool(display, args)) << args; }

// The expanded panel is 670 wide and taller than the bar: a point 250 left
// of the centre, 60 down, below the header's glyphs and the panel's one
// line of text, is dark only while the panel is open.
bool expanded(const std::string& display, const std::filesystem::path& file) {
  const QImage shot = screenshot(display, file);
  return !shot.isNull() && dark(shot.pixel(640 - 250, 60));
}

// The real application for a returning user of `home` on `display`.
std::unique_ptr<test::ChildProcess> startApplication(const std::string& display, const test::TempHome& home) {
  const auto env = test::environmentWith({{"HOME", home.path().string()},
                                          {"XDG_CONFIG_HOME", home.configHome().string()},
                                          {"DISPLAY", display},
                                          {"QT_QPA_PLATFORM", "xcb"}});
  test::markReturningUser(home.configHome());
  return std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env,
                                              home / "app.log");
}

// Waits until the bar shows at the top centre; false when the application
// ended first or the bar never came.
bool barShows(const std::string& display, test::ChildProcess& app, const std::filesystem::path& file) {
  const bool settled = test::waitUntil([&] {
    const QImage shot = screenshot(display, file);
    return !app.running() || (!shot.isNull() && dark(shot.pixel(640, 4)));
  }, 30000);
  return settled && app.running();
}

TEST(PanelOnScreen, HoverHotKeyAndOutsideClicksOpenAndCloseThePanel) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import", "xdotool", "xmessage"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::TempHome home;
  const auto app = startApplication(x.display(), home);
  ASSERT_TRUE(app->started());
  const auto file = home / "screen.png";
  ASSERT_TRUE(barShows(x.display(), *app, file)) << test::readText(home / "app.log");

  // Resting on the bar opens it after the hover delay; leaving closes it.
  xdotool(x.display(), "mousemove 640 10");
  EXPECT_TRUE(test::waitUntil([&] { return expanded(x.display(), file); }, 10000)) << test::readText(home / "app.log");
  xdotool(x.display(), "mousemove 640 600");
  EXPECT_TRUE(test::waitUntil([&] { return !expanded(x.display(), file); }, 10000));

  // Alt+Space, grabbed on the whole desktop, opens and closes it.
  xdotool(x.display(), "key alt+space");
  EXPECT_TRUE(test::waitUntil([&] { return expanded(x.display(), file); }, 10000));
  xdotool(x.display(), "key alt+space");
  EXPECT_TRUE(test::waitUntil([&] { return !expanded(x.display(), file); }, 10000));

  // A click in another program's window collapses the open panel.
  test::ChildProcess other("/usr/bin/xmessage", {"-geometry", "+100+400", "another program"},
                           test::environmentWith({{"DISPLAY", x.display()}}), home / "xmessage.log");
  ASSERT_TRUE(other.started());
  xdotool(x.display(), "key alt+space");
  ASSERT_TRUE(test::waitUntil([&] { return expanded(x.display(), file); }, 10000));
  ASSERT_TRUE(test::waitUntil([&] { return test::xdotool(x.display(), "search --onlyvisible --classname xmessage"); }, 10000));
  xdotool(x.display(), "mousemove 130 420 click 1");
  EXPECT_TRUE(test::waitUntil([&] { return !expanded(x.display(), file); }, 10000));

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(), 0);
}

// The panel's window spans far below the bar. Mapped under a pointer that
// rests in that room, it must not take the pointer for a hover: the bar
// stays closed and the keyboard stays where it was.
TEST(PanelOnScreen, APointerRestingBelowTheBarWhenThePanelMapsLeavesItClosed) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::TempHome home;
  xdotool(x.display(), "mousemove 640 300");
  const auto app = startApplication(x.display(), home);
  ASSERT_TRUE(app->started());
  const auto file = home / "screen.png";
  ASSERT_TRUE(barShows(x.display(), *app, file)) << test::readText(home / "app.log");
  // Well past the hover delay, the panel is still closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(expanded(x.display(), file)) << test::readText(home / "app.log");
  // The bar itself still opens on a hover.
  xdotool(x.display(), "mousemove 640 10");
  EXPECT_TRUE(test::waitUntil([&] { return expanded(x.display(), file); }, 10000));

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(), 0);
}

}  // namespace
}  // namespace nimbar
