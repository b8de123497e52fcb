#pragma once

#include "panel/agent_backend.h"

#include <filesystem>
#include <memory>

namespace nimbar {

class AgentHub;
class AgentHooks;

// The agent features the controller runs: the agent socket hub of the hooks
// home, the hook state, and the session file. Held requests go to the
// model's request intake. Usage and terminal jumps are not part of it yet:
// status lines are dropped, and opening a session shows it in the agents tab.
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
  std::shared_ptr<AgentHub> hub_;
};

}  // namespace nimbar
