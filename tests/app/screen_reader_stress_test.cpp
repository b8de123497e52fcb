// A screen reader on a busy application: on a private X server with a
// private accessibility bus, one thread of the test reads the real
// application's whole accessibility tree over and over (children, names,
// states, extents) for a minute, while this thread drives it the way a
// user does: settings sections switched back and forth, the search typed
// and cleared, the settings window closed with Ctrl+W and opened again from
// the panel, the panel opened and closed, a permission card shown and
// answered, and the agents list growing and shrinking through the real
// agent socket. The application must still run and quit cleanly at the
// end; under the sanitizers any report fails the run as well.
#include "agents/hooks/agent_hooks.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "hub_client.h"
#include "temp_home.h"
#include "waiting_hook.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace nimbar {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long the tree is walked while the application is driven.
constexpr double kStressSeconds = 60;

struct Stress {
  test::AtspiSession& atspi;
  const test::AtspiApp& app;
  const std::string& display;
  const std::filesystem::path& home;
  int answered = 0;  // requests allowed from their card

  bool press(const std::string& name, int timeoutMs = 10000) {
    const bool pressed = atspi.press(app, "push button", name, timeoutMs);
    EXPECT_TRUE(pressed) << name << ": " << atspi.lastError();
    return pressed;
  }

  bool shows(const std::string& role, const std::string& name, int timeoutMs = 10000) {
    const bool found = atspi.waitFor(app, role, name, timeoutMs);
    EXPECT_TRUE(found) << role << " " << name << ": " << atspi.lastError();
    return found;
  }

  // A showing object with exactly this name whose role is not `notRole`.
  std::optional<test::AtspiNode> showing(const std::string& name, const std::string& notRole = {}) {
    for (const auto& node : atspi.names(app))
      if (node.showing && node.name == name && node.role != notRole) return node;
    return std::nullopt;
  }

  bool gone(const std::string& role, const std::string& name) {
    return test::waitUntil(
        [&] {
          for (const auto& node : atspi.names(app))
            if (node.showing && node.role == role && node.name == name) return false;
          return true;
        },
        10000);
  }

  // A showing row of the agents list whose name holds `prompt`.
  bool rowShows(const std::string& prompt) {
    for (const auto& node : atspi.names(app))
      if (node.showing && node.role == "push button" && node.name.find(prompt) != std::string::npos) return true;
    return false;
  }

  void click(const QRect& place) {
    const QPoint c = place.center();
    EXPECT_TRUE(test::xdotool(display, "mousemove " + std::to_string(c.x()) + " " + std::to_string(c.y()) + " click 1"));
  }

  void openPanel() {
    if (atspi.waitFor(app, "push button", "Settings", 1500)) return;
    EXPECT_TRUE(test::xdotool(display, "key alt+space"));
    shows("push button", "Settings");
  }

  // The panel closed again by the hot key (it would cover the settings
  // window's search field).
  void closePanel() {
    if (!atspi.waitFor(app, "push button", "Settings", 1000)) return;
    EXPECT_TRUE(test::xdotool(display, "key alt+space"));
    EXPECT_TRUE(gone("push button", "Settings")) << "the hot key left the panel open";
  }

  void send(const json& payload) {
    const std::string line = json{{"v", 2}, {"source", "claude"}, {"mode", "send"}, {"payload", payload}}.dump() + "\n";
    test::HubClient client(agentSocketPath(home), "halfclose", line);
    ASSERT_TRUE(client.started());
    EXPECT_TRUE(client.finish());
  }

  // Settings sections back and forth; the Sound page's header shows.
  void switchSections() {
    for (const char* section : {"Sound", "Appearance", "General", "Notifications", "About", "Shortcuts", "Sound"})
      press(section);
    EXPECT_TRUE(test::waitUntil([&] { return showing("Sound", "push button").has_value(); }, 10000))
        << "the Sound page did not show";
  }

  // Typed into the search field, then cleared with its button.
  void searchAndClear() {
    const auto field = showing("Search", "push button");
    ASSERT_TRUE(field && field->extents) << "no showing search field";
    click(*field->extents);
    EXPECT_TRUE(test::xdotool(display, "type --delay 20 sound"));
    if (!shows("push button", "Clear search")) return;
    press("Clear search");
    EXPECT_TRUE(gone("push button", "Clear search"));
  }

  // Ctrl+W closes the settings window (the search field, clicked, holds
  // the keyboard); the panel's Settings button opens it again.
  void closeAndReopenSettings() {
    const auto field = showing("Search", "push button");
    ASSERT_TRUE(field && field->extents) << "no showing search field";
    click(*field->extents);
    EXPECT_TRUE(test::xdotool(display, "key ctrl+w"));
    EXPECT_TRUE(gone("push button", "General")) << "Ctrl+W left the settings window open";
    openPanel();
    press("Settings");
    shows("push button", "General");
  }

  // One session more in the list, the one before it ended (and gone).
  void growAndShrink(int round) {
    const std::string id = "s-stress-" + std::to_string(round);
    const std::string prompt = "Stress task " + std::to_string(round);
    send({{"hook_event_name", "SessionStart"}, {"session_id", id}, {"cwd", home.string()}});
    send({{"hook_event_name", "UserPromptSubmit"}, {"session_id", id}, {"cwd", home.string()}, {"prompt", prompt}});
    openPanel();
    // The panel may have folded away meanwhile (the settings window took
    // the keyboard); it is opened again, as a user would.
    EXPECT_TRUE(test::waitUntil(
        [&] {
          if (rowShows(prompt)) return true;
          if (!atspi.waitFor(app, "push button", "Settings", 500)) test::xdotool(display, "key alt+space");
          return false;
        },
        15000))
        << prompt << " did not show";
    if (round == 0) return;
    const std::string before = "Stress task " + std::to_string(round - 1);
    send({{"hook_event_name", "SessionEnd"}, {"session_id", "s-stress-" + std::to_string(round - 1)}});
    EXPECT_TRUE(test::waitUntil([&] { return !rowShows(before); }, 15000)) << before << " stayed";
  }

  // A permission request held by the real hook, allowed from its card.
  void answerRequest(int round) {
    const json event = {{"session_id", "s-stress-" + std::to_string(round)},
                        {"hook_event_name", "PermissionRequest"},
                        {"cwd", home.string()},
                        {"tool_name", "Bash"},
                        {"tool_input", {{"command", "make check"}}}};
    test::WaitingHook hook(home, event);
    // The request opens the panel by itself; should it not, the hot key does.
    if (!atspi.waitFor(app, "push button", "Allow", 10000)) openPanel();
    if (!shows("push button", "Allow")) return;
    press("Allow");
    ++answered;
    const auto answer = hook.output();
    ASSERT_TRUE(answer) << "the hook still waits";
    EXPECT_NE(answer->find(R"("behavior":"allow")"), std::string::npos) << *answer;
  }
};

TEST(ScreenReaderStress, WalkingTheTreeWhileTheApplicationIsDrivenCrashesNothing) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = test::missingTools({"xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();

  test::TempHome home;
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  ASSERT_TRUE(hooks.installed());
  const auto env = test::onScreenEnvironment(atspi.environment(), home.path(), home.configHome(), x.display());
  // Approvals in the panel, as the user switches them on in the settings.
  NimbarPreferences prefs;
  prefs.agentApprovals = true;
  DefaultsStore store(home.configHome() / "zarn-nimbar" / "defaults.json");
  ASSERT_TRUE(saveNimbarPreferences(store, prefs));
  ASSERT_TRUE(store.flush()) << "on disk before the program starts";
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {"--settings"}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || std::filesystem::exists(agentSocketPath(home.path())); },
                              30000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");
  ASSERT_TRUE(atspi.waitFor(nimbar, "push button", "General", 30000)) << atspi.lastError();

  test::AtspiSession::Walk walk;
  std::thread walker([&] { walk = atspi.walk(nimbar, kStressSeconds); });
  Stress stress{atspi, nimbar, x.display(), home.path()};
  const auto end = Clock::now() + std::chrono::duration<double>(kStressSeconds);
  int round = 0;
  // Each round starts and ends with the settings window open.
  for (; Clock::now() < end && app.running() && !::testing::Test::HasFatalFailure(); ++round) {
    stress.closePanel();
    stress.switchSections();
    stress.searchAndClear();
    stress.closeAndReopenSettings();
    stress.growAndShrink(round);
    if (round % 2 == 0) stress.answerRequest(round);
  }
  walker.join();

  ASSERT_TRUE(app.running()) << "the application died under the screen reader\n" << test::readText(home / "app.log");
  EXPECT_TRUE(walk.ok) << walk.error;
  EXPECT_GE(walk.walks, 2) << walk.objects << " objects read";
  RecordProperty("rounds", round);
  RecordProperty("requests_answered", stress.answered);
  EXPECT_EQ(stress.answered, (round + 1) / 2) << "a request card did not show";
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << test::readText(home / "app.log");
}

}  // namespace
}  // namespace nimbar
