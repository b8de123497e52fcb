/*
 * Puts agent sessions in list order and works out where rows sit while one is dragged. The sorting
 * rules are templates, so one body serves both lists of records and lists of pointers, and the
 * public overloads only hand their list over. Rows under drag are handled as ids with a map of
 * heights, apart from the sessions themselves. Each function takes its input by value or const
 * reference and returns a result, with no state kept between calls.
 */
#include "agents/hub/agent_order.h"

#include "agents/sources/session_text.h"
#include "agents/sources/text_units.h"
#include "core/text.h"

#include <algorithm>

namespace nimbar {

namespace {

// Rank in the standard order, lower first. The check for needing the user comes before the check
// for ended.
int group(const AgentSession& s) {
  if (agentNeedsYou(s.status)) return 0;
  return s.status == AgentStatus::ended ? 2 : 1;
}

// The rules below order records or references to them alike: a list of
// thousands of sessions is ordered without copying a record.
const AgentSession& record(const AgentSession& s) { return s; }
const AgentSession& record(const AgentSession* s) { return *s; }

template <typename Item>
std::vector<Item> sortedBy(std::vector<Item> sessions) {
  // Sessions equal in group, start and id keep their given order, because the sort is stable.
  std::stable_sort(sessions.begin(), sessions.end(), [](const Item& x, const Item& y) {
    const AgentSession& a = record(x);
    const AgentSession& b = record(y);
    if (group(a) != group(b)) return group(a) < group(b);
    if (a.started != b.started) return a.started > b.started;
    return a.id < b.id;
  });
  return sessions;
}

// Example: sessions a, b, c, d with manual order d, b become a, c, d, b. Ids in `manual` that
// match no session have no effect.
template <typename Item>
std::vector<Item> manualOrder(std::vector<Item> sessions, const std::vector<std::string>& manual) {
  if (manual.empty()) return sessions;
  std::map<std::string, size_t> position;
  // emplace keeps the first position when an id is listed twice.
  for (size_t i = 0; i < manual.size(); ++i) position.emplace(manual[i], i);
  std::stable_partition(sessions.begin(), sessions.end(), [&](const Item& s) { return !position.count(record(s).id); });
  const auto arranged =
      std::find_if(sessions.begin(), sessions.end(), [&](const Item& s) { return position.count(record(s).id) > 0; });
  // Every session from `arranged` on has an entry in `position`, so operator[] only looks up here
  // and never inserts a zero.
  std::stable_sort(arranged, sessions.end(),
                   [&](const Item& a, const Item& b) { return position[record(a).id] < position[record(b).id]; });
  return sessions;
}

}  // namespace

std::vector<AgentSession> sortedAgentSessions(std::vector<AgentSession> sessions) {
  return sortedBy(std::move(sessions));
}

std::vector<const AgentSession*> sortedAgentSessions(std::vector<const AgentSession*> sessions) {
  return sortedBy(std::move(sessions));
}

std::vector<AgentSession> agentManualOrder(std::vector<AgentSession> sessions, const std::vector<std::string>& manual) {
  return manualOrder(std::move(sessions), manual);
}

std::vector<const AgentSession*> agentManualOrder(std::vector<const AgentSession*> sessions,
                                                  const std::vector<std::string>& manual) {
  return manualOrder(std::move(sessions), manual);
}

std::vector<AgentSession> agentDisplayOrder(std::vector<AgentSession> sessions,
                                            const std::optional<std::vector<std::string>>& frozen) {
  if (!frozen) return sessions;
  std::vector<AgentSession> out;
  // Marks sessions already placed, so an id repeated in `frozen` can't put the same session out
  // twice; ids without a session are skipped.
  std::vector<bool> taken(sessions.size(), false);
  for (const auto& id : *frozen) {
    for (size_t i = 0; i < sessions.size(); ++i) {
      if (taken[i] || sessions[i].id != id) continue;
      taken[i] = true;
      out.push_back(sessions[i]);
      break;
    }
  }
  for (size_t i = 0; i < sessions.size(); ++i)
    if (!taken[i]) out.push_back(std::move(sessions[i]));
  return out;
}

double agentRowTop(const std::vector<std::string>& order, const std::map<std::string, double>& heights, double spacing,
                   const std::string& id) {
  double top = 0;
  for (const auto& row : order) {
    if (row == id) break;
    const auto h = heights.find(row);
    // A row without a known height counts as 0 high but still adds its spacing. With heights 20
    // and 30 and spacing 4, the third row's top is 24 + 34 = 58.
    top += spacing + (h == heights.end() ? 0 : h->second);
  }
  return top;
}

std::vector<std::string> agentDraggedOrder(std::vector<std::string> order, const std::map<std::string, double>& heights,
                                           double spacing, const std::string& id, double top) {
  // Without a height the dragged row has no middle to compare, so the order stays as it was.
  const auto own = heights.find(id);
  if (own == heights.end()) return order;
  const double middle = top + own->second / 2;
  // Computed from the current `order`, since each swap shifts the neighbours' tops.
  const auto middleOf = [&](size_t j) {
    const auto h = heights.find(order[j]);
    return agentRowTop(order, heights, spacing, order[j]) + (h == heights.end() ? 0 : h->second) / 2;
  };
  // Each swap moves the row one place towards `middle`; the number of
  // places bounds the loop.
  for (size_t guard = 0; guard <= order.size() * order.size(); ++guard) {
    const auto at = std::find(order.begin(), order.end(), id);
    if (at == order.end()) return order;
    const size_t k = static_cast<size_t>(at - order.begin());
    // Example: rows a, b, c, each 20 high with spacing 4, have middles 10, 34 and 58. Dragging a
    // to top 30 puts its middle at 40, past b but not c, which gives b, a, c. Equal middles don't
    // swap.
    if (k + 1 < order.size() && middleOf(k + 1) < middle) {
      std::swap(order[k], order[k + 1]);
    } else if (k > 0 && middle < middleOf(k - 1)) {
      std::swap(order[k], order[k - 1]);
    } else {
      break;
    }
  }
  return order;
}

std::string agentFirstSentence(const std::string& text) {
  std::string s = agentOneLine(agentPlainText(text), 400);
  size_t cut = s.size();
  // The ASCII marks need a following space, so "Fix v1.2 now. Then test" gives "Fix v1.2 now". A
  // mark that isn't found yields npos, which min ignores.
  for (const char* separator : {"。", "！", "？", ". ", "! ", "? "}) cut = std::min(cut, s.find(separator));
  s = trimmedText(s.substr(0, cut), spacesAndTabs);
  return cutToCharacters(s, 90);
}

}  // namespace nimbar
