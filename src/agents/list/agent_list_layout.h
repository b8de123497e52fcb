#pragma once

#include "agents/record/agent_session.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// Half-open index range [first, end).
struct AgentIndexRange {
  int first = 0;
  int end = 0;
  bool operator==(const AgentIndexRange&) const = default;
};

// Row tops and heights of the virtualised list; every slot ends with a
// 2-point gap, so `height` includes one trailing gap.
struct AgentListViewportLayout {
  std::vector<double> tops;
  std::vector<double> heights;
  double height = 0;

  AgentListViewportLayout() = default;
  // Heights from `heights` by id, else estimated from the session.
  AgentListViewportLayout(const std::vector<AgentSession>& sessions, const std::map<std::string, double>& heights);

  int count() const { return static_cast<int>(tops.size()); }
  // Rows within one viewport above and below the visible part.
  AgentIndexRange visibleRange(double offset, double viewport) const;
  // visibleRange plus the dragged index when it lies outside it, ascending.
  std::vector<int> mountedIndices(double offset, double viewport, std::optional<int> dragged) const;
};

// Row heights by session, recomputed only for sessions whose record changed.
struct AgentRowHeightCache {
  struct Entry {
    AgentSession session;
    double height = 0;
  };
  std::map<std::string, Entry> entries;
  int measurements = 0;

  // Heights of exactly these sessions; forgets all others. A caller that
  // knows which records changed since its last call with the same records
  // names them in `changed`, and the others are not compared again.
  std::map<std::string, double> heights(const std::vector<AgentSession>& sessions,
                                        const std::set<std::string>* changed = nullptr);
};

// One row drag in progress.
struct AgentListDrag {
  std::string id;
  std::vector<std::string> order;
  double start = 0;
  double translation = 0;
};

// The sessions in drag order (those still present), then the rest.
std::vector<AgentSession> agentDragOrdered(const std::vector<AgentSession>& sessions, const AgentListDrag* drag);

}  // namespace nimbar
