/*
 * Computes the heights of the session list and its cards from their data, without drawing
 * anything. Rows add up to the list height, which a cap limits, while open sessions, requests and
 * done cards have sums of their own. Text heights are estimates from character counts; only Codex
 * question cards can use a measured height, kept by question id in one shared map.
 */
#include "agents/list/agent_list_geometry.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_row_text.h"
#include "agents/list/agent_session_places.h"
#include "agents/requests/pending_request.h"
#include "core/text_count.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

std::optional<double> measuredCodexCard(const std::string& id) {
  const auto& heights = agentCodexQuestionHeights();
  // Looks up with find, because operator[] would add a height of 0 for an unknown id and that
  // would pass for a measured one.
  const auto known = heights.find(id);
  if (known == heights.end()) return std::nullopt;
  return known->second;
}

}  // namespace

double agentDesktopAccessNoticeHeight(const AgentSession& session) {
  double height = agentAccessNoticeTitleHeight;
  if (!session.detail.empty()) height += agentAccessNoticeGap + agentAccessNoticeLineHeight;
  const double n = session.waitParameters ? static_cast<double>(session.waitParameters->size()) : 0;
  // With no parameters the block is left out altogether; the sum below would otherwise count its
  // padding and a negative gap.
  if (n > 0)
    height += agentAccessNoticeGap + 2 * agentAccessNoticeBlockPadding + n * agentAccessNoticeLineHeight +
              (n - 1) * agentAccessNoticeLineGap;
  return height + agentAccessNoticeBottom;
}

double agentRowHeight(const AgentSession& session) {
  const double step = session.taskId && session.stepPrompt ? agentStepPromptHeight : 0;
  const double notice = agentCanApproveDesktopAccess(session) ? agentDesktopAccessNoticeHeight(session) : 0;
  return notice + agentRowBodyHeight(session) + step;
}

double agentListHeight(const std::vector<AgentSession>& sessions) {
  double sum = 0;
  // Every row brings its gap, the last one included.
  for (const auto& session : sessions) sum += agentRowHeight(session) + agentListRowGap;
  return sum;
}

double agentListViewportHeight(const std::vector<AgentSession>& sessions, double cap) {
  return std::min(cap, agentListHeight(sessions));
}

double agentListCap(double above) { return std::max(agentListMaxHeight - above, agentListMinHeight); }

int agentComposerLines(const std::string& text) {
  // Counts line breaks plus one, so empty text is one line and "a\n" is two. Long lines that wrap
  // aren't counted.
  const int pieces = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  return std::min(pieces, agentComposerMaxLines);
}

double agentComposerHeight(const std::string& text) { return agentComposerHeight(agentComposerLines(text)); }

// One line is 32 high and each further one adds 16, up to the limit. Clamping lets 0 pass as one
// line.
double agentComposerHeight(int lines) { return 32 + 16.0 * (std::clamp(lines, 1, agentComposerMaxLines) - 1); }

double agentCodexQuestionCardHeight(const AgentCodexQuestion& question, std::optional<double> measured) {
  if (measured) return *measured;
  if (question.items.empty()) return 24;
  const auto& first = question.items.front();
  const double base = question.items.size() > 1 ? 104 : first.multi ? 74 : 38;
  // Integer division starts a new line at every 65 characters: 64 give 1 line, 65 give 2. A
  // single-choice question of 70 characters with two plain options comes to 38 + 36 + 24 + 76 =
  // 174.
  const int lines = static_cast<int>(graphemeCount(first.text)) / 65 + 1;
  double options = 0;
  for (const auto& option : first.options) options += option.detail.empty() ? 38 : 52;
  return base + 18.0 * lines + 24 + options;
}

// Hands out the map itself, so a height stored through this reference is what
// agentSessionExpandedHeight uses from then on.
std::map<std::string, double>& agentCodexQuestionHeights() {
  static std::map<std::string, double> heights;
  return heights;
}

double agentRequestEstimatedHeight(const AgentPendingRequest& request, bool inlineCard) {
  double height = 170;
  if (request.kind() == AgentRequestKind::question) {
    const auto questions = request.questions();
    if (!questions.empty()) {
      height = 168;
      // Only the first question's options count. Two plain options and one with a detail give 168
      // + 38 + 38 + 51 = 295, less the header for an inline card.
      for (const auto& option : questions.front().options) height += option.detail.empty() ? 38 : 51;
    }
  }
  return inlineCard ? height - agentRequestHeaderHeight : height;
}

double agentSessionExpandedHeight(const AgentSession& session, double transcriptHeight, const std::string& draft) {
  const int n = static_cast<int>(session.runningSubagents().size());
  const int k = std::min(n, 4);
  // At most four subagents take up space: six of them add 8 + 56 + 6 = 70. The case of none is
  // kept apart, as k - 1 would be negative.
  const double head = n == 0 ? agentExpandedHeadHeight : agentExpandedHeadHeight + 8 + 14.0 * k + 2.0 * (k - 1);
  double card = 0, composer = 0;
  // A question card takes the composer's place, so just one of the two heights is ever added.
  if (session.status == AgentStatus::question && session.codexQuestion)
    card = agentCodexQuestionCardHeight(*session.codexQuestion, measuredCodexCard(session.codexQuestion->id));
  else
    composer = agentComposerHeight(draft);
  return head + std::clamp(transcriptHeight, 44.0, 260.0) + 8 + card + composer + 4;
}

double agentDoneCardHeight(const AgentSession& session) {
  const int n = session.lastMessage ? static_cast<int>(graphemeCount(*session.lastMessage)) : 0;
  // Dividing by 60.0 keeps the fraction for ceil: 61 characters give 2 lines and so 28 + 30 = 58
  // on top of the row. No message gives 0 lines, and a long one stops at 4.
  const int lines = std::min(4, static_cast<int>(std::ceil(n / 60.0)));
  return agentRowHeight(session) + 28 + 15.0 * lines;
}

}  // namespace nimbar
