#pragma once

#include "agents/record/agent_session.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class AgentHooks;

// One agent tool of the connect step.
struct NimbarOnboardingAgent {
  std::string id;
  std::string name;
  bool connected = false;
  bool operator==(const NimbarOnboardingAgent&) const = default;
};

// The mark of one agent: connected, ticked for the next connect run, or off.
enum class NimbarOnboardingAgentState { connected, selected, off };

// The tools the installer finds for its home folder, in the connect list's order.
std::vector<NimbarOnboardingAgent> nimbarOnboardingAgents(const AgentHooks& hooks);
// The display name of a tool id.
std::string nimbarOnboardingAgentName(const std::string& id);
// The four tools preview mode shows, none connected.
std::vector<NimbarOnboardingAgent> nimbarOnboardingPreviewAgents();

// The first real session: of those started (or active) at or after `since`,
// the one updated last; the earliest in the list among equals.
std::optional<AgentSession> nimbarOnboardingFirstSession(const std::vector<AgentSession>& sessions,
                                                         AgentDate since);

// The sample session preview mode shows on step first.
AgentSession nimbarOnboardingPreviewSession(AgentDate now);

}  // namespace nimbar
