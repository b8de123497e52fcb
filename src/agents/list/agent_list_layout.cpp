#include "agents/list/agent_list_layout.h"

#include "agents/list/agent_list_geometry.h"
#include "agents/list/agent_list_metrics.h"

#include <algorithm>
#include <cmath>
#include <set>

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
  const double clamped = std::isnan(offset) || offset < 0 ? 0 : std::min(offset, std::max(0.0, height - viewport));
  const double lower = std::max(clamped - viewport, 0.0);
  const double upper = std::min(clamped + 2 * viewport, height);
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

std::map<std::string, double> AgentRowHeightCache::heights(const std::vector<AgentSession>& sessions) {
  std::map<std::string, Entry> fresh;
  std::map<std::string, double> result;
  for (const auto& session : sessions) {
    double h;
    if (auto it = entries.find(session.id); it != entries.end() && it->second.session == session) {
      h = it->second.height;
    } else {
      h = agentRowHeight(session);
      ++measurements;
    }
    fresh[session.id] = {session, h};
    result[session.id] = h;
  }
  entries = std::move(fresh);
  return result;
}

namespace {

double heightOf(const std::map<std::string, double>& heights, const std::string& id) {
  auto it = heights.find(id);
  return it == heights.end() ? 0 : it->second;
}

double middleAt(const std::vector<std::string>& order, size_t k, const std::map<std::string, double>& heights) {
  double top = 0;
  for (size_t i = 0; i < k; ++i) top += heightOf(heights, order[i]) + agentListRowGap;
  return top + heightOf(heights, order[k]) / 2;
}

}  // namespace

void agentDragReorder(AgentListDrag& drag, const std::map<std::string, double>& heights) {
  auto h = heights.find(drag.id);
  if (h == heights.end()) return;
  auto& order = drag.order;
  // Each swap moves the dragged row one place towards its centre; the
  // count bounds the loop even for inconsistent heights.
  for (size_t guard = 0; guard <= order.size() * order.size(); ++guard) {
    auto at = std::find(order.begin(), order.end(), drag.id);
    if (at == order.end()) return;
    const size_t i = static_cast<size_t>(at - order.begin());
    const double centre = drag.start + drag.translation + h->second * 0.5;
    if (i + 1 < order.size() && middleAt(order, i + 1, heights) < centre) std::swap(order[i], order[i + 1]);
    else if (i > 0 && centre < middleAt(order, i - 1, heights)) std::swap(order[i], order[i - 1]);
    else return;
  }
}

std::vector<AgentSession> agentDragOrdered(const std::vector<AgentSession>& sessions, const AgentListDrag* drag) {
  if (!drag) return sessions;
  std::vector<AgentSession> result;
  std::set<std::string> taken;
  for (const auto& id : drag->order)
    for (const auto& s : sessions)
      if (s.id == id && taken.insert(id).second) result.push_back(s);
  for (const auto& s : sessions)
    if (!taken.count(s.id)) result.push_back(s);
  return result;
}

}  // namespace nimbar
