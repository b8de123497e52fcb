/*
 * Makes the small decisions behind the session list: what a zoom gesture does, which prompt prefix
 * to offer for hiding, and which texts to show. Each function works from its arguments alone,
 * apart from the texts, where L picks between a Chinese and an English version.
 */
#include "agents/list/agent_list_decisions.h"

#include "agents/list/agent_session_places.h"
#include "agents/sources/session_text.h"
#include "core/language.h"

#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>

namespace nimbar {

std::optional<AgentZoomAction> agentZoomAction(double total, double expandAt, double collapseAt,
                                               const std::optional<std::string>& target,
                                               const std::optional<std::string>& expanded) {
  // A target compared with an empty expanded counts as different, so with nothing open any target
  // can expand. If the target is already open, a further pinch does nothing.
  if (total >= expandAt && target && target != expanded) return AgentZoomAction{AgentZoomAction::expand, *target};
  // The threshold is passed as a positive number and negated here: with collapseAt 40, a total of
  // -40 closes the open session.
  if (total <= -collapseAt && expanded) return AgentZoomAction{AgentZoomAction::collapse, ""};
  return std::nullopt;
}

double agentWheelUpDelta(double deltaY, bool inverted) { return inverted ? -deltaY : deltaY; }

namespace {

// The first `limit` user-perceived characters.
QString firstGraphemes(const QString& text, int limit) {
  // Counts whole graphemes, so an emoji made of several code units is never cut in half.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype end = 0;
  while (count < limit) {
    const qsizetype next = finder.toNextBoundary();
    // No boundary is left, so the text is shorter than the limit and is returned whole.
    if (next < 0) return text;
    end = next;
    ++count;
  }
  return text.left(end);
}

}  // namespace

std::string agentHidePromptPrefix(const AgentSession& session) {
  // Falls back to the current prompt when no first one is recorded. Cleaning comes before the cut,
  // so the first line is that of the cleaned text.
  QString text = QString::fromStdString(agentCleanPrompt(session.firstPrompt.value_or(session.prompt)));
  // Hide rules are one per line: only the first line is offered.
  const qsizetype br = text.indexOf(QRegularExpression("[\\r\\n]"));
  if (br >= 0) text = text.left(br);
  while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text.remove(0, 1);
  while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) text.chop(1);
  return firstGraphemes(text, 24).toStdString();
}

std::string agentCleanupTitle(size_t candidates) {
  if (candidates == 0) return L("没有可清扫的会话", "No sessions to clean up");
  if (candidates == 1) return L("清扫 1 个会话？", "Clean up 1 session?");
  const std::string n = std::to_string(candidates);
  return L("清扫 " + n + " 个会话？", "Clean up " + n + " sessions?");
}

std::string agentCleanupDetail() {
  return L("已结束，或闲置超过 2 小时。\n工作中、待授权和待回答的会话会保留。\n仅移除Nimbar条目，不删除原始对话或关闭会话。",
           "Ended, or idle for over 2 hours.\nWorking sessions and those awaiting approval or an answer stay.\n"
           "Only Nimbar entries are removed; conversations and sessions stay open.");
}

// The app's own sessions are tested first, so they get the app's hint even if they would also
// count as web sessions.
std::string agentDoneReturnHint(const AgentSession& session) {
  if (session.inApp()) return L("↩ 打开 Zarn", "↩ Open Zarn");
  if (agentIsWebSession(session)) return L("↩ 回到标签页", "↩ Go to tab");
  return L("↩ 跳到终端", "↩ Jump to terminal");
}

std::string agentDoneVerdict(const AgentSession& session) {
  if (session.status == AgentStatus::failed) return L("这一轮出错了", "This turn failed");
  return L("这一轮做完了", "Finished this turn");
}

std::string agentShowAllText(size_t count) {
  const std::string n = std::to_string(count);
  // Only the English noun changes with the count; 0 takes the plural.
  return L("显示全部 " + n + " 个会话", "Show all " + n + " session" + (count == 1 ? "" : "s"));
}

}  // namespace nimbar
