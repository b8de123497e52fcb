// The connect step against the real hook installer in a temporary home:
// Claude Code, Codex and Gemini CLI found and connected, user hooks kept.
#include "agents/hooks/agent_hooks.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/panel_onboarding_host.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// Without an installed panel, connecting still needs one; the host's
// installer is driven directly here, as the flow does with a panel.
TEST(OnboardingConnectIntegration, InstallsTheFoundToolsAndKeepsUserHooks) {
  TempHome home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  const nlohmann::json userHook = {{"hooks", {{"Stop", {{{"hooks", {{{"type", "command"}, {"command", "echo mine"}}}}}}}}}};
  writeText(home / ".claude/settings.json", userHook.dump());
  std::filesystem::create_directories(home / ".codex");
  std::filesystem::create_directories(home / ".gemini");

  PanelOnboardingHost host;
  auto agents = host.agentList();
  ASSERT_EQ(agents.size(), 3u);
  EXPECT_EQ(agents[0].name, "Claude Code");
  EXPECT_EQ(agents[1].name, "Codex");
  EXPECT_EQ(agents[2].name, "Gemini CLI");

  EXPECT_EQ(host.installAgentHooks({}), "");
  for (const auto& agent : host.agentList()) EXPECT_TRUE(agent.connected) << agent.id;
  const auto settings = nlohmann::json::parse(readText(home / ".claude/settings.json"));
  EXPECT_NE(settings.dump().find("echo mine"), std::string::npos);
  const auto script = AgentHooks().scriptURL();
  EXPECT_TRUE((std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec) !=
              std::filesystem::perms::none);

  EXPECT_EQ(host.setAgentHook("gemini", false), "");
  for (const auto& agent : host.agentList()) EXPECT_EQ(agent.connected, agent.id != "gemini") << agent.id;
}

}  // namespace
