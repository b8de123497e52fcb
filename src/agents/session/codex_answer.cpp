/*
 * Builds the reply to a Codex question from the state of an AgentQuestionFlow, and applies taps to
 * that flow. The flow's picks and other texts are keyed by item index, so a flow must come from
 * the same question as the one it answers. The overload for plain picks fills a fresh flow and
 * shares the main path, where answerLine checks and words each item.
 */
#include "agents/session/codex_answer.h"

#include "agents/hub/agent_requests_answered.h"
#include "agents/sources/text_units.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// The answer line of one item, or none when the item has no valid answer.
std::optional<std::string> answerLine(const AgentCodexQuestionItem& item, const std::set<std::string>& picked,
                                      const std::string& other) {
  // An unknown label voids the item; the loop over the options further down would otherwise drop
  // it without notice.
  for (const auto& label : picked) {
    const bool known = std::any_of(item.options.begin(), item.options.end(),
                                   [&](const AgentCodexQuestionOption& option) { return option.label == label; });
    if (!known) return std::nullopt;
  }
  // The limit concerns picks only: a single-select item may still join one pick with a typed text.
  if (!item.multi && picked.size() >= 2) return std::nullopt;
  std::string line;
  const auto add = [&line](const std::string& part) { line += (line.empty() ? "" : ", ") + part; };
  // Walking the options instead of the set gives option order: picks A and B with options listed
  // as B, A read "B, A".
  for (const auto& option : item.options)
    if (picked.count(option.label)) add(option.label);
  const std::string typed = trimText(other);
  if (!typed.empty()) add(typed);
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace

AgentQuestionFlow agentCodexQuestionFlow(const AgentCodexQuestion& question) {
  std::vector<AgentQuestion> questions;
  for (const auto& item : question.items) questions.push_back(flowQuestion(item));
  return AgentQuestionFlow(std::move(questions));
}

std::optional<std::string> agentCodexQuestionAnswer(const AgentCodexQuestion& question,
                                                    const AgentQuestionFlow& flow) {
  if (question.items.empty()) return std::nullopt;
  const bool single = question.items.size() == 1;
  std::string reply;
  for (int i = 0; i < static_cast<int>(question.items.size()); ++i) {
    const auto& item = question.items[i];
    const auto picked = flow.picks.find(i);
    const auto other = flow.other.find(i);
    const auto line = answerLine(item, picked == flow.picks.end() ? std::set<std::string>() : picked->second,
                                 other == flow.other.end() ? std::string() : other->second);
    // One unanswered item voids the whole reply, so a partial answer is not returned.
    if (!line) return std::nullopt;
    if (i > 0) reply += "\n\n";
    // Two items read "Q1\nA\n\nQ2\nB"; a single item gives just "A".
    reply += single ? *line : item.text + "\n" + *line;
  }
  return reply;
}

std::optional<std::string> agentCodexQuestionAnswer(const AgentCodexQuestion& question,
                                                    const std::map<int, std::string>& picks) {
  AgentQuestionFlow flow = agentCodexQuestionFlow(question);
  for (const auto& [index, label] : picks)
    if (index >= 0 && index < flow.count()) flow.picks[index] = {label};
  return agentCodexQuestionAnswer(question, flow);
}

bool agentCodexQuestionPick(const std::string& label, AgentQuestionFlow& flow) {
  const int current = flow.current();
  if (!flow.last() || current >= flow.count()) return flow.pick(label);
  // Read before the pick, so it describes the tapped question whatever pick does to the flow.
  const bool multi = flow.questions()[current].multi;
  const bool settled = flow.pick(label);
  if (settled || multi) return settled;
  // The pick alone did not settle the flow, but on the last question it goes out if every question
  // now has an answer.
  return flow.complete();
}

int agentCodexQuestionSelectionCount(const AgentQuestionFlow& flow, int index) {
  const auto picked = flow.picks.find(index);
  int count = picked == flow.picks.end() ? 0 : static_cast<int>(picked->second.size());
  const auto other = flow.other.find(index);
  if (other != flow.other.end() && !trimText(other->second).empty()) ++count;
  return count;
}

bool agentRememberCodexQuestionHeight(std::map<std::string, double>& store, const std::string& id, double height) {
  // Written as a negation so that NaN is rejected too.
  if (!(height > 0)) return false;
  const auto known = store.find(id);
  // With -1 for an unknown id, a first positive height always differs by more than 0.5 and is
  // stored.
  const double old = known == store.end() ? -1 : known->second;
  if (std::abs(old - height) <= 0.5) return false;
  // Checked before the insert, so the store can reach 101 entries; the next height to be stored
  // then empties it first.
  if (store.size() > 100) store.clear();
  store[id] = height;
  return true;
}

}  // namespace nimbar
