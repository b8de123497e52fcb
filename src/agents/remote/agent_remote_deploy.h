#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// What one deployment to a host gave: the status text the settings show and
// the remote home folder when the hooks were merged there.
struct AgentRemoteDeployment {
  std::string status;
  std::optional<std::string> home;
};

// Feeds the host's installer script to `sh -s` over ssh (60 s) and reads
// the outcome: "Deployed" with the remote home; the python3 text when the
// host has none; else "Failed: " and the output on one line (120
// characters). A printed home that could not carry a tunnel (not absolute,
// or holding ":" or a control character) is refused as a failure. Blocks.
AgentRemoteDeployment agentDeployRemote(const std::string& host, const std::string& ssh);

// Deploys to each host in order, records the homes of the successful ones
// in ssh-homes.json under `home` (keeping the others) and answers host ->
// status text. When the homes cannot be saved, the hosts deployed now say
// so instead of "Deployed" (and a log line names the file). Blocks.
std::map<std::string, std::string> agentDeployRemotes(const std::vector<std::string>& hosts,
                                                      const std::filesystem::path& home, const std::string& ssh);

}  // namespace nimbar
