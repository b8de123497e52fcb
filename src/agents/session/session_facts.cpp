/*
 * Builds the header line of an opened session and works out the widths of its cards and rows. The
 * helpers for optional facts return nullopt when their value is missing or unusable, and
 * agentDetailFacts joins what is left in a fixed order.
 */
#include "agents/session/session_facts.h"

#include "agents/record/agent_session.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_status_text.h"
#include "agents/usage/usage_texts.h"
#include "core/language.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <numeric>
#include <vector>

namespace nimbar {

namespace {

std::string clockText(AgentDate date) {
  // Rounds down before the epoch too, where the cast alone would round towards zero: -0.5 becomes
  // -1, not 0.
  const std::time_t t = static_cast<std::time_t>(std::floor(date));
  std::tm local{};
  localtime_r(&t, &local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

// A share that is not a finite number in the integer range is left out.
std::optional<std::string> contextFact(const std::optional<double>& percent) {
  if (!percent || !std::isfinite(*percent)) return std::nullopt;
  // Cuts off the fraction, so 99.9 shows as 99%. The range check has to come before the cast,
  // because converting an out-of-range double to int is undefined.
  const double whole = std::trunc(*percent);
  if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) return std::nullopt;
  const std::string n = std::to_string(static_cast<int>(whole));
  return L("上下文 " + n + "%", "context " + n + "%");
}

std::optional<std::string> tokenFact(const std::optional<AgentTokenUsage>& tokens) {
  if (!tokens || tokens->total() < 1) return std::nullopt;
  // Cache reads stay out of the first number: input 100, cache write 50 and output 30 give 180,
  // and the output is then named again in the brackets.
  const std::string t = agentTokenText(tokens->input + tokens->cacheWrite + tokens->output);
  const std::string o = agentTokenText(tokens->output);
  const std::string c = agentTokenText(tokens->cacheRead);
  return L(t + " tokens（输出 " + o + "，缓存读 " + c + "）", t + " tokens (" + o + " out, " + c + " cache reads)");
}

std::optional<std::string> turnFact(const std::optional<std::vector<double>>& durations) {
  if (!durations || durations->empty()) return std::nullopt;
  // The 0.0 makes the sum a double, and the check above keeps the division from meeting an empty
  // list.
  const double mean = std::accumulate(durations->begin(), durations->end(), 0.0) / durations->size();
  const std::string text = agentDurationText(mean);
  return L("平均一轮 " + text, "avg turn " + text);
}

}  // namespace

std::string agentDetailFacts(const AgentSession& session, const std::optional<AgentTokenUsage>& tokens) {
  const std::string time = clockText(session.started);
  std::vector<std::optional<std::string>> facts = {
      agentStatusLabel(session.status),
      L("开始于 " + time, "started " + time),
      contextFact(session.contextPercent),
      session.costUSD ? std::optional(agentCostText(*session.costUSD)) : std::nullopt,
      tokenFact(tokens),
      turnFact(session.turnDurations),
  };
  std::string line;
  for (const auto& fact : facts) {
    if (!fact) continue;
    // Added only after earlier text, so a skipped fact leaves no stray separator.
    if (!line.empty()) line += " · ";
    line += *fact;
  }
  return line;
}

double agentSessionContentWidth(double width) { return width - 2 * agentSessionTabInset - 2 * agentRowInset; }

double agentTranscriptWidth(double width, double gutter) {
  // A panel 400 wide with a gutter of 8 gives 400 - 68 - 14 - 8 = 310.
  return agentSessionContentWidth(width) - agentTranscriptTrailingInset - gutter;
}

}  // namespace nimbar
