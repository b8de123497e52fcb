#include "panel/agents/agent_card_column.h"

#include <QEvent>

#include <algorithm>

namespace nimbar {

namespace {

bool shown(const QWidget* widget) { return widget && !widget->isHidden(); }

// The height a child asks for at `width`, within its own bounds.
int childHeight(const QWidget* child, int width) {
  const int wanted = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
  return std::clamp(wanted, child->minimumHeight(), std::max(child->minimumHeight(), child->maximumHeight()));
}

}  // namespace

AgentCardColumn::AgentCardColumn(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void AgentCardColumn::setWidgets(const std::vector<QWidget*>& widgets) {
  widgets_.assign(widgets.begin(), widgets.end());
  for (QWidget* child : widgets) {
    if (child->parentWidget() != this) child->setParent(this);
    if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
  }
  place(true);
}

std::vector<QWidget*> AgentCardColumn::widgets() const {
  std::vector<QWidget*> out;
  for (const auto& child : widgets_)
    if (child) out.push_back(child);
  return out;
}

int AgentCardColumn::heightForWidth(int width) const {
  int height = 0;
  bool first = true;
  for (const auto& child : widgets_) {
    if (!shown(child)) continue;
    height += childHeight(child, width) + (first ? 0 : spacing_);
    first = false;
  }
  return std::max(height, minimumHeight());
}

// The width it has once placed, so that a parent's layout that measures at
// its hint's width asks the cards at the width they are laid out at (a card
// keeps the layout of one width: measured at two, it would be laid out anew
// at each pass); before that, the widest child's.
QSize AgentCardColumn::sizeHint() const {
  int width = this->width();
  if (width <= 0)
    for (const auto& child : widgets_)
      if (shown(child)) width = std::max(width, child->sizeHint().width());
  return QSize(width, heightForWidth(width));
}

QSize AgentCardColumn::minimumSizeHint() const { return QSize(0, 0); }

bool AgentCardColumn::event(QEvent* event) {
  // A child shown, hidden or asking for another size posts this (once a
  // turn, however many did).
  if (event->type() == QEvent::LayoutRequest) place(true);
  return QWidget::event(event);
}

void AgentCardColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place(false);
}

// A child shown, hidden or grown while the column was hidden posted it
// nothing (a widget without a layout hears of its children only while it
// is visible).
void AgentCardColumn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  place(true);
}

void AgentCardColumn::place(bool childrenChanged) {
  const int width = this->width();
  int y = 0;
  bool first = true;
  for (const auto& child : widgets_) {
    if (!shown(child)) continue;
    if (!first) y += spacing_;
    first = false;
    const int height = childHeight(child, width);
    const QRect at(0, y, width, height);
    if (child->geometry() != at) child->setGeometry(at);
    y += height;
  }
  // The parent's layout asks again when a child may want another height (at
  // any width), not when it only gave the column a new size of the same.
  if (childrenChanged || y != placedHeight_) {
    placedHeight_ = y;
    updateGeometry();
  }
}

}  // namespace nimbar
