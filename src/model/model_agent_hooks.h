#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace nimbar {

class NimbarModel;

// The agent integrations as the model sees them: the published hook state,
// switching integrations on and off, and Codex trust. Main thread only; the
// Codex jobs run on the global pool, hold the model weakly and report back
// on the main queue. The home folder is the agent seams' `home`.

// Upgrades outdated integrations, then brings agentHooksInstalled and
// agentCodexTrustPending in line with the files; a newly pending trust is
// announced and confirmed in the background.
void refreshAgentHooks(NimbarModel& model);
// All integrations on (storing `skipping` as the opted-out tools) or off;
// nothing in a preview.
void setAgentHooks(NimbarModel& model, bool on, const std::set<std::string>& skipping = {});
// One tool's integration on or off.
void setAgentHook(NimbarModel& model, const std::string& source, bool on);
// Asks Codex to trust our hooks; one job at a time.
void authorizeCodexHooks(NimbarModel& model);
// The status keys merged into the preferences the host and the settings
// read: agentHooks, agentHookError, agentSources, agentCodexTrust,
// agentRemote, agentManualAwake (with keep-awake) and agentStatusLine. The
// agents' files (sources, trust, status line) are read only in a model
// given an agent home; a preview has no status.
nlohmann::json agentHookStatus(const NimbarModel& model);
// Points the agent seams that block on the agents' files (the new-profile
// patch, the trust confirmation) at the home folder.
void installAgentHookServices(NimbarModel& model);

}  // namespace nimbar
