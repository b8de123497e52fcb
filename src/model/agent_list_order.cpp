#include "model/nimbar_model.h"

#include "agents/list/agent_status_text.h"
#include "core/defaults_store.h"
#include "model/tabs.h"

#include <algorithm>
#include <set>

namespace nimbar {

namespace {

// Shown sessions without the hub's ordering: the manual order first, then
// the most recently active.
std::vector<AgentSession> fallbackSorted(const NimbarModel& model) {
  std::vector<AgentSession> shown;
  for (const auto& [id, session] : model.agents())
    if (!model.agentArchived->count(id) && !session.hidden.value_or(false)) shown.push_back(session);
  const auto& manual = *model.agentManualOrderIds;
  auto rank = [&](const AgentSession& s) {
    auto it = std::find(manual.begin(), manual.end(), s.id);
    return it == manual.end() ? manual.size() : static_cast<size_t>(it - manual.begin());
  };
  std::stable_sort(shown.begin(), shown.end(), [&](const AgentSession& a, const AgentSession& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (agentLastActive(a) != agentLastActive(b)) return agentLastActive(a) > agentLastActive(b);
    return a.id < b.id;
  });
  return shown;
}

}  // namespace

void NimbarModel::installAgentListHooks() {
  hooks.agentRequestInline = [this](const AgentPendingRequest& r) { return agentRequestInline(r); };
  hooks.agentShowsAttentionOnly = [this] { return agentShowsAttentionOnly(); };
  hooks.agentSessionExists = [this](const std::string& id) { return agents().count(id) > 0; };
  hooks.agentShowPendingRequestsOnOpen = [this] { agentShowPendingRequestsOnOpen(); };
  hooks.agentStatusColorsChanged = [](const std::string& text) {
    setAgentStatusPalette(agentStatusColorOverrides(text));
  };
  setAgentStatusPalette(agentStatusColorOverrides(pref->agentStatusColors));
  if (!agentListLinks.setAgentManualOrder) {
    agentListLinks.setAgentManualOrder = [this](const std::vector<std::string>& ids) {
      agentManualOrderIds = ids;
      if (!preview) DefaultsStore::shared().set(nimbarAgentManualOrderKey, ids);
    };
  }
}

std::vector<AgentSession> NimbarModel::sortedAgents() const {
  return agentListLinks.sortedAgents ? agentListLinks.sortedAgents() : fallbackSorted(*this);
}

std::vector<AgentSession> NimbarModel::agentDisplaySessions() {
  const auto sorted = sortedAgents();
  if (!agentOrderCache) {
    std::vector<std::string> ids;
    std::set<std::string> taken;
    if (agentListFrozen->has_value())
      for (const auto& id : **agentListFrozen)
        for (const auto& s : sorted)
          if (s.id == id && taken.insert(id).second) ids.push_back(id);
    for (const auto& s : sorted)
      if (taken.insert(s.id).second) ids.push_back(s.id);
    agentOrderCache = ids;
  }
  std::vector<AgentSession> ordered;
  for (const auto& id : *agentOrderCache)
    if (auto it = agents().find(id); it != agents().end()) ordered.push_back(it->second);
  return ordered;
}

std::vector<AgentSession> NimbarModel::agentRowsAbove(const std::string& id) {
  auto order = agentDisplaySessions();
  auto it = std::find_if(order.begin(), order.end(), [&](const AgentSession& s) { return s.id == id; });
  if (it == order.end()) return {};
  return {order.begin(), it};
}

std::optional<AgentStatus> NimbarModel::agentCompactStatusNow() const {
  std::vector<AgentStatus> statuses;
  for (const auto& s : sortedAgents()) statuses.push_back(s.status);
  return agentCompactStatus(statuses);
}

int NimbarModel::liveAgentCount() const {
  int count = 0;
  for (const auto& s : sortedAgents()) count += s.status != AgentStatus::ended;
  return count;
}

std::optional<QColor> NimbarModel::agentAttentionColor() const {
  const auto shown = sortedAgents();
  auto any = [&](auto test) { return std::any_of(shown.begin(), shown.end(), test); };
  if (any([](const AgentSession& s) { return agentNeedsYou(s.status); })) return agentStatusColor(AgentStatus::waiting);
  if (any([](const AgentSession& s) { return s.status == AgentStatus::failed; })) return agentStatusColor(AgentStatus::failed);
  return std::nullopt;
}

}  // namespace nimbar
