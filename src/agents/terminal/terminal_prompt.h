#pragma once

#include "agents/record/agent_session.h"
#include "agents/terminal/agent_input.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace nimbar {

class SerialQueue;

// Agent tools whose hooks cannot wait ask in their own terminal; the panel
// watches the screen for that prompt and types the answer key.

// The tool's approval prompt is in the last 40 lines of the screen.
bool agentTerminalPromptShown(const std::string& source, const std::string& screen);
// Gemini: "1" / Escape; any other (Cursor): "y" / "n".
AgentTerminalKey agentTerminalAnswerKey(const std::string& source, bool allow);
// The route shows the prompt and takes the key for that tool.
bool agentTerminalApprovalRoute(const AgentInputRoute& route, const std::string& source);
// The tool input a Gemini permission notification shows on the card.
nlohmann::json agentGeminiPermissionInput(const nlohmann::json& payload);
// The decision of an answer line: true allow, false deny, none otherwise.
std::optional<bool> agentTerminalAnswerAllows(const std::optional<std::string>& bytes);

// What a watch needs of the panel model, called on the main thread.
struct AgentPromptLinks {
  // Makes the card; its request id, or none. The channel's answers are
  // typed through `deliver` on the watch's queue.
  std::function<std::optional<std::string>(const AgentSession& session, const std::string& source,
                                           const nlohmann::json& input,
                                           std::function<void(std::optional<std::string>)> deliver,
                                           std::shared_ptr<SerialQueue> queue)>
      offer;
  // Whether the request still waits.
  std::function<bool(const std::string& request)> pending;
  // The prompt went away by itself: drop the card, the session runs on.
  std::function<void(const std::string& request, const std::string& session)> vanished;
  // Blocking screen reader and key typer (default: the input routes).
  std::function<std::optional<std::string>(const AgentInputRoute& route)> read;
  std::function<bool(const AgentTerminalKey& key, const AgentInputRoute& route)> type;
  std::function<AgentInputRoute(const AgentSession& session)> route;
  // Whether the session may have a route whose screen can be read; asked on
  // the main thread before a watch starts (default: agentScreenMayBeRead).
  std::function<bool(const AgentSession& session)> readable;
  double waitStep = 0.5;    // between reads while waiting for the prompt
  double followStep = 1.0;  // between reads while the card shows
};

// The threads every watch of the process shares.
inline constexpr int agentPromptThreads = 4;

// The watches of this process. They share agentPromptThreads serial queues,
// made with the first watcher and kept for the life of the process, so a
// flood of watches takes no thread or descriptor more. A watch runs in short
// steps (one screen read, one check on the main thread) with timers between
// them, and goes to the queue with the fewest watches, so a slow terminal
// holds up another session's watch by at most one read. The card's answer
// is typed on the watch's queue. Nothing ever waits for a watch to end: a
// watch ends with its last step, and a watcher that goes stops its watches
// at their next step.
class AgentPromptWatcher {
 public:
  explicit AgentPromptWatcher(AgentPromptLinks links);
  ~AgentPromptWatcher();

  // Main thread: starts a watch unless one runs for the session or the
  // session has no terminal whose screen can be read.
  bool watch(const AgentSession& session, const std::string& source, const nlohmann::json& input, double wait);
  bool watching(const std::string& session) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace nimbar
