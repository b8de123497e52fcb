/*
 * Keeps row widgets, mapped by session id, in step with a list of wanted indices. mount() deletes
 * the rows that left, updates or builds the others and records indices and ids as parallel
 * vectors, which place() then uses to position each row. Call place() after mount(), with a layout
 * computed from the same sessions, because tops and heights are looked up by index.
 */
#include "panel/agents/agent_mounted_rows.h"

#include "agents/list/agent_list_layout.h"
#include "panel/agents/agent_row.h"

#include <set>

namespace nimbar {

AgentMountedRows::AgentMountedRows(NimbarModel& model, QWidget* content, QObject* filter)
    : model_(model), content_(content), filter_(filter) {}

void AgentMountedRows::mount(const std::vector<AgentSession>& sessions, const std::vector<int>& indices) {
  std::set<std::string> keep;
  for (int i : indices) keep.insert(sessions[i].id);
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (keep.count(it->first)) {
      ++it;
      continue;
    }
    delete it->second;
    it = rows_.erase(it);
  }
  ids_.clear();
  for (int i : indices) {
    const AgentSession& s = sessions[i];
    ids_.push_back(s.id);
    if (auto it = rows_.find(s.id); it != rows_.end()) {
      it->second->setSession(s);
      continue;
    }
    auto* row = new AgentRow(model_, s, content_);
    if (filter_) row->installEventFilter(filter_);
    // Qt does not show a child by itself when its parent is already visible.
    row->show();
    rows_[s.id] = row;
  }
  indices_ = indices;
}

void AgentMountedRows::place(const AgentListViewportLayout& layout, int width) const {
  for (size_t k = 0; k < indices_.size(); ++k) {
    const int i = indices_[k];
    // For mounted indices {3, 4}, k = 0 takes the row of session 3 and puts it at tops[3].
    rows_.at(ids_[k])->setGeometry(0, qRound(layout.tops[i]), width, qRound(layout.heights[i]));
  }
}

AgentRow* AgentMountedRows::row(const std::string& id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : it->second;
}

std::vector<AgentRow*> AgentMountedRows::rows() const {
  std::vector<AgentRow*> out;
  for (const auto& id : ids_) out.push_back(rows_.at(id));
  return out;
}

void AgentMountedRows::restyle() const {
  for (const auto& [id, row] : rows_) row->restyle();
}

}  // namespace nimbar
