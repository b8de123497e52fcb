// On a private X server: the real application linked to the stand-in
// companion over the real socket, the focus tab switched on. The companion
// pushes focus rounds with a theme of its own: the collapsed bar shows the
// round's glyph in the theme's green (gray while paused); a passed deadline
// opens the panel once; an end while the screen is locked (the screen
// saver's signal on the session bus) opens it after the unlock.
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/preferences_storage.h"
#include "stand_in_companion.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

namespace nimbar {
namespace {

using json = nlohmann::json;

// The companion's own green, and the gray of a paused round.
const QColor kThemeGreen(0x19, 0xE0, 0x7A);
const QColor kPausedGray(0x8E, 0x8E, 0x93);
// The collapsed bar's left wing, where the round's glyph sits: the left of
// the bar on the 1280-wide screen (its right wing holds white glyphs whose
// soft edges come near the gray).
const QRect kBarLeft(380, 0, 260, 40);

json tone() {
  return {{"green", "#19E07A"}, {"blue", "#3A7BFF"}, {"purple", "#A05CFF"}, {"orange", "#FF9F0A"},
          {"red", "#FF453A"},   {"cyan", "#40C8E0"}, {"info", "#64D2FF"}};
}

double nowMs() { return double(std::time(nullptr)) * 1000.0; }

json round(const std::string& id, const std::string& status, double remainingMs) {
  json timer = {{"id", id},       {"title", "Write the report"}, {"status", status},
                {"mode", "focus"}, {"remainingMs", remainingMs}, {"durationMs", 1500000}};
  timer["deadline"] = status == "running" ? json(nowMs() + remainingMs) : json(nullptr);
  return timer;
}

json snapshot(int revision, const json& timer) {
  const json task = {{"id", "t1"},      {"title", "Write the report"}, {"projectId", "p"}, {"project", "P"},
                     {"priority", 1},   {"estimate", 30},              {"due", ""},        {"done", false},
                     {"today", true},   {"steps", {"Open it"}},        {"notes", ""},      {"focusMs", 0}};
  return {{"revision", revision}, {"tasks", {task}},      {"notes", json::array()},       {"ideas", json::array()},
          {"enabled", true},      {"calendarGranted", false}, {"rounds", 0},              {"focusMs", 0},
          {"events", json::array()}, {"theme", {{"dark", tone()}, {"light", tone()}}}, {"timer", timer}};
}

// Pixels near `color` inside `place`.
int pixelsNear(const QImage& shot, const QRect& place, const QColor& color) {
  return test::pixelsNear(shot, place, color, 30);
}

struct FocusInTheApplication : ::testing::Test {
  std::unique_ptr<test::XvfbServer> x;
  std::unique_ptr<test::AtspiSession> atspi;
  test::TempHome home;
  std::unique_ptr<test::StandInCompanion> companion;
  std::unique_ptr<test::ChildProcess> app;
  std::unique_ptr<test::AtspiApp> nimbar;
  std::filesystem::path renders = test::binaryDir().parent_path() / "renders" / "focus";
  int revision = 0;

  void SetUp() override {
    x = std::make_unique<test::XvfbServer>("1280x800x24");
    if (!x->ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
    companion = std::make_unique<test::StandInCompanion>(home.path());
    ASSERT_TRUE(companion->ready());
    std::filesystem::create_directories(renders);

    NimbarPreferences prefs;
    prefs.showFocus = true;
    DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
    ASSERT_TRUE(saveNimbarPreferences(store, prefs));
    ASSERT_TRUE(store.flush()) << "on disk before the program starts";
    auto env = test::onScreenEnvironment(atspi->environment(), home.path(), home.configHome(), x->display());
    env.insert_or_assign("XDG_DATA_HOME", (home.path() / ".local" / "share").string());
    env.insert_or_assign("ZARN_NIMBAR_BRIDGE", companion->socket);
    env.insert_or_assign("LANG", "en_US.UTF-8");
    app = std::make_unique<test::ChildProcess>(test::binaryDir() / "ZarnNimbar", std::vector<std::string>{}, env,
                                               home / "app.log");
    ASSERT_TRUE(app->started());
    nimbar = std::make_unique<test::AtspiApp>(test::AtspiApp::process(app->pid(), "ZarnNimbar"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !app->running() || companion->read().find("hello") != std::string::npos; }, 30000))
        << log();
    ASSERT_TRUE(companion->says(json{{"t", "welcome"}, {"v", json::object()}}.dump() + "\n"));
  }

  std::string log() const { return test::readText(home / "app.log"); }

  bool push(const json& timer) {
    return companion->says(json{{"t", "snapshot"}, {"v", snapshot(++revision, timer)}}.dump() + "\n");
  }

  bool panelOpen() {
    for (const auto& node : atspi->names(*nimbar))
      if (node.showing && node.role == "push button" && node.name == "Settings") return true;
    return false;
  }

  // Emits the screen saver's ActiveChanged on the application's session bus.
  bool screenSaver(bool active) {
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + atspi->environment().at("DBUS_SESSION_BUS_ADDRESS") +
                                "' dbus-send --session --type=signal /org/freedesktop/ScreenSaver "
                                "org.freedesktop.ScreenSaver.ActiveChanged boolean:" +
                                (active ? "true" : "false");
    return std::system(command.c_str()) == 0;
  }

  QImage shot(const std::string& name) { return test::screenshot(x->display(), renders / name); }
  // Waits until a screenshot shows the panel's dark body below the bar.
  bool shotExpanded(const std::string& name) {
    return test::waitUntil([&] {
      const QImage s = shot(name);
      return !s.isNull() && qGray(s.pixel(640 - 250, 60)) < 40;
    }, 5000);
  }
};

TEST_F(FocusInTheApplication, TheBarShowsARunningRoundInTheThemesGreenAndAPausedOneInGray) {
  ASSERT_TRUE(push(round("round-1", "running", 600000)));
  QImage running;
  ASSERT_TRUE(test::waitUntil(
      [&] { return pixelsNear(running = shot("on-screen-bar-running.png"), kBarLeft, kThemeGreen) >= 40; }, 10000))
      << log();
  EXPECT_EQ(pixelsNear(running, kBarLeft, kPausedGray), 0);
  ASSERT_TRUE(push(round("round-1", "paused", 540000)));
  QImage paused;
  ASSERT_TRUE(test::waitUntil(
      [&] { return pixelsNear(paused = shot("on-screen-bar-paused.png"), kBarLeft, kPausedGray) >= 40; }, 10000))
      << log();
  EXPECT_EQ(pixelsNear(paused, kBarLeft, kThemeGreen), 0);
}

TEST_F(FocusInTheApplication, APassedDeadlineOpensThePanelOnce) {
  ASSERT_TRUE(push(round("round-1", "running", 6000)));
  ASSERT_FALSE(panelOpen());
  ASSERT_TRUE(test::waitUntil([&] { return panelOpen(); }, 20000)) << log();
  EXPECT_TRUE(shotExpanded("on-screen-round-end.png"));
  // A click elsewhere collapses it; the same round's end does not open it again.
  ASSERT_TRUE(test::xdotool(x->display(), "mousemove 100 700 click 1"));
  ASSERT_TRUE(test::waitUntil([&] { return !panelOpen(); }, 10000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(panelOpen());
  ASSERT_TRUE(app->running()) << log();
}

TEST_F(FocusInTheApplication, AnEndWhileTheScreenIsLockedOpensThePanelAfterTheUnlock) {
  ASSERT_TRUE(push(round("round-1", "running", 4000)));
  ASSERT_TRUE(screenSaver(true));
  // The deadline passes while locked: nothing opens.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  EXPECT_FALSE(panelOpen());
  ASSERT_TRUE(screenSaver(false));
  ASSERT_TRUE(test::waitUntil([&] { return panelOpen(); }, 10000)) << log();
  EXPECT_TRUE(shotExpanded("on-screen-round-end-after-unlock.png"));
  ASSERT_TRUE(app->running()) << log();
}

}  // namespace
}  // namespace nimbar
