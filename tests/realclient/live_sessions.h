#pragma once

#include "agents/record/agent_session.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {
class AgentHub;
class AgentReplyChannel;
class NimbarModel;
}  // namespace nimbar

namespace nimbar::test {

// The application's agent socket hub on a home folder feeding the panel's
// model, as the controller wires them, and the state each hook event left
// its session in.
class LiveSessions {
 public:
  struct Step {
    std::string event;  // the tool's own hook event name
    std::optional<AgentSession> session;  // none once the session is gone
  };
  // Answers a held request (PermissionRequest); none leaves it unanswered.
  using Answer = std::function<std::optional<std::string>(const nlohmann::json& envelope)>;

  explicit LiveSessions(const std::filesystem::path& home, Answer answer = {});
  ~LiveSessions();
  LiveSessions(const LiveSessions&) = delete;
  LiveSessions& operator=(const LiveSessions&) = delete;

  bool listening() const;
  const std::vector<Step>& steps() const { return steps_; }
  std::vector<std::string> events() const;
  // The session as it stood right after the first event of this name; null
  // when no such event came or the session was gone.
  const AgentSession* after(const std::string& event) const;
  // Runs the event loop until an event of this name has been applied.
  bool waitFor(const std::string& event);

 private:
  void apply(const nlohmann::json& envelope);
  void answer(const nlohmann::json& envelope, std::shared_ptr<AgentReplyChannel> channel);

  std::unique_ptr<NimbarModel> model_;
  std::shared_ptr<AgentHub> hub_;
  Answer answer_;
  std::vector<Step> steps_;
};

// True when `expected` appears in `actual` in this order, other items
// allowed in between.
bool inOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

}  // namespace nimbar::test
