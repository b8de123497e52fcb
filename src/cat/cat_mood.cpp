/*
 * Reduces a list of agent sessions to a small summary, then derives the cat's mood, water level
 * and accessible name. The summary holds times rather than a finished mood, so the same one can
 * yield different moods as `now` moves on. Nothing here keeps state between calls.
 */
#include "cat/cat_mood.h"

#include "core/language.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// The finished window of the done mood.
constexpr double kDoneWindow = 60.0;

bool is(const AgentSession& s, AgentStatus status) { return s.status == status; }

void latest(std::optional<AgentDate>& at, AgentDate date) {
  if (!at || date > *at) at = date;
}

}  // namespace

AgentCatSummary agentCatSummary(const std::vector<AgentSession>& sessions) {
  AgentCatSummary summary;
  int live = 0, ready = 0;
  for (const auto& s : sessions) {
    summary.needsYou = summary.needsYou || agentNeedsYou(s.status);
    summary.working = summary.working || is(s, AgentStatus::working) || is(s, AgentStatus::runningTool);
    summary.compacting = summary.compacting || is(s, AgentStatus::compacting);
    if (is(s, AgentStatus::failed)) {
      summary.failed = true;
      latest(summary.lastFailure, s.updated);
    }
    // A session without an `active` time gives no finish, so it cannot bring on the done mood.
    if ((is(s, AgentStatus::ready) || is(s, AgentStatus::ended)) && s.active) latest(summary.lastFinish, *s.active);
    // Ended sessions have already counted towards lastFinish; from here on only live ones matter,
    // so they do not hold the water level down.
    if (is(s, AgentStatus::ended)) continue;
    ++live;
    if (is(s, AgentStatus::ready)) ++ready;
  }
  // One ready of three gives 2.67, rounded to 3. One of twenty rounds to 0 and is raised to 1;
  // nineteen of twenty rounds to 8 and is lowered to 7, so a full cat means that all are ready.
  if (live > 0 && ready == live) summary.fill = 8;
  else if (live > 0 && ready > 0) summary.fill = std::clamp(static_cast<int>(std::round(8.0 * ready / live)), 1, 7);
  return summary;
}

// The order of the tests is the priority. Both windows are strict: at exactly 20 s the shake is
// over.
AgentCatMood agentCatMood(const AgentCatSummary& sessions, AgentDate now) {
  if (sessions.needsYou) return AgentCatMood::waiting;
  // The latest failure decides: an earlier one is older still.
  if (sessions.lastFailure && now - *sessions.lastFailure < agentCatFailureShake) return AgentCatMood::failed;
  if (sessions.working) return AgentCatMood::working;
  if (sessions.compacting) return AgentCatMood::compacting;
  if (sessions.lastFinish && now - *sessions.lastFinish < kDoneWindow) return AgentCatMood::done;
  // Has no time limit: it holds while the summary has a failed session and nothing above applies.
  if (sessions.failed) return AgentCatMood::failedQuiet;
  return AgentCatMood::calm;
}

AgentCatMood agentCatMood(const std::vector<AgentSession>& sessions, AgentDate now) {
  return agentCatMood(agentCatSummary(sessions), now);
}

int agentCatFillRows(const std::vector<AgentSession>& sessions) { return agentCatSummary(sessions).fill; }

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
