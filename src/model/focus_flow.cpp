/*
 * Carries a focus round from picking a task to the host's answer. Tasks are looked up in the
 * current snapshot, ranked and selected here, and actions such as starting a round or adding a
 * task go out through send(). Changes that depend on the host wait for focusActionAcknowledged(),
 * which compares the submitted values with the current fields before clearing them. `selected`,
 * `rejected` and `dismissedResult` link the steps: they hold the chosen task, those passed over
 * and the result already dealt with.
 */
#include "model/focus_flow.h"

#include "core/language.h"
#include "model/nimbar_model.h"

#include <QString>

#include <algorithm>
#include <charconv>

namespace nimbar {

namespace {

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

std::optional<std::string> resultId(const NimbarSnapshot& snapshot) {
  return snapshot.lastResult ? snapshot.lastResult->id : std::nullopt;
}

// The result points into the snapshot's own task list and must not be kept beyond the life of that
// list.
const NimbarTask* taskById(const NimbarSnapshot& snapshot, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& task : snapshot.tasks)
    if (task.id == *id) return &task;
  return nullptr;
}

}  // namespace

std::int64_t nimbarCustomMinutes(const std::string& text, std::int64_t selected) {
  std::int64_t value = selected;
  size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const bool wellFormed = text.size() > digits && std::all_of(text.begin() + std::ptrdiff_t(digits), text.end(),
                                                               [](char c) { return c >= '0' && c <= '9'; });
  if (wellFormed) {
    std::int64_t parsed = 0;
    // std::from_chars accepts a minus sign but no plus, so a plus is stepped over. "+30" gives 30,
    // "-5" gives -5 and is then raised to 1, and a number too large for the type leaves `selected`
    // in place.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(first, text.data() + text.size(), parsed);
    if (error == std::errc() && end == text.data() + text.size()) value = parsed;
  }
  return std::clamp<std::int64_t>(value, 1, 120);
}

const NimbarTask* NimbarModel::current() const { return taskById(*snapshot, *selected); }

const NimbarTask* NimbarModel::activeTask() const {
  const auto& s = *snapshot;
  // While a timer exists it alone decides: a break or a round without a task gives null and does
  // not fall back to the last result.
  if (s.timer) {
    if (s.timer->mode != "focus" || !s.timer->target) return nullptr;
    return taskById(s, s.timer->target->taskId);
  }
  if (!s.lastResult || s.lastResult->mode != "focus") return nullptr;
  std::optional<std::string> id = s.lastResult->target ? s.lastResult->target->taskId : std::nullopt;
  // The result may lack its task; the last record can supply it, but only when its id shows that
  // it belongs to the same round.
  if (!id && s.lastResult->id && s.lastRecord && s.lastRecord->id == s.lastResult->id && s.lastRecord->target)
    id = s.lastRecord->target->taskId;
  return taskById(s, id);
}

// Gives at most five open tasks in snapshot order, without the active one; a blank query matches
// nothing, not everything.
std::vector<NimbarTask> NimbarModel::taskMatches() const {
  const QString query = trimmed(*taskQuery);
  std::vector<NimbarTask> out;
  if (query.isEmpty()) return out;
  const NimbarTask* active = activeTask();
  for (const auto& task : snapshot->tasks) {
    if (task.done || (active && task.id == active->id)) continue;
    if (!QString::fromStdString(task.title).contains(query, Qt::CaseInsensitive)) continue;
    out.push_back(task);
    if (out.size() == 5) break;
  }
  return out;
}

// Each priority step is worth 10, a due date 12, and every 15 minutes of estimate cost 1. Priority
// 2 with a due date and 30 minutes gives 20 + 12 - 2 = 30.
double NimbarModel::score(const NimbarTask& task) const {
  const double whole = double(10 * task.priority + (task.due.empty() ? 0 : 12));
  return whole - double(task.estimate) / 15.0;
}

void NimbarModel::recommend() {
  std::vector<const NimbarTask*> candidates;
  for (const auto& task : snapshot->tasks)
    if (!task.done && !rejected.count(task.id)) candidates.push_back(&task);
  // Tasks marked for today push out the rest. Rejected ones are already gone, so once all of
  // today's are rejected the other tasks get their turn.
  if (std::any_of(candidates.begin(), candidates.end(), [](const NimbarTask* t) { return t->today; }))
    std::erase_if(candidates, [](const NimbarTask* t) { return !t->today; });
  // Equal scores keep snapshot order, so the same data gives the same recommendation.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [this](const NimbarTask* a, const NimbarTask* b) { return score(*a) > score(*b); });
  selected = candidates.empty() ? std::nullopt : std::optional<std::string>(candidates.front()->id);
  step = 0;
}

void NimbarModel::reject() {
  // Must come before recommend(), which would otherwise pick the same task again.
  if (selected->has_value()) rejected.insert(**selected);
  recommend();
}

void NimbarModel::select(const std::string& taskId, bool detail) {
  // Set first, because current() finds the task through `selected`.
  selected = taskId;
  std::int64_t index = 0;
  if (const NimbarTask* task = current(); task && task->stepIds) {
    // A remembered step that is no longer in the list falls back to the first one.
    const std::string remembered = task->rememberedStep.value_or("");
    auto found = std::find(task->stepIds->begin(), task->stepIds->end(), remembered);
    if (found != task->stepIds->end()) index = found - task->stepIds->begin();
  }
  step = index;
  entry = detail;
  // An explicit choice cancels an earlier rejection, so recommend() may offer the task again.
  rejected.erase(taskId);
  pan = QSizeF(0, 0);
  if (detail) zoom = 2.8;
  newQuote();
  callSizeChanged();
}

// With the focus tab shown this only prepares the round and sends nothing; otherwise there is no
// place to start it from, so it starts at once.
void NimbarModel::confirm() {
  if (tabShown(nimbarFocusTab)) {
    dismissedResult = resultId(*snapshot);
    ready = true;
    entry = false;
    tab = nimbarFocusTab;
    tick();
    callSizeChanged();
    return;
  }
  send("start", current(), *emptyText, *duration, std::string("focus"));
}

// A break ignores `task` and takes its length from the preferences.
void NimbarModel::start(const NimbarTask* task, bool rest) {
  if (rest) {
    send("start", nullptr, *emptyText, pref->rest, std::string("short-break"));
  } else {
    send("start", task, *emptyText, *duration, std::string("focus"));
  }
}

void NimbarModel::startFree() {
  ready = false;
  send("start", nullptr, *emptyText, *duration, std::string("focus"));
}

void NimbarModel::addTask() {
  const QString text = trimmed(*taskQuery);
  if (text.isEmpty()) return;
  send("new-task", nullptr, text.toStdString(), *duration, std::string("add"));
}

void NimbarModel::setRoundMinutes(std::int64_t minutes) {
  if (!snapshot->timer) return;
  // A 25-minute round with 15 minutes left has used 10, so 10 is refused and 11 is accepted.
  const double elapsed = snapshot->timer->durationMs - *remainingMs;
  if (double(minutes) * 60000.0 > elapsed) {
    send("duration", nullptr, std::nullopt, minutes);
  } else {
    message = L("新时长要比这一轮已专注的时间长", "The new duration must be longer than the time already focused this round.");
  }
}

void NimbarModel::focusMapTask() {
  const bool undismissed = snapshot->lastResult && snapshot->lastResult->id != dismissedResult;
  if (snapshot->timer || undismissed) {
    // The id is copied because select() reads its argument again after assigning several fields,
    // and should not depend on the task object by then.
    if (const NimbarTask* task = activeTask()) select(std::string(task->id), false);
  }
  pan = QSizeF(0, 0);
  zoom = 1.0;
}

void NimbarModel::chooseDuration(std::int64_t minutes) {
  duration = minutes;
  tick();
}

void NimbarModel::focusActionAcknowledged(const std::string& action) {
  // Taken before the branches assign fields, so it tells whether the acknowledged request carried
  // a task.
  const bool withTask = submittedTask.has_value();
  auto readyFor = [this](const std::optional<std::string>& task) {
    selected = task;
    ready = true;
    swap = false;
    dismissedResult = resultId(*snapshot);
  };
  if (action == "start" || action == "short") {
    tab = nimbarFocusTab;
    help = false;
    swap = false;
  } else if (action == "duration") {
    if (submittedMinutes) {
      duration = *submittedMinutes;
      const std::string minutes = std::to_string(*submittedMinutes);
      message = L("本轮改成 " + minutes + " 分钟", "This round is now " + minutes + " min");
    }
  } else if (action == "new-task" && pendingMode == "add") {
    // Clears the field only if it still holds the submitted text, so words typed while waiting
    // survive. Compared trimmed, as addTask() sends it trimmed.
    if (submittedText && trimmed(*taskQuery).toStdString() == *submittedText) taskQuery = "";
    message = L("已加到任务列表", "Added to your task list");
  } else if (action == "new-task") {
    // A task created outside the add mode becomes the selection for the next round.
    readyFor(lastEntity);
    if (submittedText == *emptyText) emptyText = "";
    tick();
  } else if (action == "swap" && !withTask) {
    ready = false;
    swap = false;
    tab = nimbarFocusTab;
    message = L("已保存上一轮，开始自由专注", "Last round saved. Free focus started.");
  } else if (action == "swap") {
    readyFor(submittedTask);
    taskQuery = "";
    tick();
    message = L("已保存上一轮，准备下一件", "Last round saved. Ready for the next task.");
  } else if (action == "capture") {
    if (submittedText == *capture) capture = "";
    message = *captureTask && activeTask() ? L("已记到这件事", "Added to this task") : L("已存到 Idea", "Saved to Ideas");
  } else if (action == "complete") {
    dismissedResult = resultId(*snapshot);
    // Kept until "undo-complete" is acknowledged.
    completedTask = submittedTask;
    ready = false;
    tab = nimbarMapTab;
    recommend();
    message = L("任务已完成", "Task completed");
  } else if (action == "undo-complete") {
    completedTask = std::nullopt;
  } else if (action == "schedule") {
    scheduleEntity = lastEntity;
    message = L("已放进日历", "Added to calendar");
  } else if (action == "undo-schedule") {
    scheduleEntity = std::nullopt;
  }
}

void installFocusFlow(NimbarModel& model) {
  model.reschedule();
  model.tick();
}

}  // namespace nimbar
