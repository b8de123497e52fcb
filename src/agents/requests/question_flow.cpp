/*
 * Tracks which question is shown and what was answered, and joins the answers into one record. The
 * caller reports options through pick(), puts typed text into `other`, and moves with advance() or
 * go(); a true from pick() or advance() means answers() can be sent. Picks are keyed by question
 * index and stay when the step moves.
 */
#include "agents/requests/question_flow.h"

#include "agents/sources/text_units.h"

#include <QString>

#include <algorithm>

namespace nimbar {

namespace {

bool spaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Space separators and tabs removed at both ends; line breaks stay.
bool blankOfSpaces(const std::string& text) {
  const QString q = QString::fromStdString(text);
  return std::all_of(q.begin(), q.end(), spaceOrTab);
}

}  // namespace

AgentQuestionFlow::AgentQuestionFlow(std::vector<AgentQuestion> questions) : questions_(std::move(questions)) {}

int AgentQuestionFlow::current() const {
  if (questions_.empty()) return 0;
  return std::clamp(step, 0, count() - 1);
}

// The count test guards front(), which must not be called on an empty list.
bool AgentQuestionFlow::instant() const { return count() == 1 && !questions_.front().multi; }

bool AgentQuestionFlow::answered(int index) const {
  const auto picked = picks.find(index);
  if (picked != picks.end() && !picked->second.empty()) return true;
  const auto text = other.find(index);
  return text != other.end() && !blankOfSpaces(text->second);
}

bool AgentQuestionFlow::complete() const {
  for (int i = 0; i < count(); ++i) {
    if (!answered(i)) return false;
  }
  return true;
}

std::optional<std::map<std::string, std::string>> AgentQuestionFlow::answers() const {
  return agentQuestionAnswers(questions_, picks, other);
}

bool AgentQuestionFlow::go(int index) {
  if (index < 0 || index >= count() || index == current()) return false;
  step = index;
  return true;
}

// With multi-select, picking "A" twice adds and then removes it, leaving an empty set that
// answered() does not count. A single choice replaces the earlier one and moves to the next
// question, unless it is the last.
bool AgentQuestionFlow::pick(const std::string& label) {
  const int idx = current();
  if (idx >= count()) return false;
  auto chosen = picks[idx];
  if (questions_[idx].multi) {
    if (!chosen.erase(label)) chosen.insert(label);
  } else {
    chosen = {label};
  }
  picks[idx] = chosen;
  if (instant()) return true;
  if (!questions_[idx].multi && step < count() - 1) go(idx + 1);
  return false;
}

bool AgentQuestionFlow::advance() {
  if (!answered(current())) return false;
  // At the last question an earlier one may still be open, having been jumped over with go(), so
  // only complete() can finish the flow.
  if (step >= count() - 1) return complete();
  go(current() + 1);
  return false;
}

std::optional<std::map<std::string, std::string>> agentQuestionAnswers(
    const std::vector<AgentQuestion>& questions, const std::map<int, std::set<std::string>>& picks,
    const std::map<int, std::string>& other) {
  std::map<std::string, std::string> record;
  for (int i = 0; i < static_cast<int>(questions.size()); ++i) {
    const auto text = other.count(i) ? trimText(other.at(i)) : std::string();
    std::vector<std::string> parts;
    if (const auto picked = picks.find(i); picked != picks.end()) {
      // Walking the options instead of the set gives the options' order: with options "Red",
      // "Blue", both picked, and the text "dark", the result is "Red, Blue, dark", though the set
      // holds "Blue" first. Picked labels that are no option are left out.
      for (const auto& option : questions[i].options) {
        if (picked->second.count(option.label)) parts.push_back(option.label);
      }
    }
    if (!text.empty()) parts.push_back(text);
    if (parts.empty()) continue;
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() && &part == &parts.front() ? "" : ", ") + part;
    record[questions[i].question] = joined;
  }
  if (record.empty()) return std::nullopt;
  return record;
}

}  // namespace nimbar
