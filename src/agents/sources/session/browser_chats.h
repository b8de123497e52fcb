#pragma once

#include "agents/hub/agent_state.h"
#include "agents/sources/browser_bridge.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Browser chats as agent sessions ("web:" ids and sources), made from the
// envelopes the browser host sends with source "browser".

// The next state of the web session an envelope names (`session`: the one
// stored under its id, or null). None leaves the sessions unchanged; a
// session is never removed. A title change or an end never creates one.
AgentEventResult applyBrowserEvent(const nlohmann::json& event, const AgentSession* session, AgentDate now);

// Installs applyBrowserEvent as the hub's browser-chat machine.
void installBrowserChats();

// One step of a web session's jump plan: its tab, else activating the
// browsers listed (an empty list never succeeds).
struct AgentWebJumpStep {
  std::optional<AgentBrowserTab> browserTab;
  std::vector<std::string> activate;

  bool operator==(const AgentWebJumpStep&) const = default;
};

// None for a session that is no web session; else the whole plan: its tab
// (when it has a tab id or an address), then activating its browser.
std::optional<std::vector<AgentWebJumpStep>> agentWebJumpPlan(const AgentSession& session);

// Whether a web session's own place is in front: none for other sessions;
// `exactYes` only while its tab is the focused tab of the frontmost browser.
enum class AgentWebFront { no, exactYes };
std::optional<AgentWebFront> agentWebFrontProbe(const AgentSession& session, const std::string& frontmost);

}  // namespace nimbar
