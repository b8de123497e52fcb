#pragma once

#include "panel/agent_backend.h"

#include <filesystem>

class QTimer;
#include <memory>

namespace nimbar {

class AgentHub;
class AgentHooks;
class AgentClaudeFetcher;
class AgentCodexScanner;
class AgentTerminalLink;
class SerialQueue;

// The agent features the controller runs: the agent socket hub of the hooks
// home, the hook state, and the session file. Held requests go to the
// model's request intake; status lines go to the model's usage intake, which
// fetches Claude's usage and scans Codex's rollouts through this backend.
// Jumps, front checks and terminal prompts go through its terminal link.
class NimbarHubAgents : public NimbarAgentBackend {
 public:
  explicit NimbarHubAgents(std::filesystem::path home);
  ~NimbarHubAgents() override;

  void wire(NimbarModel& model) override;
  bool refreshHooks(NimbarModel& model) override;
  void loadSessions(NimbarModel& model) override;
  void startHub() override;
  void startServices(NimbarModel& model) override;
  void prune(NimbarModel& model) override;
  void sessionsChanged(NimbarModel& model) override;
  void saveSessions(NimbarModel& model) override;
  void closePendingRequests(NimbarModel& model) override;
  void stopServices(NimbarModel& model) override;
  void stopHub() override;
  void setDangerGuard(bool on) override;

  std::optional<bool> sessionIsRemote(NimbarModel& model, const std::string& id) override;
  void openAgentDetail(NimbarModel& model, const std::string& id) override;
  void activateAgentTerminal(NimbarModel& model, const std::string& id) override;
  void activateOffNimbarAgent(NimbarModel& model, const std::string& id) override;

  AgentHub& hub() { return *hub_; }

 private:
  std::filesystem::path home_;
  // The hub's queue, kept here so that its thread ends on this thread when
  // the agents go, never on its own after the application object is gone.
  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<AgentHub> hub_;
  std::unique_ptr<AgentClaudeFetcher> claudeFetcher_;
  std::unique_ptr<AgentCodexScanner> codexScanner_;
  std::unique_ptr<AgentTerminalLink> terminal_;
};

}  // namespace nimbar
