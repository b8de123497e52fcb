// On a private X server and session bus: the real application on a
// temporary home, with a stand-in desktop notification server on that bus.
// An agent session on another machine fails its turn; the notice the
// application posts for it, clicked, opens that session in the panel.
#include "agents/hooks/agent_hooks.h"
#include "atspi_session.h"
#include "child_process.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "status_processes.h"
#include "temp_home.h"
#include "waiting_hook.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QImage>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>

namespace nimbar {
namespace {

// Runs the installed hook with one event and waits until it ends.
bool sendHook(const test::TempHome& home, const nlohmann::json& event) {
  test::WaitingHook hook(home.path(), event);
  return test::waitUntil([&] { return hook.output().has_value(); }, 10000);
}

// The Notify calls the server logged so far.
std::vector<nlohmann::json> notices(const test::StatusProcess& server) {
  std::vector<nlohmann::json> out;
  for (const auto& line : server.calls()) {
    const auto call = nlohmann::json::parse(line, nullptr, false);
    if (call.is_object() && call.contains("Notify")) out.push_back(call);
  }
  return out;
}

// Whether a node whose name holds `part` is there (and, with `onScreen`,
// showing).
bool named(test::AtspiSession& atspi, const test::AtspiApp& app, const std::string& part, bool onScreen) {
  for (const auto& node : atspi.names(app))
    if ((node.showing || !onScreen) && node.name.find(part) != std::string::npos) return true;
  return false;
}

TEST(NoticeOnScreen, ClickingAnAgentNoticeOpensItsSessionInThePanel) {
  if (auto missing = test::missingTools({"Xvfb", "import"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  if (auto missing = test::statusProcessesUnavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::XvfbServer x("1280x800x24");
  ASSERT_TRUE(x.ok());
  test::AtspiSession atspi;
  ASSERT_TRUE(atspi.ok()) << atspi.lastError();

  test::TempHome home;
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  // Hooks deployed to another machine name it in every event, so the
  // session is one the panel shows rather than a terminal it jumps to.
  test::writeText(hooksHome(home.path()) / "host", "build-box\n");
  // A finished or failed session does not bring the panel forward by
  // itself: only the click opens it.
  DefaultsStore defaults(home.configHome() / "zarn-nimbar" / "defaults.json");
  NimbarPreferences prefs;
  prefs.agentRevealOnDone = false;
  ASSERT_TRUE(saveNimbarPreferences(defaults, prefs));
  ASSERT_TRUE(defaults.flush()) << "on disk before the program starts";

  const auto base = atspi.environment();
  auto server = test::StatusProcess::notifications(QString::fromStdString(base.at("DBUS_SESSION_BUS_ADDRESS")),
                                                   home.path());
  ASSERT_TRUE(server.ready()) << server.errors();

  auto env = test::onScreenEnvironment(base, home.path(), home.configHome(), x.display());
  env.insert_or_assign("LANG", "en_US.UTF-8");
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());
  const auto nimbar = test::AtspiApp::process(app.pid(), "ZarnNimbar");
  ASSERT_TRUE(test::waitUntil([&] { return !app.running() || std::filesystem::exists(agentSocketPath(home.path())); },
                              30000));
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");

  const std::string session = "s-remote-notice";
  ASSERT_TRUE(sendHook(home, {{"hook_event_name", "UserPromptSubmit"},
                              {"session_id", session},
                              {"cwd", home.path().string()},
                              {"prompt", "Ship the release notes"}}));
  ASSERT_TRUE(sendHook(home, {{"hook_event_name", "StopFailure"},
                              {"session_id", session},
                              {"cwd", home.path().string()},
                              {"error", "rate limit"}}));

  std::vector<nlohmann::json> posted;
  ASSERT_TRUE(test::waitUntil([&] { return !(posted = notices(server)).empty(); }, 15000))
      << test::readText(home / "app.log");
  const auto& notice = posted.front();
  EXPECT_NE(notice["summary"].get<std::string>().find("failed"), std::string::npos) << notice.dump();
  ASSERT_FALSE(notice["actions"].empty()) << notice.dump();
  EXPECT_EQ(notice["actions"][0], "default") << notice.dump();
  const std::string prompt = "Ship the release notes";
  EXPECT_FALSE(named(atspi, nimbar, prompt, true)) << "the panel stays closed until the click";

  // The user clicks the notice: the panel opens on that session.
  server.send("click " + std::to_string(notice["Notify"].get<int>()));
  // The panel opens on the agents tab with that session opened (its row's
  // button collapses it again).
  EXPECT_TRUE(test::waitUntil(
      [&] { return named(atspi, nimbar, prompt, true) && named(atspi, nimbar, "Collapse session", false); }, 15000))
      << test::readText(home / "app.log");
  const auto renders = test::binaryDir().parent_path() / "renders" / "app";
  std::filesystem::create_directories(renders);
  test::screenshot(x.display(), home / "screen.png")
      .save(QString::fromStdString((renders / "on-screen-notice-opened-session.png").string()));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
