// The header's volume popover and the bar's right-click menu of the real
// application, worked with the pointer and the keyboard as a user works
// them: on openbox (with the picom compositor where the popover's place
// over the panel is checked) and on a Wayland session (weston with
// Xwayland, the application started with no Qt platform chosen). Another
// program's window, which records its presses and keys, fills the screen
// under the panel.
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/preferences_storage.h"
#include "required_tools.h"
#include "spawn_process.h"
#include "stand_in_portal.h"
#include "temp_home.h"
#include "wayland_environment.h"
#include "weston_desktop.h"
#include "x11_windows.h"
#include "xvfb_server.h"

#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace nimbar {
namespace {

using test::Desktop;

constexpr int kWidth = 1280, kHeight = 800;
// The popover's face (dark look), which the panel's black body is not.
const QColor kPopoverFace(0x2C, 0x2C, 0x2E);
// The other program's fill.
const QColor kOther(0x30, 0x60, 0xc0);

bool dark(QRgb pixel) { return qGray(pixel) < 40; }

// The expanded panel is 670 wide: 250 left of the centre, 60 down, is dark
// only while it is open.
bool expanded(const QImage& shot) { return !shot.isNull() && dark(shot.pixel(kWidth / 2 - 250, 60)); }

std::string describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// The application, the other program and the accessibility bus on one
// desktop; what differs between openbox and weston is how the desktop
// comes up and where the programs find it.
class OnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
    test::markReturningUser(home.configHome());
  }
  void TearDown() override {
    if (app && app->running()) {
      app->signal(SIGTERM);
      EXPECT_EQ(app->wait(), 0) << log();
    }
    app.reset();
    other.reset();
    weston.reset();
    x.reset();
  }

  // The X server that xdotool drives and whose screen the screenshots show.
  void upX(Desktop desktop) {
    if (auto missing = test::XvfbServer::unavailable(desktop); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    x = std::make_unique<test::XvfbServer>(std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", desktop);
    ASSERT_TRUE(x->ok()) << x->desktopLog();
  }
  void upWeston() {
    if (auto missing = test::WestonDesktop::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    upX(Desktop::bare);
    if (HasFatalFailure() || IsSkipped()) return;
    weston = std::make_unique<test::WestonDesktop>(x->display(), kWidth, kHeight);
    ASSERT_TRUE(weston->ok()) << weston->log();
  }

  // What a program of the desktop finds in its environment: on weston a
  // Wayland session's (no Qt platform unless `platform` names one), else
  // the X server's.
  std::map<std::string, std::string> environment(const std::string& platform = {}) {
    if (weston)
      return test::waylandProgramEnvironment(test::environmentWith(atspi->environment()), *weston, home.path(),
                                             home.configHome(), platform);
    return test::onScreenEnvironment(atspi->environment(), home.path(), home.configHome(), x->display());
  }

  // The other program over the whole screen (on weston a native Wayland
  // window); the pointer then rests away from the panel.
  void startOther() {
    other = std::make_unique<test::ChildProcess>(
        test::binaryDir() / "nimbar_click_recorder",
        std::vector<std::string>{"Other", "0", "0", std::to_string(kWidth), std::to_string(kHeight),
                                 kOther.name().toStdString()},
        environment(weston ? "wayland" : "xcb"), home / "other.log");
    ASSERT_TRUE(other->started());
    ASSERT_TRUE(test::waitUntil([&] { return otherLog().find("shown") != std::string::npos; }, 20000))
        << otherLog() << (weston ? weston->log() : x->desktopLog());
    pointAt(200, 600);
    test::waitUntil([] { return false; }, 500);
  }
  std::string otherLog() { return test::readText(home / "other.log"); }
  int otherCount(const std::string& what) {
    const std::string text = otherLog();
    int count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  void startApplication() {
    if (prefs) {
      DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
      ASSERT_TRUE(saveNimbarPreferences(store, *prefs));
    }
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{},
                                               environment(), home / "app.log");
    ASSERT_TRUE(app->started());
    nimbar = std::make_unique<test::AtspiApp>(test::AtspiApp::process(app->pid(), "ZarnNimbar"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
          const QImage shot = screen();
          return !app->running() || (!shot.isNull() && dark(shot.pixel(kWidth / 2, 4)));
        },
        30000))
        << log();
    ASSERT_TRUE(app->running()) << log();
  }
  std::string log() { return test::readText(home / "app.log") + (weston ? weston->log() : std::string()); }

  QImage screen() { return test::screenshot(x->display(), home / "screen.png"); }
  bool waitScreen(const std::function<bool(const QImage&)>& done, int ms = 10000) {
    return test::waitUntil([&] { return done(screen()); }, ms);
  }
  void saveRender(const std::string& name) {
    const auto renders = test::binaryDir().parent_path() / "renders" / "panel";
    std::filesystem::create_directories(renders);
    screen().save(QString::fromStdString((renders / name).string()));
  }

  void xdotool(const std::string& args) { EXPECT_TRUE(test::xdotool(x->display(), args)) << args; }
  // Weston's X11 back end moves its pointer by how far the X pointer moved
  // (clamped to its screen): pushed into the top left corner first, both
  // stand at 0,0 and move together from there.
  void pointAt(int px, int py) {
    if (weston) {
      xdotool("mousemove " + std::to_string(kWidth - 1) + " " + std::to_string(kHeight - 1));
      xdotool("mousemove 0 0");
    }
    xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py));
  }
  void pointAt(QPoint p) { pointAt(p.x(), p.y()); }
  // Moves the pointer by an offset, as a hand moves it (both pointers move
  // together).
  void moveBy(int dx, int dy) { xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy)); }
  // As a hand does: the pointer comes to rest on the place, then presses.
  void clickAt(QPoint p, int button = 1) {
    pointAt(p);
    test::waitUntil([] { return false; }, 300);
    xdotool("click " + std::to_string(button));
  }

  bool showing(const std::string& role, const std::string& name) {
    for (const auto& node : atspi->names(*nimbar))
      if (node.showing && node.role == role && node.name == name) return true;
    return false;
  }
  std::string shownNames() {
    std::string out;
    for (const auto& node : atspi->names(*nimbar))
      if (node.showing && !node.name.empty())
        out += "[" + node.role + ": " + node.name + (node.extents ? " " + describe(*node.extents) : "") + "] ";
    return out;
  }

  // Opens the panel with a rest of the pointer on the bar.
  void openByHover() {
    pointAt(kWidth / 2, 10);
    ASSERT_TRUE(waitScreen(expanded)) << log();
  }

  // Opens the volume popover with a click on the header's speaker; returns
  // where the speaker is.
  QRect openPopover() {
    std::optional<QRect> speaker;
    // Clicked once the panel has stopped growing: the same place twice running.
    std::optional<QRect> before;
    EXPECT_TRUE(test::waitUntil(
        [&] {
          speaker = atspi->extents(*nimbar, "push button", "Sound volume", 1000);
          const bool still = speaker && speaker == before;
          before = speaker;
          return still;
        },
        15000))
        << atspi->lastError() << shownNames();
    if (!speaker) return {};
    clickAt(speaker->center());
    EXPECT_TRUE(atspi->waitFor(*nimbar, "slider", "Sound volume", 10000)) << atspi->lastError() << shownNames();
    return *speaker;
  }

  // Where the popover lies when it opens at `speaker`: 238 x 54, centred
  // below it.
  static QRect popoverPlace(const QRect& speaker) {
    return QRect(speaker.center().x() - 119, speaker.bottom() + 5, 238, 54);
  }
  // The share of that place in the popover's face colour: its controls
  // cover some of it, the panel's black body or another window all of it.
  static double faceShare(const QImage& shot, const QRect& place) {
    return double(test::pixelsNear(shot, place, kPopoverFace, 12)) / (place.width() * place.height());
  }
  // The popover comes to show over its place below `speaker`.
  void expectPopoverBelow(const QRect& speaker) {
    const QRect place = popoverPlace(speaker);
    double share = 0;
    EXPECT_TRUE(waitScreen([&](const QImage& shot) { return (share = faceShare(shot, place)) > 0.6; }))
        << "of " << describe(place) << " below the speaker at " << describe(speaker) << " only " << share
        << " shows the popover";
  }

  test::TempHome home;
  // The preferences the application starts with, when a test sets them.
  std::optional<NimbarPreferences> prefs;
  std::unique_ptr<test::AtspiSession> atspi;
  std::unique_ptr<test::XvfbServer> x;
  std::unique_ptr<test::WestonDesktop> weston;
  std::unique_ptr<test::ChildProcess> other;
  std::unique_ptr<test::ChildProcess> app;
  std::unique_ptr<test::AtspiApp> nimbar;
};


// Openbox with the picom compositor, the other program managed by openbox.
class OnOpenbox : public OnScreen {
 protected:
  void SetUp() override {
    OnScreen::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    upX(Desktop::compositing);
    if (HasFatalFailure() || IsSkipped()) return;
    startOther();
    if (HasFatalFailure()) return;
    startApplication();
  }
};

// The popover opened from the header's speaker lies whole over the panel's
// body, below the speaker, and takes the pointer: a click on its mute
// button mutes.
TEST_F(OnOpenbox, VolumePopoverStandsWholeAboveThePanel) {
  openByHover();
  const QRect speaker = openPopover();
  ASSERT_FALSE(speaker.isEmpty());
  expectPopoverBelow(speaker);
  saveRender("popover-openbox-picom.png");

  const auto mute = atspi->extents(*nimbar, "push button", "Mute");
  ASSERT_TRUE(mute) << atspi->lastError() << shownNames();
  clickAt(mute->center());
  EXPECT_TRUE(atspi->waitFor(*nimbar, "push button", "Unmute", 10000)) << atspi->lastError() << shownNames();
}

// The popover holds the panel open while the pointer is away from it; a
// press in the other program then closes the popover and leaves the panel
// open, the pointer still away; the next press there collapses it.
TEST_F(OnOpenbox, APressElsewhereClosesThePopoverAndLeavesThePanelOpen) {
  openByHover();
  ASSERT_FALSE(openPopover().isEmpty());
  pointAt(200, 600);
  test::waitUntil([] { return false; }, 1500);  // well past the leave delay
  EXPECT_TRUE(expanded(screen())) << log();
  EXPECT_TRUE(showing("slider", "Sound volume")) << shownNames();

  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil([&] { return otherCount("press ") == 1; }, 10000)) << otherLog();
  EXPECT_TRUE(test::waitUntil([&] { return !showing("slider", "Sound volume"); }, 10000)) << shownNames();
  test::waitUntil([] { return false; }, 1500);  // well past the leave delay
  EXPECT_TRUE(expanded(screen())) << log();

  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil([&] { return otherCount("press ") == 2; }, 10000)) << otherLog();
  EXPECT_TRUE(waitScreen([](const QImage& shot) { return !expanded(shot); })) << log();
}


// With the longest hover delay, so that a right click lands on the
// collapsed bar before resting there would open it, however slowly the
// machine runs the pointer's programs.
template <typename Desktop>
class SlowHover : public Desktop {
 protected:
  void SetUp() override {
    this->prefs.emplace();
    this->prefs->delay = 1.0;
    Desktop::SetUp();
  }
};
using OnOpenboxSlowHover = SlowHover<OnOpenbox>;

// A right click on the collapsed bar shows the bar's menu; the panel
// stays collapsed behind it, also once the hover delay has passed with
// the pointer on the bar, and Escape closes the menu.
TEST_F(OnOpenboxSlowHover, ARightClickOnTheCollapsedBarShowsOnlyTheMenu) {
  pointAt(kWidth / 2 - 40, 12);
  xdotool("click 3");
  ASSERT_TRUE(atspi->waitFor(*nimbar, "menu item", "Quit Zarn Nimbar", 10000)) << atspi->lastError() << shownNames();
  test::waitUntil([] { return false; }, 1500);  // well past the hover delay
  EXPECT_FALSE(expanded(screen())) << "the panel opened under its menu";
  saveRender("menu-openbox-picom.png");
  xdotool("key Escape");
  EXPECT_TRUE(test::waitUntil([&] { return !showing("menu item", "Quit Zarn Nimbar"); }, 10000)) << shownNames();
}

// A Wayland session: weston with Xwayland, the other program a native
// Wayland window that has the keyboard, the desktop's shortcuts portal a
// stand-in.
class OnWeston : public OnScreen {
 protected:
  void SetUp() override {
    OnScreen::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    upWeston();
    if (HasFatalFailure() || IsSkipped()) return;
    portal = std::make_unique<test::StandInPortal>(
        QString::fromStdString(atspi->environment().at("DBUS_SESSION_BUS_ADDRESS")));
    ASSERT_TRUE(portal->start());
    startOther();
    if (HasFatalFailure()) return;
    startApplication();
  }
  void TearDown() override {
    OnScreen::TearDown();
    portal.reset();
  }

  bool alwaysOpenLastTab(bool on) {
    const std::string stored = test::readText(home.configHome() / "zarn-nimbar" / "defaults.json");
    return stored.find(std::string("\"alwaysOpenLastTab\": ") + (on ? "true" : "false")) != std::string::npos;
  }

  // The cue volume in the stored preferences (60 until it changes).
  double volumeStored() {
    DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
    return loadNimbarPreferences(store).value_or(NimbarPreferences{}).volume;
  }

  std::unique_ptr<test::StandInPortal> portal;
};

// Opened by the hot key, the panel's volume popover opens below its
// button; a click in the other program closes it and leaves the panel
// open, as a click elsewhere does on X11.
TEST_F(OnWeston, VolumePopoverOpensAtItsButtonAndAClickElsewhereClosesIt) {
  ASSERT_TRUE(test::waitUntil([&] { return !portal->bindings().empty(); }, 20000)) << log();
  ASSERT_TRUE(portal->activate(portal->bindings().front().shortcuts.at(0).name));
  ASSERT_TRUE(waitScreen(expanded)) << log();
  const QRect speaker = openPopover();
  ASSERT_FALSE(speaker.isEmpty());
  expectPopoverBelow(speaker);
  saveRender("popover-weston.png");

  clickAt({200, 600});
  EXPECT_TRUE(test::waitUntil([&] { return otherCount("press ") == 1; }, 10000)) << otherLog();
  EXPECT_TRUE(test::waitUntil([&] { return !showing("slider", "Sound volume"); }, 10000)) << shownNames();
  test::waitUntil([] { return false; }, 1500);  // well past the leave delay
  EXPECT_TRUE(expanded(screen())) << log();
}

// Straight down from the header's speaker to the popover's slider, as a
// hand moves, the first click lands on the slider (the volume changes and
// the popover stays), not on the panel under the popover.
TEST_F(OnWeston, ThePopoverTakesTheFirstClickOverThePanel) {
  openByHover();
  const QRect speaker = openPopover();
  ASSERT_FALSE(speaker.isEmpty());
  expectPopoverBelow(speaker);
  const auto slider = atspi->extents(*nimbar, "slider", "Sound volume");
  ASSERT_TRUE(slider) << atspi->lastError() << shownNames();
  // A press left of the knob (at 60) steps the volume down.
  const QPoint target(slider->left() + slider->width() / 4, slider->center().y());
  // In small steps, as a hand moves it.
  for (int y = speaker.center().y(); y < target.y(); y += 4) moveBy(0, std::min(4, target.y() - y));
  moveBy(target.x() - speaker.center().x(), 0);
  test::waitUntil([] { return false; }, 300);
  saveRender("popover-weston-pointer-on-slider.png");
  // What lies over what on the X server, for a failure message.
  const std::string stacking = test::commandOutput("xwininfo -root -children -display " + weston->xwaylandDisplay());
  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil([&] { return volumeStored() < 60; }, 10000))
      << "the click did not reach the slider; volume " << volumeStored() << "\n" << shownNames() << "\n" << stacking;
  EXPECT_TRUE(showing("slider", "Sound volume")) << shownNames();
}

// The bar's menus on weston are worked at the default hover delay, as a
// user meets them: a right press may land while the panel grows under the
// still pointer.

// The bar's right-click menu: the first right click on the bar shows it;
// the pointer highlights its rows and a click on one picks it.
TEST_F(OnWeston, TheBarsMenuShowsOnTheFirstRightClickAndTakesThePointer) {
  const QPoint bar(kWidth / 2 - 40, 12);
  pointAt(bar);
  xdotool("click 3");
  ASSERT_TRUE(atspi->waitFor(*nimbar, "menu item", "Quit Zarn Nimbar", 10000)) << atspi->lastError() << shownNames();
  saveRender("menu-weston.png");

  // The pointer on "Always Open Last Tab" highlights it; a click there
  // switches it on and closes the menu.
  std::optional<QRect> row;
  for (const auto& node : atspi->names(*nimbar))
    if (node.showing && node.name == "Always Open Last Tab") row = node.extents;
  ASSERT_TRUE(row) << shownNames();
  const QImage before = screen();
  moveBy(row->center().x() - bar.x(), row->center().y() - bar.y());
  int changed = 0;
  EXPECT_TRUE(waitScreen([&](const QImage& shot) {
    changed = 0;
    for (int py = row->top() + 2; py < row->bottom() - 2; ++py)
      for (int px = row->left() + 2; px < row->right() - 2; ++px) changed += shot.pixel(px, py) != before.pixel(px, py);
    return changed > row->width() * row->height() / 3;
  })) << "no highlight: " << changed << " pixels of " << describe(*row) << " changed";
  saveRender("menu-weston-highlight.png");
  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil([&] { return alwaysOpenLastTab(true); }, 10000)) << "the click was not taken";
  EXPECT_TRUE(test::waitUntil([&] { return !showing("menu item", "Quit Zarn Nimbar"); }, 10000)) << shownNames();
}

// A click in the other program closes the bar's menu.
TEST_F(OnWeston, TheBarsMenuClosesOnAClickElsewhere) {
  pointAt(kWidth / 2 - 40, 12);
  xdotool("click 3");
  ASSERT_TRUE(atspi->waitFor(*nimbar, "menu item", "Quit Zarn Nimbar", 10000)) << atspi->lastError() << shownNames();
  clickAt({200, 600});
  EXPECT_TRUE(test::waitUntil([&] { return otherCount("press ") == 1; }, 10000)) << otherLog();
  EXPECT_TRUE(test::waitUntil([&] { return !showing("menu item", "Quit Zarn Nimbar"); }, 10000))
      << "the menu stays after a click elsewhere";
}

// The menu's keys go to it, not to the other program that had the
// keyboard (it had: a key typed before reaches it): Down, Down, Return
// pick "Always Open Last Tab".
TEST_F(OnWeston, TheBarsMenuTakesTheKeys) {
  xdotool("type x");
  ASSERT_TRUE(test::waitUntil([&] { return otherCount("key x") == 1; }, 10000)) << otherLog();
  pointAt(kWidth / 2 - 40, 12);
  xdotool("click 3");
  ASSERT_TRUE(atspi->waitFor(*nimbar, "menu item", "Quit Zarn Nimbar", 10000)) << atspi->lastError() << shownNames();
  test::waitUntil([] { return false; }, 500);
  xdotool("key Down");
  xdotool("key Down");
  xdotool("key Return");
  EXPECT_TRUE(test::waitUntil([&] { return alwaysOpenLastTab(true); }, 10000)) << "the keys did not reach the menu";
  EXPECT_EQ(otherCount("key "), 1) << otherLog();
  EXPECT_TRUE(test::waitUntil([&] { return !showing("menu item", "Quit Zarn Nimbar"); }, 10000)) << shownNames();
}

// A click on the menu's "设置…" opens the settings window.
TEST_F(OnWeston, TheBarsMenuOpensTheSettings) {
  const QPoint bar(kWidth / 2 - 40, 12);
  pointAt(bar);
  xdotool("click 3");
  const auto settings = atspi->extents(*nimbar, "menu item", "设置…", 10000);
  ASSERT_TRUE(settings) << atspi->lastError() << shownNames();
  moveBy(settings->center().x() - bar.x(), settings->center().y() - bar.y());
  test::waitUntil([] { return false; }, 300);
  xdotool("click 1");
  EXPECT_TRUE(test::waitUntil(
      [&] { return test::shownWindowPlace(weston->xwaylandDisplay(), "Zarn Nimbar Settings — Zarn Nimbar").has_value(); },
      15000))
      << log();
}

}  // namespace
}  // namespace nimbar
