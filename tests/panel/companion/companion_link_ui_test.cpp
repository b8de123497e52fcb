// The companion link's wiring into the installed panel: its agent-session
// requests reach the installed model.
#include "companion/sessions/agent_session_bridge.h"
#include "model/nimbar_model.h"
#include "panel/companion/companion_link.h"
#include "panel/nimbar_install.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nimbar {
namespace {

using nlohmann::json;

// "unbind" releases the session from its task in the model, and a span that
// has already ended lets go of its calendar block, so that the session's
// next calendar entry is a block of its own.
TEST(CompanionLink, UnbindReleasesTheTaskAndTheEndedSpansBlock) {
  test::TempHome home;
  ManualScheduler scheduler;
  nimbarInstall(nullptr, [&] {
    auto services = test::standInDesktop();
    services.scheduler = &scheduler;
    return services;
  });
  ASSERT_NE(nimbarInstalledController(), nullptr);
  nimbarUseCompanion([] {});
  NimbarModel& model = nimbarInstalledController()->nimbarModel();
  const struct {
    const char* id;
    std::optional<AgentDate> spanEnd;
    std::optional<std::string> blockAfter;
  } cases[] = {{"ended", 1200.0, std::nullopt}, {"running", std::nullopt, "block-7"}};
  for (const auto& c : cases) {
    AgentSession s = agentNewSession(c.id, "claude", "/work", AgentStatus::ready, 1000, 1000);
    s.taskId = "task-1";
    s.spanStart = 1000;
    s.spanEnd = c.spanEnd;
    s.spanBlock = "block-7";
    model.setAgent(s);
  }
  for (const auto& c : cases) {
    EXPECT_EQ(agentSessionBridge({{"session", c.id}, {"command", "unbind"}, {"text", "task-1"}}),
              json::parse(R"({"ok":true})"));
    const AgentSession& after = model.agents().at(c.id);
    EXPECT_FALSE(after.taskId) << c.id;
    EXPECT_EQ(after.spanBlock, c.blockAfter) << c.id;
  }
  nimbarDestroy();
  setAgentSessionSnapshot({});
  setAgentSessionUnbind({});
}

}  // namespace
}  // namespace nimbar
