#pragma once

#include "agents/record/agent_session.h"
#include "model/agent_service_seams.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// What the agent event intake and the state push call in other subsystems
// (the model's own reactions, in model_services.h, are direct calls). Each
// hook is filled by the subsystem that owns the work; an empty hook does
// nothing (or answers the neutral value named beside it).
struct AgentIntakeHooks {
  // Requests: starts the terminal-prompt watch of agents without blocking hooks.
  std::function<void(const std::string& source, const std::string& event, const nlohmann::json& payload,
                     const std::string& session)>
      noteTerminalApprovalEvent;
  // Companion link: false when the companion app in front shows the alert
  // itself (empty: true).
  std::function<bool(const AgentSession& session)> alertsOnNimbar;
  // Drops per-session state other subsystems keep (drafts, transcript
  // caches, spans, transcript stamps).
  std::function<void(const std::string& session)> forgetAgent;
  // Front check before a request pops the panel up: whether the user already
  // looks at the session's own window, given the frontmost application and
  // the preference for alerts while it is in front. Answers at once (main
  // thread) with nothing when the session is surely not in front, else with
  // the finer check, which may wait for other programs: it runs on the front
  // queue and answers true when the session is in front. Empty: not in front.
  std::function<std::function<bool()>(const AgentSession& session, const std::optional<std::string>& frontmost,
                                      bool alertInFront)>
      agentFrontProbe;
  // Agent rows: the desktop app or editor a session runs in (empty: none).
  std::function<std::optional<std::string>(const AgentSession& session)> agentAppName;
  // What the agent services call in other subsystems.
  AgentServiceSeams services;
};

}  // namespace nimbar
