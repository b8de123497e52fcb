#pragma once

#include <string>
#include <vector>

namespace nimbar {

struct AgentCodexQuestionOption {
  std::string label;
  std::string detail;

  bool operator==(const AgentCodexQuestionOption&) const = default;
};

struct AgentCodexQuestionItem {
  std::string text;
  std::vector<AgentCodexQuestionOption> options;
  bool multi = false;

  bool operator==(const AgentCodexQuestionItem&) const = default;
};

// A question a Codex session is asking the user right now.
struct AgentCodexQuestion {
  std::string id;
  std::string text;
  std::vector<AgentCodexQuestionItem> items;

  bool operator==(const AgentCodexQuestion&) const = default;
};

}  // namespace nimbar
