#pragma once

#include <filesystem>
#include <string>

namespace nimbar {

class NimbarModel;

// How the model reaches remote hosts: the ssh client and the local agent
// socket the tunnels forward to. Without a socket (no panel controller)
// tunnels are never started.
struct AgentRemoteLinks {
  std::string ssh;  // empty: /usr/bin/ssh
  std::filesystem::path socket;
};

// Remote hosts over SSH on the model. Main thread only; ssh runs on the
// global pool, and the jobs hold the model weakly and report back on the
// main queue. The home folder is the agent seams' `home`.

// Deploys the hook script, the host file and the Claude Code and Codex hook
// entries to every listed host ("Deploying…" meanwhile), records the remote
// homes, then restarts every tunnel. No hosts: every status is cleared.
void deployAgentRemotes(NimbarModel& model);
// Starts, keeps or ends the tunnels: wanted are the listed hosts with a
// recorded home while the hooks are installed and the panel is on. Others
// end; with `restart` every tunnel ends and the wanted ones start afresh.
void syncAgentTunnels(NimbarModel& model, bool restart);
// Starts one tunnel: the stale remote socket is removed first (20 s, in the
// background), then ssh forwards `remote` on the host to `local`. A tunnel
// that ends is retried once 30 s later through the model's scheduler.
void startAgentTunnel(NimbarModel& model, const std::string& host, const std::string& remote,
                      const std::string& local);
// Ends every tunnel and cancels every retry (the agent services' stop).
void stopAgentTunnels(NimbarModel& model);
// Points the agent seams (sync, stop, "ssh-deploy") at the operations above.
void installAgentRemoteServices(NimbarModel& model, AgentRemoteLinks links);

}  // namespace nimbar
