#pragma once

#include "agents/hub/agent_prune.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// <home>/.zarn-nimbar/sessions.json: the session table across restarts.
std::filesystem::path agentSessionsURL(const std::filesystem::path& home);

// Writes the table as one compact JSON array, atomically, mode 0600 (the
// hooks home is created 0700 when missing); an empty table removes the
// file. A table that can't be encoded leaves the old file alone. Failures
// are silent.
void saveAgentSessions(const AgentSessionTable& sessions, const std::filesystem::path& url);

// Reads the table and prunes it. A record that fails to decode is skipped
// and the others are kept; the file with the unreadable records is then
// copied aside as "sessions.json.bad" (and one line logged) before any
// later save can replace it. A duplicate id keeps the later `updated` (the
// later record when equal). A missing or unreadable file gives an empty table.
// None when the file cannot be opened for now (the process is out of
// descriptors or memory): it is kept, and must be read again before
// anything is saved over it.
std::optional<AgentSessionTable> loadAgentSessions(const std::filesystem::path& url, AgentDate now,
                                                   int idleCleanup = 120,
                                                   const std::function<bool(const std::string&)>& ttyAlive = agentTTYAlive);

}  // namespace nimbar
