/*
 * Builds the bare containers and buttons the focus views share and picks the step text they show.
 * The containers come with their layout already set, so callers add children through layout().
 */
#include "panel/focus/focus_parts.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbar {

QWidget* focusColumn(int spacing, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return column;
}

QWidget* focusRow(int spacing, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return row;
}

NimbarButton* focusButton(NimbarModel& model, const QString& text, bool primary, std::function<void()> act) {
  // Created without a parent, so the caller must put it in a layout. The look is read from the
  // model once and does not follow later changes.
  auto* button = new NimbarButton(text, primary);
  button->setAccessibleName(text);
  button->setLight(model.pref->light);
  button->setFontPt(model.pref->fontPt);
  button->setReduceMotion(model.rm());
  QObject::connect(button, &QAbstractButton::clicked, button, [act = std::move(act)] { act(); });
  return button;
}

QString focusRoundStep(const NimbarModel& model) {
  const NimbarTask* task = model.activeTask();
  if (!task) return LQ("不设任务，专心做手上的事", "No task. Just focus on what's in front of you");
  // Needs at least one entry in the task's actions.
  return QString::fromStdString(task->actions().front());
}

QString focusStepText(const NimbarTask& task, long long step) {
  const auto steps = task.actions();
  const long long last = static_cast<long long>(steps.size()) - 1;
  // With three steps, step 5 gives the last (index 2) and -1 the first; the list must not be
  // empty.
  return QString::fromStdString(steps[size_t(std::clamp(step, 0LL, last))]);
}

}  // namespace nimbar
