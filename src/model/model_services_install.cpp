/*
 * Connects the model's callback slots to the free functions that carry out the agent behaviour.
 * installAgentServices fills the intake slots first and then the settings-command hook,
 * overwriting what each slot held. Each stored lambda keeps only a raw pointer to the model and
 * passes its arguments on, so it may run only while that model is alive.
 */
#include "model/model_services.h"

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
  // The JSON envelope has no parameter name because the reaction works from the event name and the
  // session's state before and after.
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

void installModelHooks(NimbarModel& model) {
  auto& hooks = model.hooks;
  NimbarModel* m = &model;
  fill(hooks.runSettingsCommand, [m](const std::string& command) { runSettingsCommand(*m, command); });
}

}  // namespace

void installAgentServices(NimbarModel& model) {
  installIntake(model);
  installModelHooks(model);
}

}  // namespace nimbar
