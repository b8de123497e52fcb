// On a private X server: the real application linked to the stand-in
// companion over the real socket. The companion pushes 500 tasks and a
// running focus round. With the map and focus tabs switched on, the panel
// still opens and closes by the pointer and shows only its fixed tabs
// (neither of them).
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/preferences_storage.h"
#include "stand_in_companion.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>

namespace nimbar {
namespace {

using json = nlohmann::json;

json tasks(int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"id", "t" + std::to_string(i)}, {"title", "Task " + std::to_string(i)}, {"projectId", "p"},
                    {"project", "P"}, {"priority", 1 + i % 4}, {"estimate", 30}, {"due", ""},
                    {"done", i % 7 == 6}, {"today", i % 3 == 0}, {"steps", {"Open it", "Do it"}}, {"notes", ""},
                    {"focusMs", 0}});
  return list;
}

bool showing(test::AtspiSession& atspi, const test::AtspiApp& app, const std::string& role, const std::string& name) {
  for (const auto& node : atspi.names(app))
    if (node.showing && node.role == role && node.name == name) return true;
  return false;
}

TEST(CompanionTasksOnScreen, ManyTasksLeaveThePanelWithItsFixedTabs) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();
  test::TempHome home;
  test::StandInCompanion companion(home.path());
  ASSERT_TRUE(companion.ready());

  // The map and focus tabs switched on, as a user may have them.
  NimbarPreferences prefs;
  prefs.showMap = true;
  prefs.showFocus = true;
  DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
  ASSERT_TRUE(saveNimbarPreferences(store, prefs));
  ASSERT_TRUE(store.flush()) << "on disk before the program starts";
  auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  env.insert_or_assign("XDG_DATA_HOME", (home.path() / ".local" / "share").string());
  env.insert_or_assign("ZARN_NIMBAR_BRIDGE", companion.socket);
  env.insert_or_assign("LANG", "en_US.UTF-8");
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || companion.read().find("hello") != std::string::npos; },
                              30000))
      << test::readText(home / "app.log");

  // 500 tasks and a running round.
  const double now = double(std::time(nullptr)) * 1000.0;
  const json snapshot = {{"revision", 1}, {"tasks", tasks(500)}, {"notes", json::array()},
                         {"ideas", json::array()}, {"enabled", true}, {"calendarGranted", false},
                         {"rounds", 0}, {"focusMs", 0}, {"events", json::array()},
                         {"timer", {{"id", "round-1"}, {"title", "Task 0"}, {"status", "running"},
                                    {"mode", "focus"}, {"deadline", now + 600000}, {"remainingMs", 600000},
                                    {"durationMs", 1500000}}}};
  ASSERT_TRUE(companion.says(json{{"t", "welcome"}, {"v", json::object()}}.dump() + "\n" +
                             json{{"t", "snapshot"}, {"v", snapshot}}.dump() + "\n"));

  // A click on the bar opens the panel (the hot key may belong to the
  // window manager): its fixed tabs, none of the hidden ones.
  ASSERT_TRUE(test::xdotool(x.display(), "mousemove 640 12 click 1"));
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "Settings", 10000)) << atspi.lastError();
  EXPECT_TRUE(showing(atspi, nimbar, "push button", "AI Agents"));
  for (const char* hidden : {"Map", "Focus", "Journal", "Cat", "Menu bar", "Calendar"})
    EXPECT_FALSE(showing(atspi, nimbar, "push button", hidden)) << hidden;
  // A click elsewhere closes it.
  ASSERT_TRUE(test::xdotool(x.display(), "mousemove 100 700 click 1"));
  ASSERT_TRUE(test::waitUntil([&] { return !showing(atspi, nimbar, "push button", "Settings"); }, 10000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");
}

}  // namespace
}  // namespace nimbar
