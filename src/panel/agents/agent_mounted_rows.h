#pragma once

#include "agents/record/agent_session.h"

#include <map>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace nimbar {

class NimbarModel;
class AgentRow;
struct AgentListViewportLayout;

// The row widgets of a lazily mounted list: one per mounted index, children
// of `content`, kept across remounts while their session stays mounted (a
// kept row takes the new record and repaints only when it shows something
// new) and deleted once it leaves the mount window.
class AgentMountedRows {
 public:
  // `filter`, when given, watches every row built (the list's drag).
  AgentMountedRows(NimbarModel& model, QWidget* content, QObject* filter = nullptr);

  // Mounts exactly `indices` of `sessions`.
  void mount(const std::vector<AgentSession>& sessions, const std::vector<int>& indices);
  // Places each mounted row at its layout top, full `width`, its layout height.
  void place(const AgentListViewportLayout& layout, int width) const;

  AgentRow* row(const std::string& id) const;
  const std::vector<int>& indices() const { return indices_; }
  // The mounted rows in list order.
  std::vector<AgentRow*> rows() const;
  int count() const { return static_cast<int>(rows_.size()); }
  void restyle() const;

 private:
  NimbarModel& model_;
  QWidget* content_;
  QObject* filter_;
  std::vector<int> indices_;
  std::vector<std::string> ids_;  // of the mounted indices, in order
  std::map<std::string, AgentRow*> rows_;
};

}  // namespace nimbar
