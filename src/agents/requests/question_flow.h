#pragma once

#include "agents/requests/pending_request.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// The steps of a question request: which question is on screen, the
// options picked and the free text typed for each. Knows nothing of views.
class AgentQuestionFlow {
 public:
  explicit AgentQuestionFlow(std::vector<AgentQuestion> questions = {});

  const std::vector<AgentQuestion>& questions() const { return questions_; }
  int step = 0;
  std::map<int, std::set<std::string>> picks;
  std::map<int, std::string> other;

  int count() const { return static_cast<int>(questions_.size()); }
  // The step clamped to the last question (0 without questions).
  int current() const;
  bool last() const { return current() >= count() - 1; }
  // One single-select question: one pick answers the request.
  bool instant() const;
  // A pick, or free text that is not only spaces and tabs.
  bool answered(int index) const;
  bool complete() const;
  std::optional<std::map<std::string, std::string>> answers() const;

  // Shows question `index`; true when the step changed.
  bool go(int index);
  // Picks (or toggles, for multi-select) an option of the question on
  // screen; true when this settles an instant flow (submit now).
  bool pick(const std::string& label);
  // Moves on from an answered question; true when the flow is finished.
  bool advance();

 private:
  std::vector<AgentQuestion> questions_;
};

// Question text -> the picked labels (options' order) and the trimmed free
// text, joined with ", "; none when nothing was answered.
std::optional<std::map<std::string, std::string>> agentQuestionAnswers(
    const std::vector<AgentQuestion>& questions, const std::map<int, std::set<std::string>>& picks,
    const std::map<int, std::string>& other);

}  // namespace nimbar
