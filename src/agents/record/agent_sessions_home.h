#pragma once

#include "agents/record/agent_session.h"

#include <filesystem>
#include <optional>

namespace nimbar {

// The home the agents run under, as given to the panel's agent backend; the
// user's home until one is given. Safe from any thread.
std::filesystem::path agentSessionsHome();
void setAgentSessionsHome(std::filesystem::path home);

// Where Open Design keeps its sessions on Linux: $XDG_CONFIG_HOME/Open
// Design/namespaces, else <home>/.config/Open Design/namespaces.
std::filesystem::path agentOpenDesignNamespaces(const std::filesystem::path& home);

// The desktop application that embeds the session, its runtime folders
// looked for below `home` (agentEmbeddedApplication(session) uses
// agentSessionsHome()).
std::optional<AgentEmbeddedApp> agentEmbeddedApplication(const AgentSession& session,
                                                         const std::filesystem::path& home);

}  // namespace nimbar
