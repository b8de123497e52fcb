#pragma once

#include "agents/list/agent_list_layout.h"

#include <QScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace nimbar {

class NimbarModel;
class AgentRow;

// The list's remembered scroll place; survives a rebuilt list.
struct AgentListViewportPosition {
  double offset = 0;
  double height = 512;
  std::optional<double> ancestorOffset;
};

// The scrollable session list: row widgets exist only for the mounted
// indices (one viewport above and below the visible part), placed
// absolutely; rows are dragged to reorder (6-point threshold). One shared
// ticker repaints the visible rows that move.
class AgentVirtualList : public QScrollArea {
  Q_OBJECT
 public:
  AgentVirtualList(NimbarModel& model, std::shared_ptr<AgentListViewportPosition> position, QWidget* parent = nullptr);

  // New sessions in display order and the viewport height; rows whose
  // session and presentation are unchanged are kept and not repainted.
  void setSessions(const std::vector<AgentSession>& sessions, double viewport);
  // Repaints every mounted row (tone, language, status colours).
  void restyleRows();

  int mountedCount() const { return static_cast<int>(rows_.size()); }
  std::vector<AgentRow*> mountedRows() const;
  const AgentListViewportLayout& layoutForTest() const { return layout_; }
  bool dragging() const { return drag_.has_value(); }
  double tickInterval() const;

 signals:
  void orderChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  void remount();
  void placeRows();
  void tick();
  void updateTicker();
  std::optional<int> draggedIndex() const;
  void dragMoved(AgentRow* row, double y);
  void dragEnded();

  NimbarModel& model_;
  std::shared_ptr<AgentListViewportPosition> position_;
  QWidget* content_;
  QTimer* ticker_;
  std::vector<AgentSession> sessions_;
  std::vector<AgentSession> shown_;
  AgentRowHeightCache heightCache_;
  std::map<std::string, double> heights_;
  AgentListViewportLayout layout_;
  double viewport_ = 0;
  std::vector<int> mounted_;
  std::map<std::string, AgentRow*> rows_;
  std::optional<AgentListDrag> drag_;
  std::optional<double> pressY_;
  bool restored_ = false;
};

}  // namespace nimbar
