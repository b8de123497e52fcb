/*
 * Shows the session rows above an open conversation inside a scroll area that belongs to someone
 * else. layOut() computes tops and heights and fixes the widget's height; measure() turns the
 * scroll bar's value into an offset over these rows, and remount() builds rows for the resulting
 * range. Scrolling reaches measure() through a connection made when enclosing() first finds the
 * area. While restored_ is false measure() does nothing, so the starting offset stays untouched
 * until restoreOnce() has applied it.
 */
#include "panel/agents/agent_expanded_rows.h"

#include "panel/agents/agent_row.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace nimbar {

AgentExpandedRows::AgentExpandedRows(NimbarModel& model, std::vector<AgentSession> sessions, double offset,
                                     double viewport, bool restore, QWidget* parent)
    : QWidget(parent),
      sessions_(std::move(sessions)),
      initialOffset_(offset),
      offset_(offset),
      viewport_(viewport),
      restored_(!restore),
      rows_(model, this) {
  setObjectName("nimbar-agent-rows-above");
  setAttribute(Qt::WA_TranslucentBackground);
  layOut();
  remount();
}

void AgentExpandedRows::setSessions(std::vector<AgentSession> sessions) {
  sessions_ = std::move(sessions);
  layOut();
  // Mounts directly because remount() returns early when the range is unchanged, which would leave
  // the rows showing their old records.
  rows_.mount(sessions_, visibleIndices());
  rows_.place(layout_, width());
}

void AgentExpandedRows::layOut() {
  AgentRowHeightCache cache;
  layout_ = AgentListViewportLayout(sessions_, cache.heights(sessions_));
  // The trailing gap goes: the open session's row follows 2 points below.
  setFixedHeight(std::max(0, qRound(layout_.height - 2)));
}

QScrollArea* AgentExpandedRows::enclosing() {
  // The QPointer clears itself if the area is destroyed, and the search and connection then happen
  // again.
  if (enclosing_) return enclosing_;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area) continue;
    enclosing_ = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measure(); });
    break;
  }
  return enclosing_;
}

void AgentExpandedRows::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Restored on a later turn, once the body has been laid out around us.
  QPointer<AgentExpandedRows> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->restoreOnce();
    self->measure();
  });
}

void AgentExpandedRows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rows_.place(layout_, width());
}

void AgentExpandedRows::restoreOnce() {
  QScrollArea* area = enclosing();
  if (restored_ || !area || !area->widget()) return;
  // Set before the bar moves: setValue() can emit valueChanged, which runs measure(), and that
  // returns while the flag is false.
  restored_ = true;
  // A layout of the body still pending would clamp the offset to the old range.
  if (QLayout* layout = area->widget()->layout()) layout->activate();
  QScrollBar* bar = area->verticalScrollBar();
  bar->setValue(std::clamp(qRound(initialOffset_), bar->minimum(), bar->maximum()));
}

// Where the body's visible part lies over the rows.
void AgentExpandedRows::measure() {
  QScrollArea* area = enclosing();
  if (!area || !area->widget() || !restored_) return;
  const double top = mapTo(area->widget(), QPoint(0, 0)).y();
  // With the bar at 300 and the rows starting at 120 in the body the offset is 180; at 50 it is
  // -70, the rows starting below the visible top.
  offset_ = area->verticalScrollBar()->value() - top;
  viewport_ = area->viewport()->height();
  remount();
}

std::vector<int> AgentExpandedRows::visibleIndices() const {
  const AgentIndexRange range = layout_.visibleRange(offset_, viewport_);
  std::vector<int> indices;
  for (int i = range.first; i < range.end; ++i) indices.push_back(i);
  return indices;
}

void AgentExpandedRows::remount() {
  const std::vector<int> indices = visibleIndices();
  if (indices == rows_.indices() && rows_.count() == static_cast<int>(indices.size())) return;
  rows_.mount(sessions_, indices);
  rows_.place(layout_, width());
}

}  // namespace nimbar
