#pragma once

#include "agents/list/agent_list_layout.h"
#include "panel/agents/agent_mounted_rows.h"
#include "model/scheduler.h"

#include <QPointer>
#include <QScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace nimbar {

class NimbarModel;
class AgentRow;

// The list's remembered scroll place (its own offset and the enclosing body
// scroll area's); survives a rebuilt list.
struct AgentListViewportPosition {
  double offset = 0;
  double height = 512;
  std::optional<double> ancestorOffset;
};

// The scrollable session list: row widgets exist only for the mounted
// indices (one viewport above and below the visible part), placed
// absolutely; rows are dragged to reorder (6-point threshold). A new list
// goes back once to the remembered offsets. One shared ticker, on the
// model's scheduler, repaints the visible rows that move, each at its own
// rate, and every visible row when the time tags are due.
class AgentVirtualList : public QScrollArea {
  Q_OBJECT
 public:
  AgentVirtualList(NimbarModel& model, std::shared_ptr<AgentListViewportPosition> position, QWidget* parent = nullptr);
  ~AgentVirtualList() override;

  // New sessions in display order and the most the viewport may take (it
  // is never taller than the rows); rows whose session and presentation
  // are unchanged are kept and not repainted.
  void setSessions(std::vector<AgentSession> sessions, double maxViewport);
  // The same from the model's records: only the records that changed are
  // copied.
  void setSessions(const std::vector<const AgentSession*>& order, double maxViewport);
  // Repaints every mounted row; runs on a tone, light, text size, language
  // or status-colour change.
  void restyleRows();

  int mountedCount() const { return rows_.count(); }
  std::vector<AgentRow*> mountedRows() const { return rows_.rows(); }
  bool dragging() const { return drag_.has_value(); }
  // Seconds between the ticker's wakes for the rows visible now: the
  // fastest visible row's rate, else the time tags' 30 s.
  double tickInterval() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The sessions in the order shown: the drag's order while one lasts.
  const std::vector<AgentSession>& shown() const { return drag_ ? dragShown_ : sessions_; }
  void layOutSessions(double maxViewport);
  void relayout();
  void remount();
  void placeRows();
  void tick();
  void updateTicker();
  void planTick();
  std::vector<AgentRow*> visibleRows() const;
  void modelFieldChanged(const char* field);
  void restoreOnce();
  void restoreAncestor();
  QScrollArea* ancestor();
  std::optional<int> draggedIndex() const;
  void dragMoved(AgentRow* row, double y);
  void dragEnded();

  NimbarModel& model_;
  std::shared_ptr<AgentListViewportPosition> position_;
  QWidget* content_;
  NimbarWork tickWork_;
  double tickEvery_ = 0;
  double tagsAt_ = 0;
  std::tuple<bool, int> style_;
  std::vector<AgentSession> sessions_;
  std::vector<AgentSession> dragShown_;
  AgentRowHeightCache heightCache_;
  // Ids whose records changed since the last layout, when known.
  std::optional<std::set<std::string>> knownChanges_;
  std::map<std::string, double> heights_;
  AgentListViewportLayout layout_;
  double maxViewport_ = 0;
  double viewport_ = 0;
  AgentMountedRows rows_;
  std::optional<AgentListDrag> drag_;
  std::optional<double> pressY_;
  bool restored_ = false;
  // The mounted rows were chosen by indices of a layout since replaced:
  // nothing places them until they are mounted again.
  bool mountStale_ = false;
  bool ancestorPending_ = false;
  QPointer<QScrollArea> ancestor_;
};

}  // namespace nimbar
