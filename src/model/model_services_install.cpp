#include "model/model_services.h"

#include "agents/hub/agent_liveness.h"
#include "model/model_services_support.h"

namespace nimbar {

namespace {

// The agent services own these seams: installing them replaces what was
// there (a test swaps one after the install, by name).
template <class F, class G>
void fill(F& slot, G&& value) {
  slot = std::forward<G>(value);
}

void installIntake(NimbarModel& model) {
  auto& intake = model.agentIntake;
  NimbarModel* m = &model;
  fill(intake.afterAgentEvent, [m](const std::string& event, const nlohmann::json&,
                                   const std::optional<AgentSession>& before, const AgentSession& after) {
    afterAgentEvent(*m, event, before, after);
  });
  fill(intake.refreshAgentTitle, [m](const AgentSession& s) { refreshAgentTitle(*m, s); });
  fill(intake.autoRevealAgents, [m](const AgentSession& s) { autoRevealAgents(*m, s); });
  fill(intake.collapseResolvedAgents, [m] { collapseResolvedAgents(*m); });
  fill(intake.verifyCodexTrust, [m] { verifyCodexTrust(*m); });
  fill(intake.escalateBlockingTool,
       [m](const nlohmann::json& envelope, const std::string& id, const std::string& tool,
           const std::optional<std::string>& cwd, bool question) {
         escalateBlockingTool(*m, envelope, id, tool, cwd, question);
       });
}

void installListLinks(NimbarModel& model) {
  auto& links = model.agentListLinks;
  NimbarModel* m = &model;
  fill(links.sortedAgents, [m] { return sortedAgentsOf(*m); });
  fill(links.setAgentManualOrder, [m](const std::vector<std::string>& ids) { setAgentManualOrder(*m, ids); });
  fill(links.markAgentRead, [m](const std::string& id) { markAgentRead(*m, id); });
  fill(links.revealAgentTask, [m](const AgentSession& s) { revealAgentTask(*m, s); });
  fill(links.agentModeMenuItem,
       [m](const AgentSession& s) { return std::optional<AgentMenuEntry>(agentModeMenuItem(*m, s)); });
  fill(links.agentDirectoryHideMenu,
       [m](const AgentSession& s) { return std::optional<AgentMenuEntry>(agentDirectoryHideMenu(*m, s)); });
  fill(links.addAgentHiddenRule, [m](const std::string& rule, bool prompt) { addAgentHiddenRule(*m, rule, prompt); });
  fill(links.cleanupAgentSessions, [m](const std::vector<AgentSession>& offered, double now) {
    cleanupAgentSessions(*m, offered, now);
  });
  fill(links.completeBoundStep, [m](const std::string& id) { completeBoundStep(*m, id); });
  fill(links.dismissBoundStep, [m](const std::string& id) { dismissBoundStep(*m, id); });
  fill(links.agentElapsed, [](AgentDate since, AgentDate now) { return agentElapsed(since, now); });
}

void installModelHooks(NimbarModel& model) {
  auto& hooks = model.hooks;
  NimbarModel* m = &model;
  fill(hooks.agentControllingScreen, [m](double nowMs) {
    for (const auto& [id, session] : m->agents())
      if (agentControllingScreen(session, nowMs / 1000)) return true;
    return false;
  });
  fill(hooks.agentIdleCleanupChanged, [m] { agentIdleCleanupChanged(*m); });
  fill(hooks.runSettingsCommand, [m](const std::string& command) { runSettingsCommand(*m, command); });
}

}  // namespace

void installAgentServices(NimbarModel& model) {
  installIntake(model);
  installListLinks(model);
  installModelHooks(model);
}

}  // namespace nimbar
