#pragma once

#include "agents/record/agent_session.h"
#include "companion/sessions/session_seams.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// Reads and drives one agent session for the companion or a host: "read",
// "image", "send", "stop", "unarchive", "unbind". Never fails: every
// failure is an answer object. Any thread: off the main thread it waits
// for the main thread to hand over the live session, so a caller there
// must not hold the main thread while it runs.
nlohmann::json agentSessionBridge(const nlohmann::json& request);

// The same in two steps, so that no worker waits on the main thread: called
// on the main thread, it takes the live session the request names (and
// carries out an "unbind" of it there) and gives the work that answers it
// on any thread.
std::function<nlohmann::json()> agentSessionCall(const nlohmann::json& request);

// The C entry's body: JSON text in (not JSON or not an object: the empty
// request), a new C string out (free it with free()), null when the answer
// cannot be written.
char* nimbarAgentSession(const char* json);

// The live session of an id, and clearing a session's task binding; set
// when the panel installs (main thread).
void setAgentSessionSnapshot(std::function<std::optional<AgentSession>(const std::string& id)> snapshot);
void setAgentSessionUnbind(std::function<void(const std::string& id)> unbind);

// The route object of "read".
nlohmann::json agentBridgeRouteValue(const bridgeseam::AgentInputRoute& route);
// One transcript item of "read".
nlohmann::json agentBridgeItemValue(const bridgeseam::AgentTranscriptItem& item);
// The route of a session the panel no longer tracks.
bridgeseam::AgentInputRoute agentOffNimbarRoute(const AgentSession& session,
                                                const std::optional<bridgeseam::ClaudeDesktopRecord>& desktop,
                                                const std::function<bool(const std::string&)>& codexDesktop = {});

}  // namespace nimbar
