// Order, visibility and the cat's view of the sessions.
#include "model/model_services.h"

#include "agents/hub/agent_order.h"
#include "agents/hub/agent_payload.h"
#include "agents/hub/reply_channel.h"
#include "core/defaults_store.h"
#include "model/model_services_support.h"
#include "model/tabs.h"

namespace nimbar {

using namespace services;

namespace {

constexpr size_t kManualOrderLimit = 200;

}  // namespace

// The pointers refer to entries in the model's own agent table, so use them before the table is
// changed. Call shownAgents when copies are needed.
std::vector<const AgentSession*> shownAgentRecords(const NimbarModel& model) {
  const auto dirs = agentHiddenRules(model.pref->agentHiddenDirs);
  const auto prompts = agentHiddenRules(model.pref->agentHiddenPrompts);
  std::vector<const AgentSession*> shown;
  for (const auto& [id, session] : model.agents())
    if (!model.agentArchived->count(id) && !agentSessionHidden(session, dirs, prompts)) shown.push_back(&session);
  return shown;
}

std::vector<AgentSession> shownAgents(const NimbarModel& model) {
  std::vector<AgentSession> shown;
  for (const AgentSession* session : shownAgentRecords(model)) shown.push_back(*session);
  return shown;
}

// Two passes: the sessions get their standard sort first, then the saved manual ids are applied on
// top of it.
std::vector<const AgentSession*> sortedAgentRecordsOf(const NimbarModel& model) {
  return agentManualOrder(sortedAgentSessions(shownAgentRecords(model)), *model.agentManualOrderIds);
}


std::vector<AgentSession> agentListOrder(NimbarModel& model) { return model.agentDisplaySessions(); }

void setAgentManualOrder(NimbarModel& model, const std::vector<std::string>& ids) {
  const size_t kept = std::min(ids.size(), kManualOrderLimit);
  // Only the first 200 ids are kept and persisted, while the frozen list below takes them all: 250
  // ids give 200 saved and 250 frozen.
  model.agentManualOrderIds = std::vector<std::string>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(kept));
  model.agentListFrozen = ids;
  if (!model.preview) DefaultsStore::shared().set(nimbarAgentManualOrderKey, *model.agentManualOrderIds);
}

// Works on copies, so the forced statuses below never reach the model.
std::vector<AgentSession> agentCatSessions(const NimbarModel& model) {
  auto sessions = shownAgents(model);
  for (const auto& request : model.sortedAgentRequests()) {
    if (!request || !request->channel || !request->channel->isOpen()) continue;
    const AgentStatus forced =
        request->kind() == AgentRequestKind::question ? AgentStatus::question : AgentStatus::waiting;
    // The search also covers sessions appended by earlier passes, so two open requests for one
    // session give one entry, and the later request decides its status.
    auto shown = std::find_if(sessions.begin(), sessions.end(),
                              [&](const AgentSession& s) { return s.id == request->sessionId; });
    if (shown != sessions.end()) {
      shown->status = forced;
      continue;
    }
    const double created =
        std::chrono::duration<double>(request->created.time_since_epoch()).count();
    // A hidden or archived session with an open request still gets in here, from its stored
    // record. With no record, a new one is built, with the request's creation time for both
    // timestamps.
    AgentSession extra = stored(model, request->sessionId)
                             .value_or(agentNewSession(request->sessionId, request->source, "", forced, created, created));
    // Needed for the stored record, which arrives with its own status.
    extra.status = forced;
    sessions.push_back(std::move(extra));
  }
  return sessions;
}

}  // namespace nimbar
