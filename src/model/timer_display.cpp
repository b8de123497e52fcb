// The focus timer's display (projected by the core component), the end of
// round announcement and the companion line.
#include "core/corecall/core_call.h"
#include "core/language.h"
#include "core/text_count.h"
#include "model/focus_flow.h"
#include "model/nimbar_model.h"
#include "model/sentence_banks.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace nimbar {

namespace {

constexpr double kRunningTick = 0.5;
constexpr double kMeetingTick = 30.0;
constexpr double kTypingStep = 0.04;

// A double as a 64-bit integer (truncated), none when it is not finite or
// out of range.
std::optional<std::int64_t> whole(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double truncated = std::trunc(value);
  // The upper bound is exclusive because 2^63 exists as a double but not as a 64-bit integer,
  // while -2^63 fits both. Casting a value outside this range would be undefined behaviour. For
  // example, 1500.9 gives 1500 and 1e19 gives none.
  if (truncated < -9.223372036854775808e18 || truncated >= 9.223372036854775808e18) return std::nullopt;
  return static_cast<std::int64_t>(truncated);
}

// `text` as a JSON string; none when it is not UTF-8. Printable ASCII
// without quotes or backslashes (every status the companion sends) is
// written as it is, which is what the JSON writer would write.
std::optional<std::string> jsonString(const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (plain) return '"' + text + '"';
  try {
    return nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// The projection request of one timer; none when a value cannot be sent.
// Written by hand: it runs twice a second, and only the status is text.
std::optional<std::string> projectionRequest(const NimbarTimer& timer, double nowMs) {
  auto now = whole(nowMs);
  auto remaining = whole(timer.remainingMs);
  auto duration = whole(timer.durationMs);
  std::optional<std::int64_t> deadline;
  if (timer.deadline) deadline = whole(*timer.deadline);
  // A deadline that is set but cannot be converted fails the whole request. Sent as null, it would
  // read as a timer without a deadline.
  if (!now || !remaining || !duration || (timer.deadline && !deadline)) return std::nullopt;
  auto status = jsonString(timer.status);
  if (!status) return std::nullopt;
  return "{\"nowMs\":" + std::to_string(*now) + ",\"deadline\":" + (deadline ? std::to_string(*deadline) : "null") +
         ",\"remainingMs\":" + std::to_string(*remaining) + ",\"durationMs\":" + std::to_string(*duration) +
         ",\"status\":" + *status + ",\"breakMode\":" + (timer.mode != "focus" ? "true" : "false") + "}";
}

// An exception from the core call or from decoding its answer ends here as none. tick() then
// returns early and leaves the shown clock, progress and phase as they were.
std::optional<NimbarProjection> project(const NimbarTimer& timer, double nowMs) {
  auto request = projectionRequest(timer, nowMs);
  if (!request) return std::nullopt;
  try {
    return decodeNimbarProjection(projectNimbarJson(*request));
  } catch (...) {
    return std::nullopt;
  }
}

// Writes the field only when the value differs, so a tick that projects the same clock text or
// progress assigns nothing.
template <class T>
void assignIfChanged(Field<T>& field, const T& value) {
  if (*field != value) field = value;
}

// Maps a display phase to a key of the sentence bank. Several phases share one key, and a phase
// not listed here gets the "ready" sentences.
std::string phaseKey(const std::string& phase) {
  if (phase == "focus") return "focus";
  if (phase == "interrupted") return "pause";
  if (phase == "rest" || phase == "breakEnd") return "break";
  if (phase == "end" || phase == "complete") return "end";
  if (phase == "pick") return "pick";
  return "ready";
}

// The minute of the local day (the process's time zone), whole minutes.
double localMinutes(double nowMs) {
  // floor keeps the second already begun: 90500 ms is second 90. A local time of 14:35 gives 14 *
  // 60 + 35 = 875, and a failed conversion gives 0, the same as midnight.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(nowMs / 1000.0));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return 0;
  return local.tm_hour * 60 + local.tm_min;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not expanded again. `from` must not be empty, or the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

void NimbarModel::reschedule() {
  // The old timer goes first, so each early return below leaves the model without a tick. A
  // running timer takes the short interval even when meetings are watched too. A timer with any
  // other status falls through to the meeting test.
  tickTimer.reset();
  if (!pref->enabled) return;
  double interval = 0;
  if (snapshot->timer && snapshot->timer->status == "running") {
    interval = kRunningTick;
  } else if (pref->nMeet && !snapshot->events.empty()) {
    interval = kMeetingTick;
  } else {
    return;
  }
  // QPointer turns null when the model is destroyed, so a late callback does nothing.
  QPointer<NimbarModel> weak(this);
  tickTimer = std::make_unique<NimbarRepeatingTimer>(scheduler(), interval, [weak] {
    if (weak) weak->tick();
  });
}

void NimbarModel::tick() {
  if (!pref->enabled) return;
  auto* controller = nimbarControllerOf(this);
  if (!(controller && controller->obscured()) && deferredCompletion) {
    // The slot is emptied before the call because notifyCompletion() may fill it again. Clearing
    // it afterwards would lose that completion.
    const NimbarTimer timer = *std::exchange(deferredCompletion, std::nullopt);
    notifyCompletion(timer);
  }

  const double nowMs = scheduler().nowMs();
  bool soon = false;
  if (pref->nMeet && !snapshot->events.empty()) {
    const double nowMinutes = localMinutes(nowMs);
    // An event counts while it is still ahead and at most `lead` minutes away. With a lead of 10
    // at minute 875, one starting at 885 counts, while one starting at 875 has begun and does not.
    for (const auto& event : snapshot->events)
      if (event.startMin > nowMinutes && event.startMin - nowMinutes <= pref->lead) {
        soon = true;
        break;
      }
  }
  if (soon != *meetingSoon) {
    meetingSoon = soon;
    callSizeChanged();
  }
  if (!eventPeekWork) scheduleEventPeek(nowMs);

  if (snapshot->timer) {
    // Copied, so notifyCompletion() below receives the very timer that was projected, whatever the
    // field assignments in between set off.
    const NimbarTimer timer = *snapshot->timer;
    auto projection = project(timer, nowMs);
    if (!projection) return;
    assignIfChanged(clock, projection->clock);
    assignIfChanged(remainingMs, projection->remainingMs);
    assignIfChanged(progress, projection->progress);
    if (*phase != projection->phase) {
      // The phase is stored before newQuote(), which reads it to choose the sentences.
      phase = projection->phase;
      newQuote();
      callSizeChanged();
    }
    // Reached on each tick while the phase stays complete; the id kept in notifiedTimer limits
    // this to one announcement per timer.
    if (projection->phase == "complete") notifyCompletion(timer);
    return;
  }

  // Without a timer the display rests on "ready" or "pick", but a last result not yet dismissed
  // takes precedence and shows the end of its round or break.
  std::string next = ready ? "ready" : "pick";
  const auto& result = snapshot->lastResult;
  if (result && result->id != dismissedResult) next = result->mode == "focus" ? "end" : "breakEnd";
  if (*phase != next) {
    phase = next;
    newQuote();
  }
  char text[32];
  // The width is a minimum: 5 gives "05:00", 25 gives "25:00" and 120 gives "120:00". Even the
  // longest 64-bit number fits the buffer.
  std::snprintf(text, sizeof text, "%02lld:00", static_cast<long long>(*duration));
  assignIfChanged(clock, std::string(text));
  assignIfChanged(progress, 0.0);
}

void NimbarModel::notifyCompletion(const NimbarTimer& timer) {
  if (!pref->enabled) return;
  if (notifiedTimer == timer.id) return;
  auto* controller = nimbarControllerOf(this);
  if (controller && controller->obscured()) {
    // Held back without recording the id in notifiedTimer. Were it recorded first, the retry from
    // tick() would be turned away as already announced. A later completion replaces one still
    // waiting here.
    deferredCompletion = timer;
    return;
  }
  notifiedTimer = timer.id;
  const bool focus = timer.mode == "focus";
  // The preferences and the pop-up pause decide only about the reveal; the tone below plays either
  // way.
  if ((focus ? pref->nRound : pref->nBreak) && !popUpsPaused()) reveal(false);
  if (controller) controller->playTone(focus ? 880 : 660, false);
}

void NimbarModel::newQuote() {
  const auto& bank = nimbarEnglish() ? sentenceBankEn() : sentenceBank();
  std::vector<std::string> lines;
  if (auto persona = bank.find(pref->persona); persona != bank.end()) {
    if (auto found = persona->second.find(phaseKey(*phase)); found != persona->second.end()) lines = found->second;
  }
  // Covers a persona missing from the bank, a phase without an entry and an empty list, so the
  // code below has at least one line to pick from.
  if (lines.empty()) lines = {L("慢慢来，我陪着你。", "Take your time. I'm here with you.")};

  std::vector<std::string> fresh;
  // Leaves out the previous line so that it does not come twice in a row. With lines A and B and A
  // shown last, only B remains. If nothing remains, the first line is repeated.
  for (const auto& line : lines)
    if (line != lastQuote) fresh.push_back(line);
  const std::string picked = fresh.empty() ? lines.front() : fresh[quoteRandom.bounded(quint32(fresh.size()))];
  // Kept with its placeholders unfilled, since the comparison above is made against raw bank
  // lines.
  lastQuote = picked;

  std::string text = picked;
  const NimbarTask* task = current();
  replaceAll(text, "{t}", task ? task->title : L("手上的事", "the task at hand"));
  std::string stepText = L("挑一件", "pick one");
  if (task && task->steps.empty()) {
    stepText = L("先花两分钟开个头", "Spend two minutes getting started");
  } else if (task) {
    const auto last = std::int64_t(task->steps.size()) - 1;
    // The step index may lie outside the task's list: with 3 steps, 5 becomes index 2 and -1
    // becomes 0. The empty list was handled above, so the upper bound is at least 0.
    stepText = task->steps[size_t(std::clamp<std::int64_t>(*step, 0, last))];
  }
  replaceAll(text, "{s}", stepText);
  showQuote(text);
}

void NimbarModel::showQuote(const std::string& text) {
  quote = text;
  // A timer left from the previous sentence would go on counting into the new one.
  typingTimer.reset();
  const bool reduced = rm();
  // With reduced motion the sentence is complete at once. Otherwise the count starts at 0, and it
  // stays there with no timer when `open` is false or another tab is selected.
  quoteCount = reduced ? std::int64_t(graphemeCount(text)) : 0;
  if (!*open || *tab != nimbarCatTab || reduced) return;
  QPointer<NimbarModel> weak(this);
  typingTimer = std::make_unique<NimbarRepeatingTimer>(scheduler(), kTypingStep, [weak] {
    if (!weak) return;
    NimbarModel& m = *weak;
    // Counts graphemes, not bytes, so a Chinese character of three UTF-8 bytes takes one step. A
    // sentence of 20 graphemes is complete after about 0.8 seconds, and the following step stops
    // the timer.
    if (!*m.open || *m.tab != nimbarCatTab || *m.quoteCount >= graphemeCount(*m.quote)) {
      // Stopped rather than reset, because a reset would destroy the timer from inside its own
      // callback.
      m.typingTimer->stop();
      return;
    }
    m.quoteCount = *m.quoteCount + 1;
  });
}

}  // namespace nimbar
