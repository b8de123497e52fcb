/*
 * Builds the two views from which a focus round is started: one for choosing what to focus on, and
 * a card for a task that is ready. Both lay out their content once, in the constructor, from the
 * model's snapshot, task and duration, so other values need a new view; only the clock is
 * refreshed in place. Their buttons send a start message through sendStart, with a task or with
 * null for free focus, and the duration row beside them sets the length that message carries.
 */
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/clock.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/focus/duration_chips.h"
#include "panel/focus/focus_controls.h"
#include "panel/focus/focus_metrics.h"
#include "panel/focus/focus_parts.h"
#include "panel/focus/focus_views.h"
#include "model/tabs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

QString todayText(const NimbarSnapshot& s) {
  // Written as a negated test so that zero, negative and NaN values all count as no focus yet.
  if (!(s.focusMs > 0)) return LQ("今天还没开始专注", "No focus yet today");
  // Whole minutes, cut and not rounded: 119000 ms shows 1, and 30000 ms shows 0.
  const std::string minutes = std::to_string(static_cast<long long>(std::trunc(s.focusMs / 60000.0)));
  const std::string rounds = std::to_string(s.rounds);
  return LQ("今天已专注 " + minutes + " 分钟 · " + rounds + " 轮",
            "Focused " + minutes + " min today · " + rounds + (s.rounds == 1 ? " round" : " rounds"));
}

// Reads the duration and the typed text when it is called, so a click sends the values of that
// moment. A null task means a round without one.
void sendStart(NimbarModel& model, const NimbarTask* task) {
  model.send("start", task, *model.emptyText, *model.duration, std::string("focus"));
}

}  // namespace

FocusPickView::FocusPickView(NimbarModel& model, QWidget* parent) : FocusStateView(model, parent) {
  // With no tasks the writing field takes the place of the clock row, so clock_ is set only in the
  // other case.
  if (model_.snapshot->tasks.empty()) {
    addFirstTaskField();
  } else {
    stack_->addWidget(todayRow());
  }
  auto* free = focusRow(6, this);
  const std::string minutes = std::to_string(*model_.duration);
  NimbarModel* m = &model_;
  free->layout()->addWidget(focusButton(model_, LQ("自由专注 " + minutes + " 分钟", "Free focus " + minutes + " min"), true,
                                        [m] { sendStart(*m, nullptr); }));
  free->layout()->addWidget(nimbarDurations(model_));
  static_cast<QHBoxLayout*>(free->layout())->addStretch(1);
  stack_->addWidget(free);
  // The row appears only when the model has a current task.
  if (const NimbarTask* task = model_.current()) stack_->addWidget(selectedRow(*task));
}

QWidget* FocusPickView::todayRow() {
  auto* row = focusRow(nimbarFocusClockRowSpacing, this);
  static_cast<QHBoxLayout*>(row->layout())->setAlignment(Qt::AlignBottom);
  clock_ = new NimbarClock(QString::fromStdString(*model_.clock), model_.fg(), nimbarColors().orange);
  row->layout()->addWidget(clock_);
  auto* numbers = focusColumn(8);
  // The bottom margin lifts the text and marks a little above the row's lower edge, to which the
  // layout aligns them.
  numbers->layout()->setContentsMargins(0, 0, 0, 6);
  numbers->layout()->addWidget(focusLabel(todayText(*model_.snapshot), 11.5, QFont::Normal, focusGray()));
  // Limited while still 64 bits wide, so the narrowing to int can't overflow: 3 rounds give 3
  // marks, 20 give 12.
  const int marks = int(std::min<std::int64_t>(model_.snapshot->rounds, nimbarFocusMaxMarks));
  auto* squares = new FocusSquares(marks, nimbarFocusMarkSize, nimbarFocusMarkGap, model_.stateColor());
  squares->setObjectName("nimbar-focus-marks");
  numbers->layout()->addWidget(squares);
  static_cast<QHBoxLayout*>(row->layout())->addWidget(numbers, 0, Qt::AlignBottom);
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  return row;
}

void FocusPickView::addFirstTaskField() {
  NimbarModel* m = &model_;
  auto* field = new FocusBoundField(model_, model_.emptyText, "emptyText",
                                    LQ("写下你想做的一件事", "Write down one thing you want to do"), [m] {
                                      // Return on an empty field starts free focus; otherwise the
                                      // text is sent as a new task, with "start" as the last
                                      // argument.
                                      if (m->emptyText->empty()) {
                                        sendStart(*m, nullptr);
                                      } else {
                                        m->send("new-task", nullptr, *m->emptyText, *m->duration, std::string("start"));
                                      }
                                    });
  field->setObjectName("nimbar-first-task");
  field->setFrame(false);
  field->setFont(nimbarFont(15, QFont::DemiBold));
  // The style sheet sets the text colour as well as the background, so the colour is fixed when
  // the field is built.
  field->setStyleSheet("background: transparent; color: " + model_.fg().name() + ";");
  stack_->addWidget(field);
  stack_->addWidget(focusLabel(LQ("不写也可以，直接开始自由专注", "Or skip it and start a free focus session"), 11.5,
                               QFont::Normal, focusGray()));
}

// The whole row is one button: the widgets laid out in it pass their clicks through, and the title
// serves as its accessible name.
QWidget* FocusPickView::selectedRow(const NimbarTask& task) {
  auto* row = new FocusRowButton(QString::fromStdString(task.title), this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new FocusSquares(1, nimbarFocusSwatchSize, 0, nimbarTaskColor(task)));
  auto* texts = focusColumn(2);
  texts->layout()->addWidget(focusLabel(QString::fromStdString(task.title), 12.5, QFont::DemiBold, model_.fg()));
  texts->layout()->addWidget(focusLabel("→ " + focusStepText(task, 0), 11, QFont::Normal, focusGray()));
  layout->addWidget(texts);
  layout->addStretch(1);
  layout->addWidget(focusLabel(LQ("带着它专注", "Focus on it"), 11, QFont::Normal, focusGray()));
  row->setAccessibleDescription(LQ("带着它专注", "Focus on it"));
  NimbarModel* m = &model_;
  // The task is looked up at the click and the reference given to this method is not kept, so the
  // handler does not depend on that object staying alive.
  connect(row, &QAbstractButton::clicked, row, [m] { sendStart(*m, m->current()); });
  return row;
}

void FocusPickView::refreshTick() {
  // There is no clock while the first-task field is shown, so a tick then does nothing.
  if (clock_) clock_->setClock(QString::fromStdString(*model_.clock));
}

FocusReadyCard::FocusReadyCard(NimbarModel& model, const NimbarTask& task, QWidget* parent)
    : FocusStateView(model, parent) {
  const double pt = model_.pref->fontPt;
  stack_->addWidget(focusLabel(QString::fromStdString(task.title), pt + 4, QFont::DemiBold, model_.fg()));
  stack_->addWidget(stepRow(task));
  // A task without a project is shown as coming from the general task list.
  const std::string project = task.project.empty() ? L("任务", "Tasks") : task.project;
  const std::string estimate = std::to_string(task.estimate);
  stack_->addWidget(focusLabel(LQ("来自" + project + " · 预计 " + estimate + " 分钟", "From " + project + " · est. " + estimate + " min"),
                               pt + 0.5, QFont::Normal, focusGray()));
  stack_->addWidget(startRow());
}

QWidget* FocusReadyCard::stepRow(const NimbarTask& task) {
  auto* row = focusRow(6, this);
  // The model's step index may lie outside this task's list; focusStepText limits it to the first
  // or last entry.
  row->layout()->addWidget(focusLabel("→ " + focusStepText(task, *model_.step), model_.pref->fontPt + 2, QFont::Normal, model_.fg()));
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  auto* help = new FocusTextButton(LQ("帮我选一步", "Help me pick a step"), nimbarFont(11.5), focusGray());
  NimbarModel* m = &model_;
  connect(help, &QAbstractButton::clicked, help, [m] {
    m->help = !*m->help;
    // Called after the toggle so that the listener measures the new state, and only if a listener
    // is set.
    if (m->sizeChanged) m->sizeChanged();
  });
  row->layout()->addWidget(help);
  return row;
}

QWidget* FocusReadyCard::startRow() {
  auto* row = focusRow(6, this);
  NimbarModel* m = &model_;
  const std::string minutes = std::to_string(*model_.duration);
  // The button's text has the minutes of construction time, while the click sends the model's
  // current duration and current task.
  row->layout()->addWidget(focusButton(model_, LQ("开始 " + minutes + " 分钟", "Start " + minutes + " min"), true,
                                       [m] { sendStart(*m, m->current()); }));
  row->layout()->addWidget(nimbarDurations(model_));
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  auto* noTask = new FocusTextButton(LQ("不选任务", "No task"), nimbarFont(12), focusGray());
  nimbarTip(noTask, LQ("不绑定任务，只专注 " + minutes + " 分钟", "Focus for " + minutes + " min without a task"));
  connect(noTask, &QAbstractButton::clicked, noTask, [m] {
    // The ready state is left before the round starts, since this start drops the task the card
    // was showing.
    m->ready = false;
    sendStart(*m, nullptr);
  });
  row->layout()->addWidget(noTask);
  // The switch link is offered only while tab 0 is shown, and it leads to nimbarMapTab.
  if (model_.tabShown(0)) {
    auto* other = new FocusTextButton(LQ("换一件", "Switch task"), nimbarFont(12), focusGray());
    connect(other, &QAbstractButton::clicked, other, [m] { m->switchTab(nimbarMapTab); });
    row->layout()->addWidget(other);
  }
  return row;
}

}  // namespace nimbar
