/*
 * Shows a focus round or break in progress and keeps it current. The constructor lays out the
 * clock row, progress segments and controls from its own copy of the timer, then calls
 * refreshTick() to fill in what moves. Later ticks reach refreshTick() through the tab, which
 * takes the clock text, remaining time and progress from the model. A change of status or mode
 * needs a new view, because the copy and the chosen buttons stay fixed.
 */
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/clock.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/tip_window.h"
#include "panel/focus/duration_chips.h"
#include "panel/focus/focus_controls.h"
#include "panel/focus/focus_metrics.h"
#include "panel/focus/focus_parts.h"
#include "panel/focus/focus_views.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// Cuts off the unfinished minute, so 119,999 ms counts as 1 and the second minute appears only at
// 120,000.
std::int64_t wholeMinutes(double ms) { return std::int64_t(std::trunc(ms / 60000.0)); }

}  // namespace

// Gives the derived views an empty column without margins, which their constructors fill from top
// to bottom through stack_.
FocusStateView::FocusStateView(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(nimbarFocusSpacing);
}

FocusRoundView::FocusRoundView(NimbarModel& model, const NimbarTimer& timer, const FocusViewLinks& links,
                               QWidget* parent)
    : FocusStateView(model, parent), timer_(timer) {
  stack_->addWidget(clockRow());
  segments_ = new FocusSegments(this);
  stack_->addWidget(segments_);
  stack_->addWidget(controlRow());
  if (timer_.mode == "focus" && links.taskFinder) {
    if (QWidget* finder = links.taskFinder(model_, this)) stack_->addWidget(finder);
  }
  // Must come after the rows are built: refreshTick() uses clock_ and segments_ without a null
  // check.
  refreshTick();
}

// Time spent is the length minus what remains: 1,500,000 ms with 1,380,000 left gives 120,000, or
// 2 minutes. The remaining time is read live while the length comes from the copied timer, so the
// floor of 0 covers a remainder larger than that length.
double FocusRoundView::elapsedMs() const { return std::max(timer_.durationMs - *model_.remainingMs, 0.0); }

QWidget* FocusRoundView::clockRow() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(nimbarFocusClockRowSpacing);
  layout->setAlignment(Qt::AlignTop);

  auto* clockColumn = focusColumn(4);
  const bool paused = timer_.status == "paused";
  // Starts without text or colours; the constructor's closing refreshTick() sets both.
  clock_ = new NimbarClock(QString(), QColor(), QColor());
  clockColumn->layout()->addWidget(clock_);
  clockColumn->layout()->addWidget(
      focusLabel(paused ? LQ("已暂停", "Paused") : LQ("剩余", "Remaining"), 11, QFont::Normal, focusGray()));
  layout->addWidget(clockColumn, 0, Qt::AlignTop);

  const bool focus = timer_.mode == "focus";
  const double pt = model_.pref->fontPt;
  auto* texts = focusColumn(5);
  texts->layout()->setContentsMargins(0, 4, 0, 0);
  QString title = focus ? QString::fromStdString(timer_.title) : LQ("休息一下", "Take a break");
  if (focus && timer_.title.empty()) title = LQ("自由专注", "Free focus");
  texts->layout()->addWidget(focusLabel(title, pt + 4, QFont::DemiBold, model_.fg()));
  texts->layout()->addWidget(focusLabel(focus ? "→ " + focusRoundStep(model_) : LQ("回来后再决定下一件", "Decide what's next when you're back"),
                                        pt + 2, QFont::Normal, model_.fg()));
  // Only a focus round creates focused_ and chips_. In a break both stay null, which is why
  // refreshTick() tests them before use.
  if (focus) {
    auto* line = focusRow(6);
    focused_ = focusLabel(QString(), pt + 0.5, QFont::Normal, focusGray());
    line->layout()->addWidget(focused_);
    NimbarModel* m = &model_;
    chips_ = new DurationChips(model_, wholeMinutes(timer_.durationMs), elapsedMs(),
                               [m](std::int64_t minutes) { m->setRoundMinutes(minutes); });
    nimbarTip(chips_, LQ("改这一轮的时长", "Change this round's length"));
    line->layout()->addWidget(chips_);
    texts->layout()->addWidget(line);
  } else {
    // A break shows its full length, which no tick alters, so the label is not kept for
    // refreshing.
    const QString minutes = QString::number(wholeMinutes(timer_.durationMs));
    texts->layout()->addWidget(focusLabel(LQ("本轮 " + minutes.toStdString() + " 分钟", minutes.toStdString() + " min this round"),
                                          pt + 0.5, QFont::Normal, focusGray()));
  }
  layout->addWidget(texts, 0, Qt::AlignTop);
  layout->addStretch(1);
  return row;
}

QWidget* FocusRoundView::controlRow() {
  auto* row = focusRow(nimbarFocusControlSpacing);
  row->layout()->setContentsMargins(0, 2, 0, 0);
  NimbarModel* m = &model_;
  // Captures `row` by reference, which is fine only because `add` is called within this method.
  // The actions passed to it outlive the method, so they capture the model pointer by value.
  auto add = [&](const QString& text, bool primary, std::function<void()> act) {
    row->layout()->addWidget(focusButton(model_, text, primary, std::move(act)));
  };
  if (timer_.mode != "focus") {
    add(LQ("结束休息", "End break"), false, [m] { m->send("finish"); });
  } else if (timer_.status == "running") {
    add(LQ("暂停", "Pause"), true, [m] { m->send("pause"); });
    // Sends the same command as the button before it. Once the snapshot reports the timer as no
    // longer running, the rebuilt row offers resuming, five minutes or another task.
    add(LQ("做不下去", "I'm stuck"), false, [m] { m->send("pause"); });
  } else {
    add(LQ("继续这件事", "Resume this task"), true, [m] { m->send("resume"); });
    add(LQ("先做 5 分钟", "Just 5 minutes"), false, [m] { m->send("short", m->activeTask()); });
    add(LQ("换一件", "Switch task"), false, [m] {
      // focusState() tests swap before anything else, so the swap panel takes over from a round
      // that still has its timer. The sizeChanged callback may be unset and is checked before the
      // call.
      m->swap = true;
      if (m->sizeChanged) m->sizeChanged();
    });
  }
  // The stretch sits between the buttons, pushing the last one to the right edge.
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  add(LQ("提前结束", "End early"), false, [m] { m->send("finish"); });
  return row;
}

void FocusRoundView::refreshTick() {
  const bool paused = timer_.status == "paused";
  const QColor lead = paused ? focusGray() : model_.fg();
  // Paused wins over mode: grey first, then orange for a focus round, and the model's state colour
  // for a break.
  const QColor accent = paused ? focusGray() : timer_.mode == "focus" ? nimbarColors().orange : model_.stateColor();
  clock_->setClock(QString::fromStdString(*model_.clock));
  clock_->setColors(lead, accent);
  const double elapsed = elapsedMs();
  if (focused_) {
    const std::string minutes = std::to_string(wholeMinutes(elapsed));
    focused_->setText(LQ("已专注 " + minutes + " 分钟 · 本轮", "Focused " + minutes + " min · round"));
  }
  if (chips_) chips_->refresh(wholeMinutes(timer_.durationMs), elapsed);
  // Rounds to the nearest segment: with 20 segments, a progress of 0.26 gives 5.2 and lights 5.
  // The clamp keeps the count within the bar when progress falls outside 0 to 1.
  const int lit = int(std::clamp<long>(std::lround(*model_.progress * nimbarFocusSegments), 0, nimbarFocusSegments));
  segments_->set(lit, model_.stateColor(), model_.pref->light);
}

}  // namespace nimbar
