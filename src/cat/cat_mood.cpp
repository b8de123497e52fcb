#include "cat/cat_mood.h"

#include "core/language.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// The finished window of the done mood.
constexpr double kDoneWindow = 60.0;

template <class Test>
bool any(const std::vector<AgentSession>& sessions, Test test) {
  return std::any_of(sessions.begin(), sessions.end(), test);
}

bool is(const AgentSession& s, AgentStatus status) { return s.status == status; }

}  // namespace

AgentCatMood agentCatMood(const std::vector<AgentSession>& sessions, AgentDate now) {
  if (any(sessions, [](const AgentSession& s) { return agentNeedsYou(s.status); })) return AgentCatMood::waiting;
  if (any(sessions, [now](const AgentSession& s) {
        return is(s, AgentStatus::failed) && now - s.updated < agentCatFailureShake;
      }))
    return AgentCatMood::failed;
  if (any(sessions, [](const AgentSession& s) {
        return is(s, AgentStatus::working) || is(s, AgentStatus::runningTool);
      }))
    return AgentCatMood::working;
  if (any(sessions, [](const AgentSession& s) { return is(s, AgentStatus::compacting); }))
    return AgentCatMood::compacting;
  if (any(sessions, [now](const AgentSession& s) {
        return (is(s, AgentStatus::ready) || is(s, AgentStatus::ended)) && s.active && now - *s.active < kDoneWindow;
      }))
    return AgentCatMood::done;
  if (any(sessions, [](const AgentSession& s) { return is(s, AgentStatus::failed); }))
    return AgentCatMood::failedQuiet;
  return AgentCatMood::calm;
}

int agentCatFillRows(const std::vector<AgentSession>& sessions) {
  int live = 0, ready = 0;
  for (const auto& s : sessions) {
    if (is(s, AgentStatus::ended)) continue;
    ++live;
    if (is(s, AgentStatus::ready)) ++ready;
  }
  if (live == 0 || ready == 0) return 0;
  if (ready == live) return 8;
  const auto rows = static_cast<int>(std::round(8.0 * ready / live));
  return std::clamp(rows, 1, 7);
}

std::string agentCatAccessibility(AgentCatMood mood) {
  switch (mood) {
    case AgentCatMood::calm: return L("小猫", "Cat");
    case AgentCatMood::working: return L("小猫：AI 正在工作", "Cat: an AI session is working");
    case AgentCatMood::compacting: return L("小猫：AI 正在压缩上下文", "Cat: an AI session is compacting");
    case AgentCatMood::waiting: return L("小猫：有 AI 会话需要你处理", "Cat: an AI session needs you");
    case AgentCatMood::done: return L("小猫：AI 刚完成", "Cat: an AI session just finished");
    case AgentCatMood::failed:
    case AgentCatMood::failedQuiet: return L("小猫：AI 会话出错了", "Cat: an AI session failed");
  }
  return L("小猫", "Cat");
}

}  // namespace nimbar
