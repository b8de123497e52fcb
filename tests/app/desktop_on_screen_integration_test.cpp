// The real application on the desktops people have: a bare X server, the
// openbox window manager, and openbox with the picom compositor. Windows of
// another program (they record the clicks they get) lie under the panel's
// window; the pointer goes through xdotool as a user's would.
#include "agents/hooks/agent_hooks.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "temp_home.h"
#include "waiting_hook.h"
#include "x11_windows.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

namespace nimbar {
namespace {

using test::Desktop;
using test::screenshot;

// The window system adds the application's name to the settings window's title.
const char* kSettingsTitle = "Zarn Nimbar Settings — Zarn Nimbar";

bool dark(QRgb pixel) { return qGray(pixel) < 40; }
bool near(QRgb pixel, QColor colour) {
  return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
             std::abs(qBlue(pixel) - colour.blue()) <
         40;
}

// The expanded panel is 670 wide: 250 left of the centre, 60 down, is dark
// only while it is open.
bool expanded(const QImage& shot) { return !shot.isNull() && dark(shot.pixel(640 - 250, 60)); }
bool barShown(const QImage& shot) { return !shot.isNull() && dark(shot.pixel(640, 4)); }

// Another program's frameless window in one colour, counting its presses.
struct Recorder {
  Recorder(const std::string& display, const test::TempHome& home, const std::string& title, QRect place,
           QColor fill)
      : log(home / (title + ".log")),
        process(test::binaryDir() / "nimbar_click_recorder",
                {title, std::to_string(place.x()), std::to_string(place.y()), std::to_string(place.width()),
                 std::to_string(place.height()), fill.name().toStdString()},
                test::environmentWith({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}}), log),
        colour(fill) {}
  int presses() const {
    const std::string text = test::readText(log);
    int count = 0;
    for (size_t at = text.find("press "); at != std::string::npos; at = text.find("press ", at + 1)) ++count;
    return count;
  }
  bool shown() const { return test::readText(log).find("shown") != std::string::npos; }

  std::filesystem::path log;
  test::ChildProcess process;
  QColor colour;
};

void click(const std::string& display, int x, int y) {
  EXPECT_TRUE(test::xdotool(display, "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
}

std::filesystem::path renders() {
  const auto dir = test::binaryDir().parent_path() / "renders" / "panel";
  std::filesystem::create_directories(dir);
  return dir;
}

// The application on a private display with `desktop` up.
class OnDesktop : public ::testing::Test {
 protected:
  void up(Desktop which) {
    desktop = which;
    if (auto missing = test::XvfbServer::unavailable(desktop); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    if (auto missing = test::missingTools({"import", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    x = std::make_unique<test::XvfbServer>("1280x800x24", desktop);
    ASSERT_TRUE(x->ok()) << "the desktop did not come up: " << test::desktopName(desktop) << "\n" << x->desktopLog();
    shotFile = home / "screen.png";
  }

  std::map<std::string, std::string> environment(const std::map<std::string, std::string>& base = {}) {
    return test::onScreenEnvironment(base, home.path(), home.configHome(), x->display());
  }

  void startApp(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& base = {}) {
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", args, environment(base),
                                               home / "app.log");
    ASSERT_TRUE(app->started());
  }

  QImage shot() { return screenshot(x->display(), shotFile); }
  bool waitShot(const std::function<bool(const QImage&)>& done, int ms = 10000) {
    return test::waitUntil([&] { return done(shot()); }, ms);
  }
  std::string log() { return test::readText(home / "app.log"); }
  std::string name() const { return test::desktopName(desktop); }

  void TearDown() override {
    if (!app) return;
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0) << log();
  }

  Desktop desktop = Desktop::bare;
  test::TempHome home;
  std::unique_ptr<test::XvfbServer> x;
  std::unique_ptr<test::ChildProcess> app;
  std::filesystem::path shotFile;
};

class DesktopOnScreen : public OnDesktop, public ::testing::WithParamInterface<Desktop> {
 protected:
  void SetUp() override { up(GetParam()); }
};

class OpenboxOnScreen : public OnDesktop {
 protected:
  void SetUp() override { up(Desktop::openbox); }
};

class CompositingOnScreen : public OnDesktop {
 protected:
  void SetUp() override { up(Desktop::compositing); }
};

// Beside and below the collapsed bar the clicks reach the windows under the
// panel's window, also windows shown after the panel; the bar stays on top
// of them, opens on hover and on a click, and closes when the pointer
// leaves or another window is clicked.
TEST_P(DesktopOnScreen, OnlyThePanelsOutlineTakesThePointer) {
  startApp();
  ASSERT_TRUE(waitShot([&](const QImage& s) { return !app->running() || barShown(s); }, 30000));
  ASSERT_TRUE(app->running()) << log();

  // A band under the panel's top, the bar included, and a window in the
  // middle of the screen, well below the bar.
  Recorder top(x->display(), home, "top band", QRect(300, 0, 680, 60), QColor("#1565c0"));
  Recorder middle(x->display(), home, "middle", QRect(440, 400, 400, 200), QColor("#2e7d32"));
  ASSERT_TRUE(test::waitUntil([&] { return top.shown() && middle.shown(); }, 15000));
  ASSERT_TRUE(waitShot([&](const QImage& s) { return near(s.pixel(400, 30), top.colour) && barShown(s); }))
      << "the bar is not drawn over a window shown after it";
  const auto stacking = test::screenStacking(x->display());
  EXPECT_GT(test::stackedAt(stacking, "Zarn Nimbar"), test::stackedAt(stacking, "top band"));

  // The outside is see-through: the band shows beside the bar, the middle
  // window below it.
  QImage collapsed = shot();
  EXPECT_TRUE(near(collapsed.pixel(400, 20), top.colour));
  EXPECT_TRUE(near(collapsed.pixel(900, 20), top.colour));
  EXPECT_TRUE(near(collapsed.pixel(640, 500), middle.colour));
  collapsed.copy(QRect(240, 0, 800, 160)).save(QString::fromStdString((renders() / ("desktop-" + name() + "-collapsed.png")).string()));

  click(x->display(), 400, 20);
  EXPECT_TRUE(test::waitUntil([&] { return top.presses() == 1; })) << "a click beside the bar";
  click(x->display(), 640, 500);
  EXPECT_TRUE(test::waitUntil([&] { return middle.presses() == 1; })) << "a click mid-screen";

  // Hover opens, leaving closes.
  ASSERT_TRUE(test::xdotool(x->display(), "mousemove 640 10"));
  EXPECT_TRUE(waitShot(expanded)) << log();
  ASSERT_TRUE(test::xdotool(x->display(), "mousemove 640 760"));
  EXPECT_TRUE(waitShot([](const QImage& s) { return !expanded(s); }));

  // A click on the bar opens it and is the panel's alone; a click in the
  // middle window closes it and reaches that window.
  click(x->display(), 640, 12);
  EXPECT_TRUE(waitShot(expanded));
  // The spring at rest: two pictures in a row alike.
  QImage open;
  EXPECT_TRUE(waitShot([&](const QImage& s) { return std::exchange(open, s) == s; }));
  open.copy(QRect(240, 0, 800, 480)).save(QString::fromStdString((renders() / ("desktop-" + name() + "-open.png")).string()));
  EXPECT_EQ(top.presses(), 1);
  // Below the open body: with a compositor its drawn shadow darkens the
  // screen there; without one the window is cut to the outline, so the
  // screen shows as it is.
  int bottom = 700;
  while (bottom > 60 && !dark(open.pixel(340, bottom))) --bottom;
  ASSERT_GT(bottom, 60);
  const int shade = qGray(open.pixel(340, bottom + 3)), clear = qGray(open.pixel(340, bottom + 60));
  if (GetParam() == Desktop::compositing)
    EXPECT_LT(shade, clear - 4) << "no shadow under the open body at y " << bottom;
  else
    EXPECT_EQ(shade, clear) << "the window is not cut to the outline at y " << bottom;
  click(x->display(), 640, 560);
  EXPECT_TRUE(waitShot([](const QImage& s) { return !expanded(s); }));
  EXPECT_TRUE(test::waitUntil([&] { return middle.presses() == 2; }));

  // A compositor started after the application changes nothing of that.
  if (GetParam() != Desktop::openbox) return;
  ASSERT_TRUE(x->startCompositor());
  click(x->display(), 400, 20);
  EXPECT_TRUE(test::waitUntil([&] { return top.presses() == 2; })) << "a click beside the bar, compositor started later";
  click(x->display(), 640, 500);
  EXPECT_TRUE(test::waitUntil([&] { return middle.presses() == 3; }));
  ASSERT_TRUE(test::xdotool(x->display(), "mousemove 640 10"));
  EXPECT_TRUE(waitShot(expanded));
  ASSERT_TRUE(test::xdotool(x->display(), "mousemove 640 760"));
  EXPECT_TRUE(waitShot([](const QImage& s) { return !expanded(s); }));
}

// The settings window, opened while the desktop is up, comes above the
// other windows and takes the keyboard; a real click on a sidebar row where
// the window lies under the panel's window shows that section.
TEST_P(DesktopOnScreen, SettingsWindowTakesRealClicksAndTheKeyboard) {
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  Recorder behind(x->display(), home, "behind", QRect(300, 100, 680, 600), QColor("#6a1b9a"));
  ASSERT_TRUE(test::waitUntil([&] { return behind.shown(); }, 15000));
  startApp({"--settings"}, atspi.environment());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Shortcuts", 30000)) << atspi.lastError() << log();

  if (GetParam() != Desktop::bare) {
    EXPECT_TRUE(test::waitUntil([&] {
      const auto clients = test::clientStacking(x->display());
      return test::stackedAt(clients, kSettingsTitle) > test::stackedAt(clients, "behind");
    }));
  }
  EXPECT_TRUE(test::waitUntil([&] { return test::activeWindowTitle(x->display()) == kSettingsTitle; }))
      << test::activeWindowTitle(x->display());

  const auto row = atspi.extents(nimbar, "push button", "Shortcuts");
  ASSERT_TRUE(row) << atspi.lastError();
  click(x->display(), row->center().x(), row->center().y());
  EXPECT_TRUE(atspi.waitFor(nimbar, "push button", "Shortcut", 10000)) << atspi.lastError();
  EXPECT_EQ(behind.presses(), 0);
  shot().save(QString::fromStdString((renders() / ("desktop-" + name() + "-settings.png")).string()));

  // Ctrl+W, typed on the keyboard, closes the window that has it.
  ASSERT_TRUE(test::xdotool(x->display(), "key ctrl+w"));
  EXPECT_TRUE(test::waitUntil([&] { return !test::xdotool(x->display(), std::string("search --onlyvisible --name '") + kSettingsTitle + "'"); }))
      << "the settings window did not take the keyboard";
}

// Openbox takes Alt+Space for its window menu, so the default hot key
// cannot be had there. A combination recorded in Settings → Shortcuts is
// grabbed at once and opens the panel.
TEST_F(OpenboxOnScreen, RecordedHotKeyOpensThePanel) {
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  startApp({"--settings"}, atspi.environment());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  // The refused default key is told on the message line, which the Sound
  // page's "Sounds folder" row shows as its note.
  const auto refusalShown = [&] {
    for (const auto& node : atspi.names(nimbar))
      if (node.showing && node.name.find("Couldn't register") != std::string::npos) return true;
    return false;
  };
  const auto openSection = [&](const std::string& section) {
    ASSERT_TRUE(atspi.waitFor(nimbar, "push button", section, 30000)) << atspi.lastError() << log();
    const auto nav = atspi.extents(nimbar, "push button", section);
    ASSERT_TRUE(nav) << atspi.lastError();
    click(x->display(), nav->center().x(), nav->center().y());
  };
  openSection("Sound");
  EXPECT_TRUE(test::waitUntil(refusalShown, 10000)) << "Alt+Space is openbox's, and the refusal is not shown";
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Shortcuts", 30000)) << atspi.lastError() << log();
  const auto row = atspi.extents(nimbar, "push button", "Shortcuts");
  ASSERT_TRUE(row) << atspi.lastError();
  click(x->display(), row->center().x(), row->center().y());
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Shortcut", 10000)) << atspi.lastError();
  const auto recorder = atspi.extents(nimbar, "push button", "Shortcut");
  ASSERT_TRUE(recorder) << atspi.lastError();
  // Recording shows in the capsule (its accent colour and prompt); the keys
  // go in once it does, and the window closes once the new combination is
  // the one in force.
  const QImage idle = shot().copy(*recorder);
  click(x->display(), recorder->center().x(), recorder->center().y());
  ASSERT_TRUE(waitShot([&](const QImage& s) { return s.copy(*recorder) != idle; })) << "the recorder never started";
  ASSERT_TRUE(test::xdotool(x->display(), "key ctrl+alt+space"));
  ASSERT_TRUE(atspi.extents(nimbar, "push button", "Shortcut", "Ctrl+Alt+Space", 10000)) << atspi.lastError();
  // The key that works takes back the refusal of the one before.
  openSection("Sound");
  EXPECT_TRUE(test::waitUntil([&] { return !refusalShown(); }, 10000)) << "the old refusal stays after a working key";
  ASSERT_TRUE(test::xdotool(x->display(), "key ctrl+w"));
  ASSERT_TRUE(test::waitUntil([&] {
    return !test::xdotool(x->display(), std::string("search --onlyvisible --name '") + kSettingsTitle + "'");
  }));
  ASSERT_TRUE(test::xdotool(x->display(), "mousemove 100 700"));
  ASSERT_TRUE(waitShot([](const QImage& s) { return barShown(s) && !expanded(s); }));

  ASSERT_TRUE(test::xdotool(x->display(), "key ctrl+alt+space"));
  EXPECT_TRUE(waitShot(expanded)) << log();
  EXPECT_FALSE(refusalShown()) << "the panel's message line still holds the old refusal";
  ASSERT_TRUE(test::xdotool(x->display(), "key ctrl+alt+space"));
  EXPECT_TRUE(waitShot([](const QImage& s) { return !expanded(s); }));
}

// A permission request of the installed hook, held by the running panel:
// a real click on the card's allow button answers the waiting hook.
TEST_F(CompositingOnScreen, RequestCardIsAnsweredByAClick) {
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  ASSERT_TRUE(hooks.installed());
  // Approvals in the panel, as the user switches them on in the settings.
  NimbarPreferences prefs;
  prefs.agentApprovals = true;
  DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
  ASSERT_TRUE(saveNimbarPreferences(store, prefs));
  ASSERT_TRUE(store.flush()) << "on disk before the program starts";
  startApp({}, atspi.environment());
  const auto nimbar = test::AtspiApp::process(app->pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !app->running() || std::filesystem::exists(agentSocketPath(home.path())); },
                              30000));
  ASSERT_TRUE(app->running()) << log();

  test::WaitingHook hook(home.path(), {{"session_id", "s-card"},
                                       {"hook_event_name", "PermissionRequest"},
                                       {"cwd", home.path().string()},
                                       {"tool_name", "Write"},
                                       {"tool_input", {{"file_path", (home / "notes.txt").string()}, {"content", "hello"}}}});
  // The card's allow button, however the request words it.
  std::optional<QRect> allow;
  const auto findAllow = [&] {
    for (const auto& node : atspi.names(nimbar))
      if (node.role == "push button" && node.showing && (node.name == "Allow" || node.name == "Allow once"))
        allow = node.extents;
    return allow.has_value();
  };
  // The panel comes up by itself; should it not, a click on the bar opens it.
  if (!test::waitUntil(findAllow, 5000) && !expanded(shot())) click(x->display(), 640, 12);
  // Clicked only once the panel has stopped growing: the same place twice running.
  std::optional<QRect> before;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        allow.reset();
        const bool still = findAllow() && allow == before;
        before = allow;
        return still;
      },
      20000))
      << "no request card: " << log();
  shot().save(QString::fromStdString((renders() / ("desktop-" + name() + "-request.png")).string()));
  // As a hand does: the pointer comes to rest on the button, then presses.
  ASSERT_TRUE(test::xdotool(x->display(), "mousemove " + std::to_string(allow->center().x()) + " " +
                                              std::to_string(allow->center().y()) + " sleep 0.3 click 1"));
  std::optional<std::string> answer;
  ASSERT_TRUE(test::waitUntil([&] { return (answer = hook.output()).has_value(); }, 15000))
      << "the click at " << allow->center().x() << "," << allow->center().y() << " was not taken: " << log()
      << [&] {
           shot().save(QString::fromStdString((renders() / ("desktop-" + name() + "-request-unanswered.png")).string()));
           std::string seen;
           for (const auto& node : atspi.names(nimbar))
             if (node.showing && node.extents)
               seen += "\n  " + node.role + " '" + node.name + "' " + std::to_string(node.extents->x()) + "," +
                       std::to_string(node.extents->y()) + " " + std::to_string(node.extents->width()) + "x" +
                       std::to_string(node.extents->height());
           return seen;
         }();
  EXPECT_NE(answer->find("\"behavior\":\"allow\""), std::string::npos) << *answer;
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopOnScreen,
                         ::testing::Values(Desktop::bare, Desktop::openbox, Desktop::compositing),
                         [](const auto& param) { return std::string(test::desktopName(param.param)); });

}  // namespace
}  // namespace nimbar
