#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbar {

class NimbarModel;
class AgentPromptWatcher;
class SerialQueue;
class WindowProbe;
struct AgentSession;

// Makes the card of a terminal prompt: the request's answer goes to
// `deliver` on `queue`. Its id, or none when no card was made (approvals
// off, no such session, a request already pending, or bypassed: then the
// allow answer was given at once).
std::optional<std::string> offerTerminalApproval(NimbarModel& model, const std::string& session,
                                                 const std::string& source, const nlohmann::json& input,
                                                 std::function<void(std::optional<std::string>)> deliver,
                                                 std::shared_ptr<SerialQueue> queue);

// Ties the terminal access to the model: the jumps, the front probe, the
// frontmost application, the mode cycle, the desktop access card and the
// terminal-prompt watch of agents whose hooks cannot wait.
class AgentTerminalLink {
 public:
  explicit AgentTerminalLink(std::filesystem::path home);
  ~AgentTerminalLink();

  void wire(NimbarModel& model);
  // The jump to a tracked session; returns at once.
  void activateAgentTerminal(NimbarModel& model, const AgentSession& session);
  void activateOffNimbarAgent(const std::string& id);
  // Starts the terminal-prompt watch an event announces.
  void noteTerminalApprovalEvent(NimbarModel& model, const std::string& source, const std::string& event,
                                 const nlohmann::json& payload, const std::string& session);

 private:
  std::filesystem::path home_;
  std::unique_ptr<AgentPromptWatcher> watcher_;
  std::unique_ptr<WindowProbe> probe_;
};

}  // namespace nimbar
