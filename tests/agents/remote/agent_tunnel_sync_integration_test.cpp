// Which tunnels the model keeps, starts, ends and retries, with a stand-in
// ssh that records its arguments and, for a tunnel, stays as `sleep`.

#include "agents/remote/agent_remote_hosts.h"
#include "remote_model.h"
#include "ssh_server.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;
using Status = std::map<std::string, std::string>;

namespace {

constexpr const char* kTunnel = "sleep 3000";

std::vector<pid_t> tunnels() { return childProcesses(kTunnel); }

class TunnelSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each call logs its arguments as one line. With -N among them the script becomes the sleep by
    // exec, keeping its process id, so killing that process looks to the model like ssh dying;
    // other calls, such as the cleanup, exit with 0 at once. The spaces around $* let -N match as
    // a whole word in any position.
    writeText(ssh, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (home / "ssh.log").string() +
                       "'\ncase \" $* \" in *\" -N \"*) exec " + kTunnel + " ;; esac\nexit 0\n");
    fs::permissions(ssh, fs::perms::owner_all);
    // The second home holds a space and a quote, so the commands built from it show whether
    // quoting works.
    ASSERT_TRUE(saveAgentRemoteHomes(home.path(), {{"a", "/home/a"}, {"b", "/home/it's b"}}));
    remote.setHosts("a, b");
  }
  // tunnels() counts children of the whole test process, so a tunnel left running here would be
  // counted by the next test.
  void TearDown() override {
    stopAgentTunnels(*remote.model);
    EXPECT_TRUE(waitUntil([] { return tunnels().empty(); }));
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(readText(home / "ssh.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The order matters: the later members are built from home, and remote is destroyed first,
  // stopping its tunnels while the folder still exists.
  TempHome home;
  fs::path ssh = home / "ssh";
  fs::path socket = home / ".zarn-nimbar/agents.sock";
  RemoteModel remote{home.path(), ssh.string(), socket};
};

}  // namespace

TEST_F(TunnelSync, StartsEachWantedHostAfterRemovingItsStaleSocket) {
  syncAgentTunnels(*remote.model, false);
  EXPECT_EQ(remote.status(), (Status{{"a", "Connected"}, {"b", "Connected"}}));
  ASSERT_TRUE(waitUntil([] { return tunnels().size() == 2; }));
  const std::string options = "-o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=30 -o ServerAliveCountMax=3";
  // The rm path is read by a shell on the host, so it is quoted and the quote in "it's b" becomes
  // '\''. The -R value is an argument of the local ssh and goes through as it is.
  const std::vector<std::string> expected = {
      options + " a rm -f '/home/a/.zarn-nimbar/agents.sock'",
      options + " -N -T -o ExitOnForwardFailure=yes -R /home/a/.zarn-nimbar/agents.sock:" + socket.string() + " a",
      options + " b rm -f '/home/it'\\''s b/.zarn-nimbar/agents.sock'",
      options + " -N -T -o ExitOnForwardFailure=yes -R /home/it's b/.zarn-nimbar/agents.sock:" + socket.string() + " b",
  };
  // Each host's cleanup comes before its tunnel; the two hosts may
  // interleave as the processes write.
  EXPECT_TRUE(waitUntil([&] { return log().size() == 4; }));
  const auto lines = log();
  // A missing line yields lines.size(), which is 4 here, so a position below 4 means the line was
  // logged.
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  for (const auto& line : expected) EXPECT_LT(at(line), 4) << line;
  EXPECT_LT(at(expected[0]), at(expected[1]));
  EXPECT_LT(at(expected[2]), at(expected[3]));
}

TEST_F(TunnelSync, EndsWhatIsNoLongerWanted) {
  // The expected total is kept + fresh. A restart also ends with two tunnels, the same number as
  // no change, so the process ids have to tell the two apart.
  const struct {
    std::string name;
    std::function<void(RemoteModel&)> change;
    bool restart;
    size_t kept;    // tunnels that run on, the same processes
    size_t fresh;   // tunnels started anew
  } cases[] = {
      {"nothing changed", [](RemoteModel&) {}, false, 2, 0},
      {"restart", [](RemoteModel&) {}, true, 0, 2},
      {"panel off", [](RemoteModel& r) { r.setEnabled(false); }, false, 0, 0},
      {"hooks removed", [](RemoteModel& r) { r.model->agentHooksInstalled = false; }, false, 0, 0},
      {"host dropped", [](RemoteModel& r) { r.setHosts("a"); }, false, 1, 0},
      {"hosts cleared", [](RemoteModel& r) { r.setHosts(""); }, false, 0, 0},
  };
  for (const auto& c : cases) {
    RemoteModel model(home.path(), ssh.string(), socket);
    model.setHosts("a, b");
    model.setEnabled(true);  // the preferences live on in the defaults store
    syncAgentTunnels(*model.model, false);
    ASSERT_TRUE(waitUntil([] { return tunnels().size() == 2; })) << c.name;
    const auto before = tunnels();
    c.change(model);
    syncAgentTunnels(*model.model, c.restart);
    ASSERT_TRUE(waitUntil([&] { return tunnels().size() == c.kept + c.fresh; })) << c.name;
    size_t kept = 0;
    // Counts the running tunnels whose id was already there before the change; after a restart
    // neither is, which gives 0.
    for (pid_t pid : tunnels()) kept += std::count(before.begin(), before.end(), pid);
    EXPECT_EQ(kept, c.kept) << c.name;
    stopAgentTunnels(*model.model);
    ASSERT_TRUE(waitUntil([] { return tunnels().empty(); })) << c.name;
  }
  // A dropped host keeps its recorded home.
  EXPECT_EQ(loadAgentRemoteHomes(home.path()).size(), 2u);
}

TEST_F(TunnelSync, AnEndedTunnelIsRetriedOnceAfterThirtySeconds) {
  remote.setHosts("a");
  syncAgentTunnels(*remote.model, false);
  ASSERT_TRUE(waitUntil([] { return tunnels().size() == 1; }));
  ::kill(tunnels().front(), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return remote.status().at("a") == "Disconnected; reconnecting in 30 s"; }));
  // The services' own sync meanwhile leaves the pending retry alone.
  syncAgentTunnels(*remote.model, false);
  // 29 + 1 seconds on the hand-moved clock reach the 30 second mark exactly: nothing runs just
  // before it, and the retry starts on it.
  remote.clock.advance(29);
  EXPECT_TRUE(tunnels().empty());
  remote.clock.advance(1);
  EXPECT_EQ(remote.status().at("a"), "Connected");
  EXPECT_TRUE(waitUntil([] { return tunnels().size() == 1; }));

  // A retry that is no longer wanted is called off.
  ::kill(tunnels().front(), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return remote.status().at("a") != "Connected"; }));
  // The sync while disabled has to cancel the planned retry. Enabling again without another sync
  // leaves that retry as the one thing that could start a tunnel when the 30 seconds pass.
  remote.setEnabled(false);
  syncAgentTunnels(*remote.model, false);
  remote.setEnabled(true);
  remote.clock.advance(30);
  EXPECT_TRUE(tunnels().empty());
  EXPECT_EQ(remote.clock.planned(), 0);
}

TEST_F(TunnelSync, AStartStillCleaningUpIsNeitherRepeatedNorLaunchedWhenCalledOff) {
  // Holding the background work keeps both starts in their cleanup step, so the second sync meets
  // hosts that are neither connected nor idle.
  remote.holdBackground = true;
  syncAgentTunnels(*remote.model, false);
  syncAgentTunnels(*remote.model, false);  // a tick while the cleanups run
  EXPECT_EQ(remote.background.size(), 2u);  // one per host, not two
  remote.setEnabled(false);
  syncAgentTunnels(*remote.model, false);
  // The held cleanups finish after the hosts were called off; they must neither launch a tunnel
  // nor write a status.
  remote.runBackground();
  EXPECT_TRUE(remote.status().empty());
  EXPECT_TRUE(tunnels().empty());
  // Wanted again, the hosts start afresh.
  remote.setEnabled(true);
  syncAgentTunnels(*remote.model, false);
  remote.runBackground();
  EXPECT_EQ(remote.status(), (Status{{"a", "Connected"}, {"b", "Connected"}}));
}

TEST_F(TunnelSync, NoSshNoControllerNoPreview) {
  RemoteModel missing(home.path(), (home / "no-such-ssh").string(), socket);
  missing.setHosts("a");
  syncAgentTunnels(*missing.model, false);
  EXPECT_EQ(missing.status(), (Status{{"a", "Couldn't start ssh"}}));
  // Nothing is recorded, so the next sync tries again.
  missing.model->agentRemoteStatus = Status();
  // The status was emptied just before, so the same text afterwards proves a second attempt and
  // not a leftover.
  syncAgentTunnels(*missing.model, false);
  EXPECT_EQ(missing.status(), (Status{{"a", "Couldn't start ssh"}}));

  RemoteModel noController(home.path(), ssh.string(), fs::path());
  noController.setHosts("a");
  syncAgentTunnels(*noController.model, false);
  RemoteModel preview(home.path(), ssh.string(), socket);
  preview.model->preview = true;
  preview.setHosts("a");
  syncAgentTunnels(*preview.model, false);
  EXPECT_TRUE(noController.status().empty());
  EXPECT_TRUE(preview.status().empty());
  // Even the cleanup call would have written the log, so its absence shows that ssh was not run
  // for either model.
  EXPECT_FALSE(fs::exists(home / "ssh.log"));
}

TEST_F(TunnelSync, DeployingWithoutHostsClearsEveryStatus) {
  remote.model->agentRemoteStatus = Status{{"gone", "Deployed"}};
  // Neither entry yields a host: the first is blank, and the second begins with a dash, which ssh
  // would read as an option.
  remote.setHosts(" , -x");
  deployAgentRemotes(*remote.model);
  EXPECT_TRUE(remote.status().empty());
  EXPECT_FALSE(fs::exists(home / "ssh.log"));
}
