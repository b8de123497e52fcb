#pragma once

#include "agents/record/agent_session.h"
#include "companion/sessions/session_seams.h"

#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// A finished Claude Code or Codex session rebuilt read-only from its
// transcript on disk: status ended, no working folder, started and updated
// at the transcript's modification time. None for an unfit id (empty, over
// 200 characters, holding "/" or "..") or when no transcript is found. A
// found path is reused while the file exists; a search in vain for 60 s.
std::optional<AgentSession> agentArchivedSession(const std::string& id, const std::filesystem::path& home);

// The Claude desktop app's record of a Claude Code session id, read from
// the app's session records under `home`, cached for 10 s (a missing record
// too).
std::optional<bridgeseam::ClaudeDesktopRecord> agentBridgeDesktopRecord(const std::string& id,
                                                                       const std::filesystem::path& home);

// The deep link that shows the Claude desktop session `viewing` again after
// a send to `sent`; none when no return is needed or possible.
std::optional<std::string> agentDesktopRestoreURL(const std::optional<std::string>& viewing,
                                                  const std::optional<std::string>& sent);

// Drops the cached desktop record and route of one session (after an
// unarchive, whatever its outcome).
void agentBridgeForget(const std::string& id);

// The request API's caches, all behind one lock ("zarn.nimbar.agent-bridge").
struct AgentBridgeCaches;
AgentBridgeCaches& agentBridgeCaches();

// Test seams: empties every cache; the clock of the caches (seconds).
void agentBridgeResetCaches();
void setAgentBridgeClock(std::function<double()> now);
double agentBridgeNow();

}  // namespace nimbar
