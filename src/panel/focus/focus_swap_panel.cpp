/*
 * Lets the user leave the current round for another open task, for free focus or for a task typed
 * in on the spot. The choices send "swap", or "new-task" with "swap" as its last argument, while
 * going back only clears the swap flag so that focusState() returns to the state underneath. The
 * list is a picture of the snapshot at construction, but each handler reads the model again when
 * used.
 */
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/focus/focus_controls.h"
#include "panel/focus/focus_metrics.h"
#include "panel/focus/focus_parts.h"
#include "panel/focus/focus_views.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace nimbar {

FocusSwapPanel::FocusSwapPanel(NimbarModel& model, QWidget* parent) : FocusStateView(model, parent) {
  // Replaces the spacing the base constructor has just set.
  stack_->setSpacing(nimbarFocusSwapSpacing);
  NimbarModel* m = &model_;
  auto* header = focusRow(6, this);
  header->layout()->addWidget(focusLabel(LQ("换一件", "Switch task"), 15, QFont::DemiBold, model_.fg()));
  static_cast<QHBoxLayout*>(header->layout())->addStretch(1);
  auto* back = new FocusTextButton(LQ("返回", "Back"), nimbarFont(12.5), model_.fg());
  connect(back, &QAbstractButton::clicked, back, [m] {
    m->swap = false;
    if (m->sizeChanged) m->sizeChanged();
  });
  header->layout()->addWidget(back);
  stack_->addWidget(header);
  stack_->addWidget(focusLabel(LQ("选择后保存这一轮的专注时长，再准备下一件", "Choosing saves this round's focus time, then readies the next task"),
                               11.5, QFont::Normal, focusGray()));

  const NimbarTask* active = model_.activeTask();
  int shown = 0;
  for (const auto& task : model_.snapshot->tasks) {
    if (task.done || (active && task.id == active->id)) continue;
    // Counts only tasks that passed the filter above, so done tasks and the active one take no
    // place in the list. With a limit of 3, the fourth eligible task ends the loop before its row
    // is made.
    if (shown++ == nimbarFocusSwapRows) break;
    auto* row = new FocusTextButton(QString::fromStdString(task.title), nimbarFont(12.5), model_.fg(), this);
    // The handler outlives this loop and perhaps the snapshot, so it keeps the id and searches the
    // current tasks; if the task is gone, the press does nothing.
    const std::string id = task.id;
    connect(row, &QAbstractButton::clicked, row, [m, id] {
      for (const auto& candidate : m->snapshot->tasks)
        if (candidate.id == id) return m->send("swap", &candidate);
    });
    stack_->addWidget(row);
  }
  const std::string minutes = std::to_string(*model_.duration);
  auto* free = new FocusTextButton(LQ("不选任务，自由专注 " + minutes + " 分钟", "No task, free focus " + minutes + " min"),
                                   nimbarFont(12.5), model_.fg(), this);
  // A null task stands for free focus. The duration is read at the press, whereas the label holds
  // the value from when the panel was built.
  connect(free, &QAbstractButton::clicked, free, [m] { m->send("swap", nullptr, std::nullopt, *m->duration); });
  stack_->addWidget(free);

  auto* field = new FocusBoundField(model_, model_.emptyText, "emptyText",
                                    LQ("或者写下现在想做的一件事", "Or write down what you want to do now"), [m] {
                                      m->send("new-task", nullptr, *m->emptyText, *m->duration, std::string("swap"));
                                    });
  field->setObjectName("nimbar-swap-field");
  field->setFrame(false);
  field->setTextMargins(nimbarFocusFieldPadding, nimbarFocusFieldPadding, nimbarFocusFieldPadding, nimbarFocusFieldPadding);
  // The colours are written into the style sheet as names, so they stay as they were at
  // construction until the panel is rebuilt.
  field->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border-radius: %3px; }")
                           .arg(model_.surface().name(), model_.fg().name())
                           .arg(nimbarFocusFieldRadius));
  stack_->addWidget(field);
}

}  // namespace nimbar
