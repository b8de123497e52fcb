#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// One step of an agent's task list.
struct AgentPlanStep {
  enum class Status { pending, inProgress, completed };
  std::string text;  // one line, at most 80 characters
  Status status = Status::pending;

  bool operator==(const AgentPlanStep&) const = default;
};

// "pending", "in_progress", "completed"; none for any other text.
std::optional<AgentPlanStep::Status> agentPlanStatusFromName(std::string_view name);

// One entry of a session's transcript as the session views draw it.
struct AgentTranscriptItem {
  enum class Role { user, assistant, tool, nextStep, plan };
  int id = 0;  // position in the list it belongs to
  Role role = Role::user;
  std::string text;
  std::string tool;
  std::string ask;
  std::vector<std::string> actions;
  std::vector<AgentPlanStep> steps;
  bool stale = false;

  bool operator==(const AgentTranscriptItem&) const = default;
};

// "user", "assistant", "tool", "nextStep", "plan"; none for any other text.
std::string_view agentTranscriptRoleName(AgentTranscriptItem::Role role);

// The text typed to an agent for a message with attached pictures: the text
// trimmed, then (after an empty line, unless the text is empty) the
// pictures' paths, one a line.
std::string agentMessageWithImages(const std::string& text, const std::vector<std::string>& images);

// Lower-case file extensions that count as pictures.
const std::set<std::string>& agentImageExtensions();

}  // namespace nimbar
