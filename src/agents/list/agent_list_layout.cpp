/*
 * Works out where the rows of the agents list sit, which of them have to be mounted for a scroll
 * position, and in what order they show during a drag. Heights given by id, or estimated from the
 * session, are summed into ascending tops once, in the constructor, and the range queries search
 * those tops. A layout is therefore a snapshot: when a height or the order changes, a new one has
 * to be built.
 */
#include "agents/list/agent_list_layout.h"

#include "agents/list/agent_list_geometry.h"
#include "agents/list/agent_list_metrics.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace nimbar {

AgentListViewportLayout::AgentListViewportLayout(const std::vector<AgentSession>& sessions,
                                                 const std::map<std::string, double>& known) {
  double sum = 0;
  for (const auto& session : sessions) {
    auto it = known.find(session.id);
    const double h = it != known.end() ? it->second : agentRowHeight(session);
    tops.push_back(sum);
    heights.push_back(h);
    sum += h + agentListRowGap;
  }
  height = sum;
}

AgentIndexRange AgentListViewportLayout::visibleRange(double offset, double viewport) const {
  const int n = count();
  if (n == 0 || !(viewport > 0)) return {};
  // A NaN or negative offset counts as 0, and one past the end is pulled back to the last full
  // viewport, so overscrolling still mounts rows.
  const double clamped = std::isnan(offset) || offset < 0 ? 0 : std::min(offset, std::max(0.0, height - viewport));
  const double lower = std::max(clamped - viewport, 0.0);
  const double upper = std::min(clamped + 2 * viewport, height);
  // Two binary searches over the tops. With ten rows of 50 (52 with the gap), a viewport of 100
  // and offset 0, the span is 0 to 200: row 3 starts at 156 and is in, row 4 starts at 208 and is
  // out, giving [0, 4).
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (tops[mid] + heights[mid] < lower) lo = mid + 1;
    else hi = mid;
  }
  const int first = lo;
  if (first == n) return {first, first};
  hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (tops[mid] > upper) hi = mid;
    else lo = mid + 1;
  }
  return {first, lo};
}

std::vector<int> AgentListViewportLayout::mountedIndices(double offset, double viewport,
                                                         std::optional<int> dragged) const {
  const AgentIndexRange range = visibleRange(offset, viewport);
  std::vector<int> indices;
  for (int i = range.first; i < range.end; ++i) indices.push_back(i);
  if (dragged && *dragged >= 0 && *dragged < count() && (*dragged < range.first || *dragged >= range.end)) {
    indices.push_back(*dragged);
    std::sort(indices.begin(), indices.end());
  }
  return indices;
}

std::map<std::string, double> AgentRowHeightCache::heights(const std::vector<AgentSession>& sessions,
                                                          const std::set<std::string>* changed) {
  std::map<std::string, Entry> fresh;
  std::map<std::string, double> result;
  for (const auto& session : sessions) {
    // An unchanged entry moves over as it is; a new or changed one is measured.
    auto node = entries.extract(session.id);
    const bool known = changed && !changed->count(session.id);
    // A repeated id finds its entry already extracted, so it is measured again and replaces the
    // first.
    if (node.empty() || (!known && !(node.mapped().session == session))) {
      const Entry entry{session, agentRowHeight(session)};
      ++measurements;
      fresh.insert_or_assign(session.id, entry);
      result[session.id] = entry.height;
      continue;
    }
    // Read the height before the node is moved into the new map.
    result[session.id] = node.mapped().height;
    fresh.insert(std::move(node));
  }
  entries = std::move(fresh);
  return result;
}

std::vector<AgentSession> agentDragOrdered(const std::vector<AgentSession>& sessions, const AgentListDrag* drag) {
  if (!drag) return sessions;
  // The keys are views into the ids of `sessions`, which outlive both containers.
  std::unordered_map<std::string_view, const AgentSession*> byId;
  for (const auto& s : sessions) byId.emplace(s.id, &s);
  std::vector<AgentSession> result;
  result.reserve(sessions.size());
  std::unordered_set<std::string_view> taken;
  for (const auto& id : drag->order)
    if (auto it = byId.find(id); it != byId.end() && taken.insert(it->first).second) result.push_back(*it->second);
  for (const auto& s : sessions)
    if (!taken.count(s.id)) result.push_back(s);
  return result;
}

}  // namespace nimbar
