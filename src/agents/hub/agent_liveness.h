#pragma once

#include "agents/record/agent_session.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// A local session with a terminal, whose closing the terminal probe sees.
bool agentHasCloseSignal(const AgentSession& session);

// A manual clean-up may offer it: ended, or neither busy nor waiting and
// quiet for more than 7200 s.
bool agentSessionCleanupEligible(const AgentSession& session, AgentDate now);

// The owning tool archived or deleted the session: never for remote, busy,
// waiting or recently updated (60 s) ones; archived upstream; a Claude
// desktop session missing from a known, non-empty live set
// (`inClaudeDesktop` tells whether it is one); else a transcript path that
// no longer exists while the session has a prompt.
bool agentDeletedElsewhere(const AgentSession& session, AgentDate now, bool inClaudeDesktop,
                           const std::function<bool(const std::string&)>& exists,
                           const std::optional<std::set<std::string>>& desktopLive,
                           const std::set<std::string>& archived);

// Ids of the given local sessions that the Codex, Cursor or OpenCode
// database under `home` marks archived. Opens each database read-only (it
// creates or changes nothing), waits at most 200 ms for a lock, prepares
// one statement per database and binds each id; a missing, locked or
// foreign database, or a path that is no regular file (a FIFO would hold
// the open for good), gives no ids; so does a rollback-journal database
// with anything but a regular file at its -journal, -wal or -shm name.
std::set<std::string> agentUpstreamArchived(const std::vector<AgentSession>& sessions, const std::string& home);

// The short age of `date` at `now`: "now", "5m", "3h", "2d".
std::string agentElapsed(AgentDate date, AgentDate now);

}  // namespace nimbar
