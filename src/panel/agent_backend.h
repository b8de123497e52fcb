#pragma once

#include <optional>
#include <string>

namespace nimbar {

class NimbarModel;

// What the controller needs of the agent features: the socket hub, the
// session store and the agent services. The agent subsystems fill it; with
// none installed the controller runs without agents.
class NimbarAgentBackend {
 public:
  virtual ~NimbarAgentBackend() = default;

  // Connects the hub's events, requests and status lines to the model and
  // sets its danger guard from the preferences.
  virtual void wire(NimbarModel& model) = 0;
  // Refreshes the hook state; true when the agent hooks are installed.
  virtual bool refreshHooks(NimbarModel& model) = 0;
  // Loads the saved sessions into the model and refreshes their titles.
  virtual void loadSessions(NimbarModel& model) = 0;
  virtual void startHub() = 0;
  virtual void startServices(NimbarModel& model) = 0;
  // The 30-second upkeep.
  virtual void prune(NimbarModel& model) = 0;
  // After the sessions changed: publishes the agent state to the host.
  virtual void sessionsChanged(NimbarModel& model) = 0;
  virtual void saveSessions(NimbarModel& model) = 0;
  // Closes every pending request without an answer (the agent falls back
  // to its own prompt).
  virtual void closePendingRequests(NimbarModel& model) = 0;
  virtual void stopServices(NimbarModel& model) = 0;
  virtual void stopHub() = 0;
  // Whether the hub flags dangerous commands before they run.
  virtual void setDangerGuard(bool on) { (void)on; }

  // Opening a session from outside: whether it runs on a remote host (none:
  // no such session), its expanded view, a jump to its terminal, and a jump
  // to an agent run the panel does not track.
  virtual std::optional<bool> sessionIsRemote(NimbarModel& model, const std::string& id) = 0;
  virtual void openAgentDetail(NimbarModel& model, const std::string& id) = 0;
  virtual void activateAgentTerminal(NimbarModel& model, const std::string& id) = 0;
  virtual void activateOffNimbarAgent(NimbarModel& model, const std::string& id) = 0;
};

}  // namespace nimbar
