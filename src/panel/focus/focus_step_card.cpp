/*
 * Offers ways to begin a task: its small steps, a proposed calendar slot and, after scheduling, an
 * undo. The tab adds this card while the model's help flag is set and there is a current task.
 * Choosing a step or declining the slot clears that flag through closeHelp(), while the calendar
 * buttons send commands to the model. Handlers keep copied indexes and ids instead of the task
 * reference, which need not outlive the constructor call.
 */
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"
#include "panel/focus/focus_controls.h"
#include "panel/focus/focus_metrics.h"
#include "panel/focus/focus_parts.h"
#include "panel/focus/focus_views.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbar {

namespace {

// The proposed slot's box: its texts and buttons inside a dashed outline in
// the theme's orange.
class FocusSlotBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dash pattern counts in pen widths, so at width 1 it draws 4 pixels and skips 3.
    QPen pen(nimbarColors().orange, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({4, 3});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // A stroke is centred on its path, so the half-pixel inset keeps it inside the widget: for a
    // width of 100 the path runs from 0.5 to 99.5 and the line covers 0 to 100. Without it the
    // outer half would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), nimbarFocusSlotRadius, nimbarFocusSlotRadius);
  }
};

// Clears the flag before announcing the size change, so a listener that measures the panel already
// sees help as closed.
void closeHelp(NimbarModel& model) {
  model.help = false;
  if (model.sizeChanged) model.sizeChanged();
}

}  // namespace

FocusStepCard::FocusStepCard(NimbarModel& model, const NimbarTask& task, const FocusViewLinks& links, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("nimbar-focus-step-card");
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(nimbarFocusCardPadding, nimbarFocusCardPadding, nimbarFocusCardPadding,
                            nimbarFocusCardPadding);
  stack->setSpacing(nimbarFocusCardSpacing);
  stack->addWidget(focusLabel(LQ("更小的起点", "A smaller starting point"), 11, QFont::Normal, focusGray()));
  NimbarModel* m = &model_;
  const auto steps = task.actions();
  for (size_t i = 0; i < steps.size(); ++i) {
    auto* entry = new FocusTextButton(QString::fromStdString(steps[i]), nimbarFont(12.5), model_.fg(), this);
    connect(entry, &QAbstractButton::clicked, entry, [m, i] {
      // Stores the zero-based position in the task's actions, not the text: picking the second
      // entry stores 1.
      m->step = std::int64_t(i);
      closeHelp(*m);
    });
    stack->addWidget(entry);
  }
  if (links.calendarPreview) {
    // An empty result means no slot was found and shows the message below, unlike an unset
    // calendarPreview, which shows nothing at all.
    if (auto slot = links.calendarPreview(task)) {
      addSlot(stack, task, *slot);
    } else {
      stack->addWidget(focusLabel(LQ("今天 19:00 前没有足够空档", "Not enough free time before 19:00 today"), 11,
                                  QFont::Normal, focusGray()));
    }
  }
  if (model_.scheduleEntity) {
    // Copied so that undo names the entity this card was built for, even if the model's value
    // changes or is cleared before the press.
    const std::string entity = *model_.scheduleEntity;
    auto* undo = new FocusTextButton(LQ("撤销排期", "Undo scheduling"), nimbarFont(12), model_.fg(), this);
    connect(undo, &QAbstractButton::clicked, undo, [m, entity] {
      m->send("undo-schedule", nullptr, std::nullopt, std::nullopt, std::nullopt, entity);
    });
    stack->addWidget(undo);
  }
}

void FocusStepCard::addSlot(QVBoxLayout* stack, const NimbarTask& task, const std::string& slot) {
  auto* box = new FocusSlotBox(this);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(nimbarFocusSlotPadding, nimbarFocusSlotPadding, nimbarFocusSlotPadding, nimbarFocusSlotPadding);
  auto* texts = focusColumn(2);
  texts->layout()->addWidget(focusLabel(QString::fromStdString(slot), 12, QFont::DemiBold, model_.fg()));
  texts->layout()->addWidget(focusLabel(LQ("待确认 · 确认后才创建真实日程", "Pending · a real time block is created only after you confirm"),
                                        11, QFont::Normal, focusGray()));
  row->addWidget(texts);
  row->addStretch(1);
  NimbarModel* m = &model_;
  auto* decline = new FocusTextButton(LQ("不用", "No thanks"), nimbarFont(12), model_.fg());
  // Declining only closes the card; no command is sent.
  connect(decline, &QAbstractButton::clicked, decline, [m] { closeHelp(*m); });
  row->addWidget(decline);
  const std::string id = task.id;
  row->addWidget(focusButton(model_, LQ("放进日历", "Add to calendar"), false, [m, id] {
    // Finds the task by id in the snapshot of the moment, as the tasks may have been replaced
    // since the card was built. The return stops at the first match, and a task that has gone
    // sends nothing.
    for (const auto& candidate : m->snapshot->tasks)
      if (candidate.id == id) return m->send("schedule", &candidate);
  }));
  stack->addWidget(box);
}

// Paints only the rounded background; the child widgets draw themselves on top of it.
void FocusStepCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(model_.surface());
  painter.drawRoundedRect(QRectF(rect()), nimbarFocusCardRadius, nimbarFocusCardRadius);
}

}  // namespace nimbar
