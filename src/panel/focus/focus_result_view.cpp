/*
 * Builds the view shown once a round or break has ended: what it was, how long it lasted, an
 * optional link to the journal tab and the buttons for what comes next. The texts are worked out
 * once, in the constructor, from the model's snapshot, and change only when the tab builds a new
 * view. The button handlers hold the model rather than this view and read its state at the press.
 */
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"
#include "panel/focus/focus_controls.h"
#include "panel/focus/focus_parts.h"
#include "panel/focus/focus_views.h"
#include "model/tabs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

QString resultTitle(const NimbarModel& model) {
  const auto& timer = model.snapshot->timer;
  // focusState() picks this view for the phase "complete" even while a timer is present, so the
  // timer's mode is checked as well as the phase "end".
  if (*model.phase == "end" || (timer && timer->mode == "focus")) return LQ("这一轮结束了", "Round complete");
  return LQ("休息结束了", "Break is over");
}

QString resultSubject(const NimbarModel& model) {
  const auto& s = *model.snapshot;
  if (s.timer) return QString::fromStdString(s.timer->title);
  if (s.lastResult && s.lastResult->title) return QString::fromStdString(*s.lastResult->title);
  // The last record lends its title only when its id matches the result's; otherwise another
  // round's title could appear here.
  if (s.lastResult && s.lastResult->id && s.lastRecord && s.lastRecord->id == s.lastResult->id)
    return QString::fromStdString(s.lastRecord->title);
  return LQ("自由专注", "Free focus");
}

double roundLengthMs(const NimbarSnapshot& s) {
  if (s.timer) return s.timer->durationMs;
  if (s.lastResult && s.lastResult->durationMs) return *s.lastResult->durationMs;
  return 0;
}

}  // namespace

FocusResultView::FocusResultView(NimbarModel& model, QWidget* parent) : FocusStateView(model, parent) {
  const double pt = model_.pref->fontPt;
  stack_->addWidget(focusLabel(resultTitle(model_), pt + 4, QFont::DemiBold, model_.fg()));
  stack_->addWidget(focusLabel(resultSubject(model_), pt + 2, QFont::Normal, model_.fg()));
  // Whole minutes, cut off rather than rounded: 1,530,000 ms is 25.5 minutes and shows as 25. With
  // neither a timer nor a stored length it shows 0.
  const std::string minutes = std::to_string(static_cast<long long>(std::trunc(roundLengthMs(*model_.snapshot) / 60000.0)));
  stack_->addWidget(focusLabel(LQ("本轮 " + minutes + " 分钟 · 还没标记完成", minutes + " min this round · not marked done yet"),
                               pt + 0.5, QFont::Normal, focusGray()));
  NimbarModel* m = &model_;
  if (model_.tabShown(2)) {
    const QString name = LQ("记下这件事的特点、问题或想法", "Note details, problems or ideas about this task");
    const QString key = QString::fromStdString(model_.tabKey(2));
    auto* journal = new FocusTextButton(name + "  " + key, nimbarFont(12), focusGray(), this);
    journal->setAccessibleName(name);
    journal->setAccessibleDescription(key);
    connect(journal, &QAbstractButton::clicked, journal, [m] { m->switchTab(nimbarJournalTab); });
    stack_->addWidget(journal);
  }
  stack_->addWidget(nextRow());
  auto* end = new FocusTextButton(LQ("结束专注", "End focus"), nimbarFont(pt + 1.5), focusGray(), this);
  connect(end, &QAbstractButton::clicked, end, [m] {
    // Remembers which result was dismissed, or nothing when there is none. Clearing ready keeps
    // focusState() from choosing the ready card, and tick() comes last so that it runs with both
    // already set.
    m->dismissedResult = m->snapshot->lastResult ? m->snapshot->lastResult->id : std::nullopt;
    m->ready = false;
    m->tick();
  });
  stack_->addWidget(end);
}

QWidget* FocusResultView::nextRow() {
  auto* row = focusRow(6, this);
  NimbarModel* m = &model_;
  const NimbarTask* active = model_.activeTask();
  if (active && !active->done) {
    row->layout()->addWidget(focusButton(model_, LQ("完成任务", "Complete task"), true, [m] {
      // Looks the task up again at the press, since the snapshot that `active` points into may
      // have been replaced by then. With no active task left, nothing is sent.
      if (const NimbarTask* task = m->activeTask()) m->send("complete", task);
    }));
  }
  row->layout()->addWidget(focusButton(model_, LQ("再来一轮", "Another round"), false, [m] {
    m->send("start", m->activeTask(), *m->emptyText, *m->duration, std::string("focus"));
  }));
  const std::string rest = std::to_string(model_.pref->rest);
  row->layout()->addWidget(focusButton(model_, LQ("休息 " + rest + " 分钟", "Break " + rest + " min"), false,
                                       [m] { m->start(m->activeTask(), true); }));
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  return row;
}

}  // namespace nimbar
