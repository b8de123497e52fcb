#include "panel/agents/agent_virtual_list.h"

#include "agents/hub/agent_order.h"
#include "agents/list/agent_list_metrics.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_row.h"

#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <set>
#include <string_view>

namespace nimbar {

namespace {

// What every row's look follows besides its own record: light or dark and
// text size (the theme's colours come with each row's presentation).
std::tuple<bool, int> rowStyle(const NimbarModel& model) {
  const NimbarPreferences& pref = *model.pref;
  return {pref.light, static_cast<int>(pref.fontPt)};
}

}  // namespace

AgentVirtualList::AgentVirtualList(NimbarModel& model, std::shared_ptr<AgentListViewportPosition> position,
                                   QWidget* parent)
    : QScrollArea(parent),
      model_(model),
      position_(std::move(position)),
      content_(new QWidget),
      style_(rowStyle(model)),
      rows_(model, content_, this) {
  setObjectName("nimbar-agent-list");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  // Tab goes to the rows themselves; the unnamed list takes no focus.
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  content_->setAttribute(Qt::WA_TranslucentBackground);
  setWidget(content_);
  tagsAt_ = model_.scheduler().nowMs() / 1000;
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) { modelFieldChanged(field); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    position_->offset = value;
    position_->height = viewport_;
    if (ancestor_ && !ancestorPending_) position_->ancestorOffset = ancestor_->verticalScrollBar()->value();
    remount();
  });
}

AgentVirtualList::~AgentVirtualList() {
  if (tickWork_) tickWork_->cancel();
}

void AgentVirtualList::setSessions(std::vector<AgentSession> sessions, double maxViewport) {
  sessions_ = std::move(sessions);
  layOutSessions(maxViewport);
}

void AgentVirtualList::setSessions(const std::vector<const AgentSession*>& order, double maxViewport) {
  // Records already compared here need no second comparison by the height
  // cache, which last measured exactly the records held until now.
  std::set<std::string> changed;
  const bool sameRows = !drag_ && order.size() == sessions_.size();
  sessions_.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    if (sessions_[i] == *order[i]) continue;
    sessions_[i] = *order[i];
    changed.insert(order[i]->id);
  }
  knownChanges_ = sameRows ? std::optional(std::move(changed)) : std::nullopt;
  layOutSessions(maxViewport);
}

void AgentVirtualList::layOutSessions(double maxViewport) {
  maxViewport_ = maxViewport;
  relayout();
  restoreOnce();
  remount();
}

// A rebuilt list goes back to where the last one was, once: its own offset
// at once (its range is known), the body scroll area's once the body has
// been laid out around the new list.
void AgentVirtualList::restoreOnce() {
  if (restored_) return;
  restored_ = true;
  ancestorPending_ = position_->ancestorOffset.has_value();
  verticalScrollBar()->setValue(qRound(position_->offset));
  if (!ancestorPending_) return;
  QPointer<AgentVirtualList> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->restoreAncestor();
  });
}

void AgentVirtualList::restoreAncestor() {
  ancestorPending_ = false;
  QScrollArea* outer = ancestor();
  if (!outer || !position_->ancestorOffset) return;
  // A layout of the body still pending would clamp the offset to the old
  // range.
  if (QWidget* body = outer->widget())
    if (QLayout* layout = body->layout()) layout->activate();
  outer->verticalScrollBar()->setValue(qRound(*position_->ancestorOffset));
  position_->ancestorOffset = outer->verticalScrollBar()->value();
}

QScrollArea* AgentVirtualList::ancestor() {
  if (ancestor_) return ancestor_;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area) continue;
    ancestor_ = area;
    // Scrolling the body is remembered while this list is shown.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
      if (!ancestorPending_ && isVisible()) position_->ancestorOffset = value;
    });
    break;
  }
  return ancestor_;
}

void AgentVirtualList::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  ancestor();
  updateTicker();
}

void AgentVirtualList::relayout() {
  // Only a drag needs an order of its own; otherwise the rows are shown as
  // given, without a copy.
  if (drag_) dragShown_ = agentDragOrdered(sessions_, &*drag_);
  else dragShown_.clear();
  heights_ = heightCache_.heights(shown(), knownChanges_ ? &*knownChanges_ : nullptr);
  knownChanges_.reset();
  layout_ = AgentListViewportLayout(shown(), heights_);
  // Resizing below places the rows at once, by indices into the old layout
  // (a list grown shorter has fewer of them); every caller mounts them anew.
  mountStale_ = true;
  viewport_ = std::min(maxViewport_, layout_.height);
  setFixedHeight(qRound(viewport_));
  content_->resize(std::max(1, viewport()->width()), qRound(layout_.height));
  verticalScrollBar()->setRange(0, std::max(0, qRound(layout_.height - viewport_)));
}

std::optional<int> AgentVirtualList::draggedIndex() const {
  if (!drag_) return std::nullopt;
  for (size_t i = 0; i < shown().size(); ++i)
    if (shown()[i].id == drag_->id) return static_cast<int>(i);
  return std::nullopt;
}

void AgentVirtualList::remount() {
  rows_.mount(shown(), layout_.mountedIndices(verticalScrollBar()->value(), viewport_, draggedIndex()));
  mountStale_ = false;
  placeRows();
  updateTicker();
}

void AgentVirtualList::placeRows() {
  if (mountStale_) return;
  rows_.place(layout_, viewport()->width());
  if (!drag_) return;
  if (AgentRow* row = rows_.row(drag_->id)) {
    row->move(0, qRound(drag_->start + drag_->translation));
    row->raise();
  }
}

void AgentVirtualList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  content_->resize(std::max(1, viewport()->width()), qRound(layout_.height));
  placeRows();
}

void AgentVirtualList::restyleRows() { rows_.restyle(); }

void AgentVirtualList::modelFieldChanged(const char* field) {
  const std::string_view name(field);
  if (name == "agentStatusPalette") return restyleRows();
  if (name != "pref") return;
  auto style = rowStyle(model_);
  if (style == style_) return;
  style_ = std::move(style);
  restyleRows();
}

void AgentVirtualList::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) restyleRows();
}

std::vector<AgentRow*> AgentVirtualList::visibleRows() const {
  std::vector<AgentRow*> out;
  const double top = verticalScrollBar()->value(), bottom = top + viewport_;
  for (int i : rows_.indices())
    if (layout_.tops[i] + layout_.heights[i] > top && layout_.tops[i] < bottom) out.push_back(rows_.row(shown()[i].id));
  return out;
}

double AgentVirtualList::tickInterval() const {
  double interval = agentTimeTagFrame;
  for (AgentRow* row : visibleRows()) interval = std::min(interval, row->frameInterval());
  return interval;
}

// Re-planned only when the wanted rate changes, so that scrolling does not
// hold the ticks back.
void AgentVirtualList::updateTicker() {
  const double every = tickInterval();
  if (tickWork_ && !tickWork_->cancelled() && every == tickEvery_) return;
  tickEvery_ = every;
  planTick();
}

void AgentVirtualList::planTick() {
  if (tickWork_) tickWork_->cancel();
  const double now = model_.scheduler().nowMs() / 1000;
  const double delay = std::clamp(tagsAt_ + agentTimeTagFrame - now, 0.0, tickEvery_);
  QPointer<AgentVirtualList> self(this);
  tickWork_ = model_.scheduler().after(delay, [self] {
    if (self) self->tick();
  });
}

// Moving rows repaint at their own rate (a blinking cursor at 10 frames a
// second even while a busy row sets a 25 per second tick); every 30 s each
// visible row repaints for its time tag.
void AgentVirtualList::tick() {
  const double time = model_.scheduler().nowMs() / 1000;
  const bool tags = time - tagsAt_ >= agentTimeTagFrame - 1e-3;
  if (tags) tagsAt_ = time;
  for (AgentRow* row : visibleRows()) {
    if (tags) row->tick(time);
    else row->animate(time);
  }
  tickEvery_ = tickInterval();
  planTick();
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
    for (const auto& s : shown()) drag.order.push_back(s.id);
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
  drag_->order = agentDraggedOrder(std::move(drag_->order), heights_, agentListRowGap, drag_->id,
                                   drag_->start + drag_->translation);
  relayout();
  remount();
}

void AgentVirtualList::dragEnded() {
  const auto order = drag_->order;
  if (AgentRow* row = rows_.row(drag_->id)) row->setGraphicsEffect(nullptr);
  drag_.reset();
  model_.agentRowDragEnded = model_.scheduler().uptime();
  setAgentManualOrder(model_, order);
  std::vector<AgentSession> reordered;
  for (const auto& id : order)
    for (const auto& s : sessions_)
      if (s.id == id) reordered.push_back(s);
  sessions_ = reordered;
  relayout();
  remount();
}

}  // namespace nimbar
