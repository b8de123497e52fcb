// The whole road over a real sshd: the model deploys to the host, opens
// the tunnel, a hook on the host reaches the local hub marked with the
// host's name, and a tunnel whose ssh was killed comes back through the
// model's scheduler with the stale remote socket out of the way.

#include "agents/hub/agent_hub.h"
#include "agents/remote/agent_remote_hosts.h"
#include "agents/remote/agent_ssh.h"
#include "remote_model.h"
#include "ssh_server.h"
#include "temp_home.h"
#include "required_tools.h"
#include "hub_start.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <thread>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using Status = std::map<std::string, std::string>;

namespace {

constexpr const char* kTunnel = "ExitOnForwardFailure";

// The command of our Stop entry as the host's settings hold it.
std::string stopCommand(const fs::path& remoteHome) {
  const Json settings = Json::parse(readText(remoteHome / ".claude/settings.json"));
  return settings["hooks"]["Stop"][0]["hooks"][0]["command"];
}

}  // namespace

TEST(AgentTunnel, RemoteHookReachesTheLocalHubAndAKilledTunnelComesBack) {
  TempHome home;
  SSHServer server(home / "sshd");
  if (!server.failure().empty()) NIMBAR_SKIP_MISSING_TOOL("no sshd here: " << server.failure());
  const fs::path remoteSocket = server.remoteHome() / ".zarn-nimbar/agents.sock";

  auto hub = AgentHub::create(home.path());
  std::vector<Json> events;
  hub->onEvent = [&](const Json& envelope) { events.push_back(envelope); };
  ASSERT_TRUE(test::startHub(*hub));

  RemoteModel remote(home.path(), server.sshProgram(), hub->socketPath());
  remote.setHosts("devbox");
  remote.setEnabled(true);
  deployAgentRemotes(*remote.model);
  ASSERT_EQ(remote.status(), (Status{{"devbox", "Connected"}}));
  EXPECT_EQ(loadAgentRemoteHomes(home.path()).at("devbox"), server.remoteHome().string());

  // A hook fired on the host, through the entry the deployment wrote.
  const auto fire = [&](const std::string& session) {
    const std::string line = "printf '%s' '{\"session_id\":\"" + session +
                             "\",\"hook_event_name\":\"Stop\",\"cwd\":\"/srv/app\"}' | " +
                             stopCommand(server.remoteHome());
    std::thread run([line, ssh = server.sshProgram()] { agentRunSSH({"devbox", line}, std::nullopt, 30, ssh); });
    const bool arrived =
        waitUntil([&] { return !events.empty() && events.back()["payload"]["session_id"] == session; }, 30000);
    run.join();
    return arrived;
  };
  ASSERT_TRUE(waitUntil([&] { return fs::is_socket(remoteSocket); }, 30000));
  ASSERT_TRUE(fire("r1"));
  EXPECT_EQ(events.back()["host"], "devbox");
  EXPECT_EQ(events.back()["source"], "claude");

  // ssh dies; a stale file is left where the socket was.
  const auto pids = childProcesses(kTunnel);
  ASSERT_EQ(pids.size(), 1u);
  ::kill(pids.front(), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return remote.status().at("devbox") == "Disconnected; reconnecting in 30 s"; }));
  ASSERT_TRUE(waitUntil([&] { return childProcesses(kTunnel).empty(); }));
  fs::remove(remoteSocket);
  writeText(remoteSocket, "stale");

  remote.clock.advance(30);
  EXPECT_EQ(remote.status().at("devbox"), "Connected");
  ASSERT_TRUE(waitUntil([&] { return fs::is_socket(remoteSocket); }, 30000));
  ASSERT_TRUE(fire("r2"));
  EXPECT_EQ(events.back()["host"], "devbox");

  stopAgentTunnels(*remote.model);
  EXPECT_TRUE(waitUntil([] { return childProcesses(kTunnel).empty(); }));
  test::stopHub(*hub);
}
