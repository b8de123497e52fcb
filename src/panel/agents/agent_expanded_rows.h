#pragma once

#include "agents/list/agent_list_layout.h"
#include "panel/agents/agent_mounted_rows.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace nimbar {

class NimbarModel;
class AgentRow;

// The rows that stay above a session whose conversation is open. They have
// no scroll area of their own: they live in the body's, which they scroll
// once, on first showing, to the list's last offset so the rows stay where
// they were; from then on they mount only the rows within one viewport of
// the body's visible part (no dragging).
class AgentExpandedRows : public QWidget {
  Q_OBJECT
 public:
  // `offset`: the list's last offset, which the body scrolls to on first
  // showing when `restore` is set; `viewport`: the list's last visible height.
  AgentExpandedRows(NimbarModel& model, std::vector<AgentSession> sessions, double offset, double viewport,
                    bool restore, QWidget* parent = nullptr);

  // The sessions' current records (the rows above stay the same sessions
  // while the session stays open): the mounted rows show them.
  void setSessions(std::vector<AgentSession> sessions);

  int mountedCount() const { return rows_.count(); }
  std::vector<AgentRow*> mountedRows() const { return rows_.rows(); }
  // The rows' offset within the body's visible part and its height, as last
  // measured.
  double offset() const { return offset_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QScrollArea* enclosing();
  void restoreOnce();
  void measure();
  void layOut();
  std::vector<int> visibleIndices() const;
  void remount();

  std::vector<AgentSession> sessions_;
  AgentListViewportLayout layout_;
  double initialOffset_;
  double offset_;
  double viewport_;
  bool restored_;
  QPointer<QScrollArea> enclosing_;
  AgentMountedRows rows_;
};

}  // namespace nimbar
