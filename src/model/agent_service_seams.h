#pragma once

#include "agents/record/agent_session.h"
#include "sound/bark_push.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// The process's own queues, the defaults of the queue seams below.
void agentProcessTitleQueue(std::function<void()> work);
void agentProcessMainQueue(std::function<void()> work);
void agentProcessFrontQueue(std::function<void()> work);
void agentProcessNamedQueue(const std::string& queue, std::function<void()> work);

// What the agent services call in other subsystems and in the desktop. Each
// is filled by the subsystem that owns the work; an empty one does nothing
// or gives the neutral answer named beside it.
struct AgentServiceSeams {
  // ---- Queues (the process's own unless a test puts its own here) ----
  // The serial title queue "zarn.nimbar.agent-titles" for blocking reads.
  std::function<void(std::function<void()>)> titleQueue = agentProcessTitleQueue;
  // Back to the main thread.
  std::function<void(std::function<void()>)> toMain = agentProcessMainQueue;
  // The front-probe queue "zarn.nimbar.agent-front".
  std::function<void(std::function<void()>)> frontQueue = agentProcessFrontQueue;
  // Slow outside work (mode switches, the trust query, the SSH jobs): on
  // the serial queue of that name, or on the shared pool when the name is
  // empty.
  std::function<void(const std::string& queue, std::function<void()>)> globalQueue = agentProcessNamedQueue;

  // ---- Hooks, tunnels, trust (hook installers) ----
  std::function<void()> patchNewDshProfiles;
  // Blocking: whether Codex trusts the installed hooks (empty: false).
  std::function<bool()> codexTrusted;
  // Starts (true) or stops (false) the agent socket hub (empty: no hub).
  std::function<void(bool on)> runAgentHub;
  // Whether a browser native-messaging manifest of ours is installed
  // (empty: none).
  std::function<bool()> anyBrowserManifest;
  // The socket hub takes its socket back when it lost it.
  std::function<void()> ensureListening;

  // ---- Sounds and pushes ----
  // Sends a phone push: the push server's URL and the body. The network's
  // own unless a test puts its own here.
  std::function<void(const QUrl& url, const nlohmann::json& body)> sendPush = nimbarSendBark;
  std::function<void()> playJingle;
  std::function<void()> importSoundPack;

  // ---- Sources (desktop apps, Craft) ----
  // Blocking: the live Claude desktop sessions (none: unknown).
  std::function<std::optional<std::set<std::string>>()> claudeDesktopLiveSessions;

  // ---- Terminal ----
  // Blocking: Shift-Tab presses until `mode` shows; the modes read back.
  std::function<std::vector<std::string>(const AgentSession& session, const std::string& mode)> agentCycleMode;

  // ---- Application frame ----
  // Writes sessions.json now.
  std::function<void()> saveAgentsNow;
  std::function<void(const std::string& command)> onboardingEvent;
  // Opens a folder in the file manager.
  std::function<void(const std::string& path)> openInFront;
  // The user's home folder (empty: $HOME).
  std::function<std::string()> home;
};

}  // namespace nimbar
