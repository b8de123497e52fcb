#include "panel/agents/agent_virtual_list.h"

#include "agents/list/agent_list_metrics.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_row.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <set>

namespace nimbar {

AgentVirtualList::AgentVirtualList(NimbarModel& model, std::shared_ptr<AgentListViewportPosition> position,
                                   QWidget* parent)
    : QScrollArea(parent), model_(model), position_(std::move(position)) {
  setObjectName("nimbar-agent-list");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  content_ = new QWidget;
  content_->setAttribute(Qt::WA_TranslucentBackground);
  setWidget(content_);
  ticker_ = new QTimer(this);
  connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    position_->offset = value;
    position_->height = viewport_;
    remount();
  });
}

void AgentVirtualList::setSessions(const std::vector<AgentSession>& sessions, double viewport) {
  sessions_ = sessions;
  viewport_ = viewport;
  setFixedHeight(qRound(viewport));
  relayout();
  if (!restored_) {
    // A rebuilt list goes back to where the last one was, once.
    restored_ = true;
    verticalScrollBar()->setValue(qRound(position_->offset));
  }
  remount();
}

void AgentVirtualList::relayout() {
  shown_ = agentDragOrdered(sessions_, drag_ ? &*drag_ : nullptr);
  heights_ = heightCache_.heights(shown_);
  layout_ = AgentListViewportLayout(shown_, heights_);
  content_->resize(std::max(1, viewport()->width()), qRound(layout_.height));
  verticalScrollBar()->setRange(0, std::max(0, qRound(layout_.height - viewport_)));
}

std::optional<int> AgentVirtualList::draggedIndex() const {
  if (!drag_) return std::nullopt;
  for (size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].id == drag_->id) return static_cast<int>(i);
  return std::nullopt;
}

void AgentVirtualList::remount() {
  const auto indices = layout_.mountedIndices(verticalScrollBar()->value(), viewport_, draggedIndex());
  std::set<std::string> keep;
  for (int i : indices) keep.insert(shown_[i].id);
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (keep.count(it->first)) {
      ++it;
      continue;
    }
    delete it->second;
    it = rows_.erase(it);
  }
  for (int i : indices) {
    const AgentSession& s = shown_[i];
    auto it = rows_.find(s.id);
    if (it != rows_.end()) {
      it->second->setSession(s);
      continue;
    }
    auto* row = new AgentRow(model_, s, content_);
    row->installEventFilter(this);
    row->show();
    rows_[s.id] = row;
  }
  mounted_ = indices;
  placeRows();
  updateTicker();
}

void AgentVirtualList::placeRows() {
  const int width = viewport()->width();
  for (int i : mounted_) {
    AgentRow* row = rows_.at(shown_[i].id);
    double top = layout_.tops[i];
    if (drag_ && drag_->id == shown_[i].id) {
      top = drag_->start + drag_->translation;
      row->raise();
    }
    row->setGeometry(0, qRound(top), width, qRound(layout_.heights[i]));
  }
}

void AgentVirtualList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  content_->resize(std::max(1, viewport()->width()), qRound(layout_.height));
  placeRows();
}

void AgentVirtualList::restyleRows() {
  for (auto& [id, row] : rows_) row->restyle();
}

std::vector<AgentRow*> AgentVirtualList::mountedRows() const {
  std::vector<AgentRow*> out;
  for (int i : mounted_) out.push_back(rows_.at(shown_[i].id));
  return out;
}

double AgentVirtualList::tickInterval() const {
  double interval = agentTimeTagFrame;
  const double top = verticalScrollBar()->value(), bottom = top + viewport_;
  for (int i : mounted_) {
    if (layout_.tops[i] + layout_.heights[i] < top || layout_.tops[i] > bottom) continue;
    interval = std::min(interval, rows_.at(shown_[i].id)->frameInterval());
  }
  return interval;
}

void AgentVirtualList::updateTicker() {
  const int ms = qRound(tickInterval() * 1000);
  if (ticker_->interval() != ms || !ticker_->isActive()) ticker_->start(ms);
}

void AgentVirtualList::tick() {
  const double time = model_.scheduler().nowMs() / 1000;
  const double top = verticalScrollBar()->value(), bottom = top + viewport_;
  const bool tagsOnly = ticker_->interval() >= qRound(agentTimeTagFrame * 1000);
  for (int i : mounted_) {
    if (layout_.tops[i] + layout_.heights[i] < top || layout_.tops[i] > bottom) continue;
    AgentRow* row = rows_.at(shown_[i].id);
    // Only rows that move repaint on the fast ticks; every 30 s all
    // visible rows refresh their time tags.
    if (tagsOnly || row->frameInterval() < agentRestFrame) row->tick(time);
  }
}

bool AgentVirtualList::eventFilter(QObject* watched, QEvent* event) {
  auto* row = qobject_cast<AgentRow*>(watched);
  if (!row) return QScrollArea::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::LeftButton) pressY_ = content_->mapFromGlobal(e->globalPosition()).y();
  } else if (event->type() == QEvent::MouseMove) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (pressY_ && (e->buttons() & Qt::LeftButton)) dragMoved(row, content_->mapFromGlobal(e->globalPosition()).y());
  } else if (event->type() == QEvent::MouseButtonRelease) {
    pressY_.reset();
    if (drag_) {
      row->setDown(false);
      dragEnded();
      return true;
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

void AgentVirtualList::dragMoved(AgentRow* row, double y) {
  const double t = y - *pressY_;
  if (!drag_) {
    if (std::abs(t) < agentDragThreshold) return;
    const std::string id = row->session().id;
    AgentListDrag drag;
    drag.id = id;
    for (const auto& s : shown_) drag.order.push_back(s.id);
    auto at = std::find(drag.order.begin(), drag.order.end(), id);
    drag.start = layout_.tops[at - drag.order.begin()];
    drag_ = drag;
    auto* shadow = new QGraphicsDropShadowEffect(row);
    shadow->setColor(QColor(0, 0, 0, 128));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    row->setGraphicsEffect(shadow);
  } else if (drag_->id != row->session().id) {
    return;
  }
  drag_->translation = t;
  agentDragReorder(*drag_, heights_);
  relayout();
  remount();
}

void AgentVirtualList::dragEnded() {
  const auto order = drag_->order;
  if (auto it = rows_.find(drag_->id); it != rows_.end()) it->second->setGraphicsEffect(nullptr);
  drag_.reset();
  model_.agentRowDragEnded = model_.scheduler().uptime();
  if (model_.agentListLinks.setAgentManualOrder) model_.agentListLinks.setAgentManualOrder(order);
  std::vector<AgentSession> reordered;
  for (const auto& id : order)
    for (const auto& s : sessions_)
      if (s.id == id) reordered.push_back(s);
  sessions_ = reordered;
  relayout();
  remount();
  emit orderChanged();
}

}  // namespace nimbar
