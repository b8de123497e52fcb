#include "model/model_services.h"

#include "agents/hub/agent_liveness.h"
#include "model/model_services_support.h"

namespace nimbar {

namespace {

template <class F, class G>
void fillIfEmpty(F& slot, G&& value) {
  if (!slot) slot = std::forward<G>(value);
}

void installIntake(NimbarModel& model) {
  auto& intake = model.agentIntake;
  NimbarModel* m = &model;
  fillIfEmpty(intake.afterAgentEvent, [m](const std::string& event, const nlohmann::json&,
                                          const std::optional<AgentSession>& before, const AgentSession& after) {
    afterAgentEvent(*m, event, before, after);
  });
  fillIfEmpty(intake.refreshAgentTitle, [m](const AgentSession& s) { refreshAgentTitle(*m, s); });
  fillIfEmpty(intake.autoRevealAgents, [m](const AgentSession& s) { autoRevealAgents(*m, s); });
  fillIfEmpty(intake.collapseResolvedAgents, [m] { collapseResolvedAgents(*m); });
  fillIfEmpty(intake.verifyCodexTrust, [m] { verifyCodexTrust(*m); });
  fillIfEmpty(intake.escalateBlockingTool,
              [m](const nlohmann::json& envelope, const std::string& id, const std::string& tool,
                  const std::optional<std::string>& cwd, bool question) {
                escalateBlockingTool(*m, envelope, id, tool, cwd, question);
              });
}

void installListLinks(NimbarModel& model) {
  auto& links = model.agentListLinks;
  NimbarModel* m = &model;
  fillIfEmpty(links.sortedAgents, [m] { return sortedAgentsOf(*m); });
  fillIfEmpty(links.setAgentManualOrder, [m](const std::vector<std::string>& ids) { setAgentManualOrder(*m, ids); });
  fillIfEmpty(links.markAgentRead, [m](const std::string& id) { markAgentRead(*m, id); });
  fillIfEmpty(links.revealAgentTask, [m](const AgentSession& s) { revealAgentTask(*m, s); });
  fillIfEmpty(links.agentModeMenuItem,
              [m](const AgentSession& s) { return std::optional<AgentMenuEntry>(agentModeMenuItem(*m, s)); });
  fillIfEmpty(links.agentDirectoryHideMenu,
              [m](const AgentSession& s) { return std::optional<AgentMenuEntry>(agentDirectoryHideMenu(*m, s)); });
  fillIfEmpty(links.addAgentHiddenRule, [m](const std::string& rule, bool prompt) { addAgentHiddenRule(*m, rule, prompt); });
  fillIfEmpty(links.cleanupAgentSessions, [m](const std::vector<AgentSession>& offered, double now) {
    cleanupAgentSessions(*m, offered, now);
  });
  fillIfEmpty(links.completeBoundStep, [m](const std::string& id) { completeBoundStep(*m, id); });
  fillIfEmpty(links.dismissBoundStep, [m](const std::string& id) { dismissBoundStep(*m, id); });
  fillIfEmpty(links.agentElapsed, [](AgentDate since, AgentDate now) { return agentElapsed(since, now); });
}

void installModelHooks(NimbarModel& model) {
  auto& hooks = model.hooks;
  NimbarModel* m = &model;
  fillIfEmpty(hooks.agentControllingScreen, [m](double nowMs) {
    for (const auto& [id, session] : m->agents())
      if (agentControllingScreen(session, nowMs / 1000)) return true;
    return false;
  });
  fillIfEmpty(hooks.agentIdleCleanupChanged, [m] { agentIdleCleanupChanged(*m); });
  fillIfEmpty(hooks.runSettingsCommand, [m](const std::string& command) { runSettingsCommand(*m, command); });
}

}  // namespace

void installAgentServices(NimbarModel& model) {
  installIntake(model);
  installListLinks(model);
  installModelHooks(model);
}

}  // namespace nimbar
