#pragma once

#include <set>
#include <string>

namespace nimbar {

// Fixed sets of agent source ids, built once on first use.

// Tools that can hold a permission request open on a "wait" connection.
const std::set<std::string>& agentApprovalSources();
// Tools whose generated plug-in asks before each tool call in mode "gate"
// and reports the call separately as an ordinary event.
const std::set<std::string>& agentGatePluginSources();
// Tools whose pre-tool hook can only allow or block; their gate envelopes
// are also their only report of the tool call.
const std::set<std::string>& agentGateHookSources();
// The union of the two gate sets.
const std::set<std::string>& agentGateSources();
// Tools whose plug-in holds the tool call open and waits for the panel's answer.
const std::set<std::string>& agentPluginApprovalSources();
// Tools whose hooks cannot wait; their approvals go through the terminal
// prompt instead.
const std::set<std::string>& agentTerminalApprovalSources();

}  // namespace nimbar
