/*
 * Turns the keep-awake state into two answers for the interface: whether a badge shows, and a
 * title with a detail line in the chosen language. Both start from keepAwakeServices, which may
 * return null, and read the decision kept there without changing it. coffeeStatus tries its cases
 * in order of priority and returns at the first that fits, while the helpers above it only build
 * the detail text.
 */
#include "model/model_keepawake.h"
#include "agents/usage/usage_texts.h"

#include "core/language.h"
#include "model/clock_text.h"
#include "model/nimbar_model.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nimbar {

namespace {

using Kind = NimbarAwakeDecision::Reason::Kind;

// Both parts can apply at once, the lid first. With neither the text is empty, so callers append
// it unconditionally.
std::string extras(const KeepAwakeServices& s) {
  std::string out;
  if (s.keepingLid) out += L("，合盖也不睡", ", lid can close");
  if (s.keepingDisplay()) out += L("，屏幕也亮着", ", display on");
  return out;
}

// Only the Time kind reaches the code below the switch, so timeMs is read for no other kind.
std::string manualDetail(const NimbarModel& model, const NimbarCoffeeSession& c) {
  switch (c.until.kind) {
    case NimbarCoffeeUntil::Kind::Forever: return L("一直保持，直到你停下", "Until you stop it");
    case NimbarCoffeeUntil::Kind::FocusEnd: return L("直到这一轮专注结束", "Until this focus round ends");
    case NimbarCoffeeUntil::Kind::AgentsDone: return L("直到 AI 会话都跑完", "Until the AI sessions finish");
    case NimbarCoffeeUntil::Kind::Time: break;
  }
  const std::string clock = nimbarClockText(NimbarMoment{c.until.timeMs});
  // Milliseconds become seconds and a moment already past counts as 0: 90,000 ms ahead gives 90,
  // while 5,000 ms behind gives 0 instead of a negative duration.
  const std::string left = agentDurationText(std::max(0.0, (c.until.timeMs - model.scheduler().nowMs()) / 1000));
  if (c.event)
    return L("直到「" + *c.event + "」结束（" + clock + "），还剩 " + left,
             "Until \u201c" + *c.event + "\u201d ends at " + clock + ", " + left + " left");
  return L("到 " + clock + "，还剩 " + left, "Until " + clock + ", " + left + " left");
}

}  // namespace

// An AI session keeps the computer awake without a badge, though coffeeStatus still reports it.
bool coffeeBadge(const NimbarModel& model) {
  const auto* s = keepAwakeServices(model);
  if (!s || !s->keepingAwake) return false;
  const auto k = s->awakeReason.kind;
  return k == Kind::Manual || k == Kind::Focus || k == Kind::App;
}

NimbarCoffeeStatus coffeeStatus(const NimbarModel& model) {
  const auto* s = keepAwakeServices(model);
  const NimbarCoffeeStatus idle{L("没有保持唤醒", "Not keeping awake"),
                                L("电脑会按系统设置正常睡眠", "The computer sleeps as usual"), false};
  if (!s) return idle;
  // Something wants the computer awake but the power manager holds nothing.
  if (model.keepAwake->wantsAwake && s->refused && !s->keepingAwake)
    return {L("没能保持唤醒", "Couldn't keep awake"),
            L("系统的电源管理没有接受请求", "The system's power manager did not accept the request"), false, true};
  // A coffee session is reported before the automatic reasons are looked at, whatever awakeReason
  // holds.
  if (s->coffee)
    return {L("保持唤醒中", "Keeping awake"), manualDetail(model, *s->coffee) + extras(*s), true};
  const std::string automatic = L("自动保持唤醒", "Kept awake automatically");
  switch (s->awakeReason.kind) {
    case Kind::LowBattery: {
      const auto p = std::to_string(s->awakeReason.percent);
      return {L("没有保持唤醒", "Not keeping awake"),
              L("电量只剩 " + p + "%，低于设定值", "Battery at " + p + "%, below your limit"), false};
    }
    case Kind::Ai: return {automatic, L("有 AI 会话在跑", "An AI session is running") + extras(*s), true};
    case Kind::Focus: return {automatic, L("专注计时中", "A focus round is running") + extras(*s), true};
    case Kind::App:
      return {automatic, L(s->awakeReason.app + " 在运行", s->awakeReason.app + " is running") + extras(*s), true};
    // Without a coffee session a Manual reason has no end to describe, so it reads as idle, like
    // None.
    case Kind::Manual:
    case Kind::None: break;
  }
  return idle;
}

}  // namespace nimbar
