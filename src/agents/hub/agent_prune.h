#pragma once

#include "agents/record/agent_session.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

using AgentSessionTable = std::map<std::string, AgentSession>;

// Whether a terminal device (a path such as "/dev/pts/3") still carries a
// process other than a shell. A missing device is closed; a process table
// that can't be read counts as alive.
bool agentTTYAlive(const std::string& path);
// The terminals among `paths` that no longer carry anything but shells (or
// are gone), with one pass over the process table for all of them. When the
// table can't be read no terminal counts as closed.
std::set<std::string> agentClosedTerminals(const std::set<std::string>& paths);

// The most sessions the table keeps.
inline constexpr size_t agentSessionLimit = 2000;
// The ids to forget so that at most `limit` sessions remain: the least
// recently updated ones first, whatever they do, but never one that waits
// for the user.
std::vector<std::string> agentSessionsOverLimit(const AgentSessionTable& sessions, size_t limit = agentSessionLimit);

// The table with sessions ended, marked idle or removed: Codex background
// runs go; ended sessions go (companion runs once older than the idle
// limit); sessions whose terminal closed go (or end, when clean-up is off);
// quiet sessions past the idle limit go unless they wait for the user; busy
// or terminal-less ready sessions quiet for over 600 s turn idle.
// `idleCleanup` is in minutes, 0 for never.
AgentSessionTable pruneAgentSessions(const AgentSessionTable& sessions, AgentDate now, int idleCleanup,
                                     const std::function<bool(const std::string&)>& ttyAlive = agentTTYAlive);

}  // namespace nimbar
