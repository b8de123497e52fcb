#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

class AgentReplyChannel;

enum class AgentRequestKind { permission, question, plan };

// One question of an "AskUserQuestion" request.
struct AgentQuestion {
  struct Option {
    std::string label;
    std::string detail;
    bool operator==(const Option&) const = default;
  };
  std::string question;
  std::string header;
  std::vector<Option> options;
  bool multi = false;
  bool operator==(const AgentQuestion&) const = default;
};

// A permission request, question or plan waiting for the user. The channel
// is the held hook connection (or a detached channel) that takes its answer;
// dropping the request does not close it.
struct AgentPendingRequest {
  std::string id;         // canonical upper-case UUID text
  std::string sessionId;  // the payload's "session_id"
  std::string source;     // agent source id; decides the answer shape
  std::string tool;       // the payload's "tool_name"
  nlohmann::json input = nlohmann::json::object();        // "tool_input"
  std::vector<nlohmann::json> suggestions;                // "permission_suggestions"
  std::chrono::system_clock::time_point created;
  std::shared_ptr<AgentReplyChannel> channel;
  std::optional<std::string> toolUseId;
  bool terminal = false;  // made by the terminal-prompt fallback

  // question for exactly "AskUserQuestion", plan for exactly "ExitPlanMode".
  AgentRequestKind kind() const;
  // The questions of the input; empty unless "questions" is a list of objects.
  std::vector<AgentQuestion> questions() const;
  // The input's "plan" text, else empty.
  std::string plan() const;
  // Only "claude" accepts a rewritten tool input in the answer.
  bool canRewrite() const { return source == "claude"; }
};

// A fresh random UUID in canonical upper-case form.
std::string agentNewRequestId();

}  // namespace nimbar
