/*
 * Keeps the order of the agent rows and what is derived from it. Sorted ids are cached first, and
 * the display order is built from them by putting the frozen ids in front; both caches fill on
 * demand inside const methods and are emptied together when sessions change. They hold ids, which
 * the record methods resolve against the current sessions. Counts, the compact status and the
 * attention colour read the sorted records and so ignore the freeze.
 */
#include "model/nimbar_model.h"

#include "agents/list/agent_status_text.h"
#include "model/model_services.h"
#include "model/tabs.h"

#include <algorithm>
#include <string_view>

namespace nimbar {

namespace {

// The frozen ids that are still listed, in their order, then the rest of
// `sorted` in its order. Looked up through one sorted index rather than
// hashed: this runs after every change of a session.
std::vector<std::string> frozenFirst(std::vector<std::string> sorted, const std::vector<std::string>& frozen) {
  // Example: sorted C, A, B with frozen A, X, C gives A, C, B. A and C are found and taken, X is
  // no longer listed and is skipped, and B follows as the one left over.
  if (frozen.empty()) return sorted;
  std::vector<std::pair<std::string_view, size_t>> index;
  index.reserve(sorted.size());
  // The views point into `sorted`, so its strings must stay untouched until the last lookup; the
  // final loop may move them because the index is finished with by then.
  for (size_t i = 0; i < sorted.size(); ++i) index.emplace_back(sorted[i], i);
  std::sort(index.begin(), index.end());
  std::vector<bool> taken(sorted.size(), false);
  std::vector<std::string> ids;
  ids.reserve(sorted.size());
  for (const auto& id : frozen) {
    // Position 0 is the smallest possible, so the search lands on the first pair with this id, if
    // there is one.
    auto it = std::lower_bound(index.begin(), index.end(), std::pair<std::string_view, size_t>(id, 0));
    // The taken test also drops an id that the frozen list repeats.
    if (it == index.end() || it->first != id || taken[it->second]) continue;
    taken[it->second] = true;
    ids.push_back(id);
  }
  for (size_t i = 0; i < sorted.size(); ++i)
    if (!taken[i]) ids.push_back(std::move(sorted[i]));
  return ids;
}

}  // namespace

void NimbarModel::applyAgentStatusColors(const std::string& text) {
  setAgentStatusPalette(agentStatusColorOverrides(text));
  // Views drawn in the old colours redraw.
  emit fieldChanged("agentStatusPalette");
}

// The reference points into the cache and is good until the lists are invalidated; copy the ids to
// keep them longer.
const std::vector<std::string>& NimbarModel::sortedAgentIds() const {
  if (!agentSortedCache) {
    std::vector<std::string> ids;
    for (const AgentSession* session : sortedAgentRecordsOf(*this)) ids.push_back(session->id);
    agentSortedCache = std::move(ids);
  }
  return *agentSortedCache;
}

std::vector<const AgentSession*> NimbarModel::sortedAgentRecords() const {
  // Called for its effect: it fills the cache that the next lines dereference.
  sortedAgentIds();
  std::vector<const AgentSession*> sorted;
  sorted.reserve(agentSortedCache->size());
  // An id whose session has gone since the cache was filled is skipped. The pointers lead into the
  // session map, so they must not be kept across a change to it.
  for (const auto& id : *agentSortedCache)
    if (auto it = agents().find(id); it != agents().end()) sorted.push_back(&it->second);
  return sorted;
}

std::vector<AgentSession> NimbarModel::sortedAgents() const {
  std::vector<AgentSession> sorted;
  for (const AgentSession* session : sortedAgentRecords()) sorted.push_back(*session);
  return sorted;
}

std::vector<AgentSession> NimbarModel::agentDisplaySessions() const {
  std::vector<AgentSession> ordered;
  for (const AgentSession* session : agentDisplayOrder()) ordered.push_back(*session);
  return ordered;
}

// With nothing frozen this equals the sorted order. Sessions that appear during a freeze come
// after the frozen ones.
const std::vector<std::string>& NimbarModel::agentDisplayIds() const {
  if (!agentOrderCache) agentOrderCache = frozenFirst(sortedAgentIds(), agentListFrozen->value_or(std::vector<std::string>{}));
  return *agentOrderCache;
}

std::vector<const AgentSession*> NimbarModel::agentDisplayOrder() const {
  agentDisplayIds();
  std::vector<const AgentSession*> ordered;
  ordered.reserve(agentOrderCache->size());
  for (const auto& id : *agentOrderCache)
    if (auto it = agents().find(id); it != agents().end()) ordered.push_back(&it->second);
  return ordered;
}

// For the order A, B, C, asking for C gives A and B. The first row and an unlisted id both give an
// empty list.
std::vector<AgentSession> NimbarModel::agentRowsAbove(const std::string& id) {
  auto order = agentDisplaySessions();
  auto it = std::find_if(order.begin(), order.end(), [&](const AgentSession& s) { return s.id == id; });
  if (it == order.end()) return {};
  return {order.begin(), it};
}

std::optional<AgentStatus> NimbarModel::agentCompactStatusNow() const {
  std::vector<AgentStatus> statuses;
  for (const AgentSession* s : sortedAgentRecords()) statuses.push_back(s->status);
  return agentCompactStatus(statuses);
}

// None while the hooks are not installed: nothing reports on the sessions.
int NimbarModel::liveAgentCount() const {
  if (!*agentHooksInstalled) return 0;
  int count = 0;
  // The comparison adds 1 for a session that has not ended and 0 for one that has.
  for (const AgentSession* s : sortedAgentRecords()) count += s->status != AgentStatus::ended;
  return count;
}

std::optional<QColor> NimbarModel::agentAttentionColor() const {
  const auto shown = sortedAgentRecords();
  auto any = [&](auto test) { return std::any_of(shown.begin(), shown.end(), test); };
  // Waiting outranks failed: one session that needs the user decides the colour even when others
  // have failed.
  if (any([](const AgentSession* s) { return agentNeedsYou(s->status); })) return agentStatusColor(AgentStatus::waiting);
  if (any([](const AgentSession* s) { return s->status == AgentStatus::failed; })) return agentStatusColor(AgentStatus::failed);
  return std::nullopt;
}

}  // namespace nimbar
