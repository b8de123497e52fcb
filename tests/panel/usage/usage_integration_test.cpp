// End to end in a temporary home: the real hub, the real hook script run as
// Claude Code runs the status line, the model's intake and the book file.
#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_script.h"
#include "agents/hooks/plugin_installer.h"
#include "agents/hub/agent_hub.h"
#include "agents/usage/status_line.h"
#include "agents/usage/usage_book.h"
#include "core/paths.h"
#include "model/model_agent_hooks.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/hub_agents.h"
#include "temp_home.h"

#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Runs the status-line command as Claude Code does: /bin/sh -c, the JSON on
// standard input; gives what it printed.
std::string runStatusLine(const fs::path& home, const std::string& command, const json& payload) {
  QProcess shell;
  QProcessEnvironment environment;
  environment.insert("HOME", QString::fromStdString(home.string()));
  environment.insert("PATH", "/usr/bin:/bin");
  shell.setProcessEnvironment(environment);
  shell.start("/bin/sh", {"-c", QString::fromStdString(command)});
  shell.waitForStarted();
  shell.write(QByteArray::fromStdString(payload.dump()));
  shell.closeWriteChannel();
  waitUntil([&] { return shell.state() == QProcess::NotRunning; }, 10000);
  return shell.readAllStandardOutput().toStdString();
}

json payload(double cost, double context) {
  return {{"session_id", "s1"},
          {"model", {{"id", "claude-opus-4"}, {"display_name", "Opus"}}},
          {"cost", {{"total_cost_usd", cost}}},
          {"context_window", {{"used_percentage", context}}},
          {"rate_limits", {{"five_hour", {{"used_percentage", 33}, {"resets_at", 4'000'000'000}}}}}};
}

}  // namespace

TEST(UsageEndToEnd, StatusLineThroughTheHookReachesTheModelAndTheBook) {
  TempHome home;
  const fs::path script = hooksHome(home.path()) / "bin/zarn-nimbar-hook";
  writeText(script, std::string(agentHookScript));
  ::chmod(script.c_str(), 0755);

  const AgentStatusLine line(home.path());
  const fs::path seen = home / "seen.json";
  const std::string user = json{{"statusLine", {{"type", "command"}, {"command", "cat > '" + seen.string() + "'; printf USER-LINE"}, {"padding", 0}}},
                                {"theme", "dark"}}
                               .dump(2);
  writeText(line.settingsURL(), user);
  ASSERT_FALSE(line.install(true));
  const std::string ours = json::parse(readText(line.settingsURL()))["statusLine"]["command"];
  EXPECT_EQ(ours, AgentStatusLine::command());

  auto model = std::make_unique<NimbarModel>(nullptr);
  NimbarHubAgents agents(home.path());
  agents.wire(*model);
  int fetches = 0;  // the start asks once; never the network in a test
  model->agentUsageLinks.fetchClaude = [&](auto&&...) { ++fetches; };
  agents.startHub();
  ASSERT_TRUE(waitUntil([&] { return agents.hub().listening(); }));
  agents.startServices(*model);
  AgentSession session;
  session.id = "s1";
  session.source = "claude";
  model->setAgent(session);

  EXPECT_EQ(runStatusLine(home.path(), ours, payload(1.0, 20)), "USER-LINE");
  EXPECT_EQ(json::parse(readText(seen)), payload(1.0, 20));  // the user's command got the same JSON
  ASSERT_TRUE(waitUntil([&] { return model->agents().at("s1").costUSD == 1.0; }, 10000));
  EXPECT_EQ(model->agents().at("s1").contextPercent, 20);
  EXPECT_EQ(model->agents().at("s1").model, "claude-opus-4");
  ASSERT_TRUE(model->agentUsage->claude);
  EXPECT_EQ(model->agentUsage->claude->windows[0].used, 33);

  const fs::path book = agentUsageBookURL(home.path());
  runStatusLine(home.path(), ours, payload(1.5, 25));
  ASSERT_TRUE(waitUntil([&] { return model->agents().at("s1").costUSD == 1.5; }, 10000));
  EXPECT_FALSE(fs::exists(book));  // not before the debounce
  ASSERT_TRUE(waitUntil([&] { return fs::exists(book); }, 5000));
  struct stat info {};
  ::stat(book.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_DOUBLE_EQ(loadAgentUsageBook(book)->days.at(AgentUsageBook::key(model->usageNow())).cost, 0.5);

  // A change just before the services stop is written at the stop.
  runStatusLine(home.path(), ours, payload(2.5, 30));
  ASSERT_TRUE(waitUntil([&] { return model->agents().at("s1").costUSD == 2.5; }, 10000));
  const auto dayCost = [&] { return loadAgentUsageBook(book)->days.at(AgentUsageBook::key(model->usageNow())).cost; };
  EXPECT_DOUBLE_EQ(dayCost(), 0.5);  // still waiting for its debounce
  agents.stopServices(*model);
  EXPECT_DOUBLE_EQ(dayCost(), 1.5);  // written by the stop itself, not by a later turn of the loop
  agents.stopHub();

  // Giving the status line back restores the user's settings.
  ASSERT_FALSE(line.uninstall());
  EXPECT_EQ(json::parse(readText(line.settingsURL())), json::parse(user));
  EXPECT_FALSE(fs::exists(line.commandURL()));
  EXPECT_EQ(fetches, 1);
}

TEST(UsageEndToEnd, UnreadableSettingsStayByteForByte) {
  TempHome home;
  const AgentStatusLine line(home.path());
  const std::string damaged = "{\"statusLine\": {\"command\": \"zarn-nimbar-hook\"},\n  oops";
  writeText(line.settingsURL(), damaged);
  EXPECT_TRUE(line.install(true));
  EXPECT_TRUE(line.uninstall());
  EXPECT_EQ(readText(line.settingsURL()), damaged);
  EXPECT_FALSE(fs::exists(agentBackupPath(line.settingsURL())));
}

TEST(UsageEndToEnd, SettingsSeeAndTakeOverTheStatusLine) {
  TempHome home;
  const AgentStatusLine line(home.path());
  writeText(line.settingsURL(), R"({"statusLine":{"command":"mine"}})");
  auto model = std::make_unique<NimbarModel>(nullptr);
  NimbarHubAgents agents(home.path());
  agents.wire(*model);
  EXPECT_EQ(agentHookStatus(*model)["agentStatusLine"], "other");
  runSettingsCommand(*model, "statusline-takeover");
  EXPECT_EQ(agentHookStatus(*model)["agentStatusLine"], "ours");
  EXPECT_EQ(*model->agentHookError, "");
  // Removing every integration gives the user's status line back.
  ASSERT_TRUE(agentHookServices().uninstallStatusLine);
  EXPECT_FALSE(agentHookServices().uninstallStatusLine(home.path()));
  EXPECT_EQ(line.state(), (AgentStatusLine::State{AgentStatusLine::State::Kind::other, "mine"}));
}
