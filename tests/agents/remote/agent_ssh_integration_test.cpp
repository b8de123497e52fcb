// Deployment and ssh runs against a real sshd on loopback, with a
// temporary folder as the remote user's home.

#include "agents/hooks/hook_script.h"
#include "agents/remote/agent_remote_deploy.h"
#include "agents/remote/agent_remote_hosts.h"
#include "agents/remote/agent_ssh.h"
#include "core/language.h"
#include "ssh_server.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <unistd.h>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Starts a fresh sshd for each test, with its files inside the test's own temporary home, so
// settings, PATH changes and sockets from one test cannot reach the next.
class RemoteHost : public ::testing::Test {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    server = std::make_unique<SSHServer>(home / "sshd");
    if (!server->failure().empty()) NIMBAR_SKIP_MISSING_TOOL("no sshd here: " << server->failure());
  }
  const fs::path& remote() const { return server->remoteHome(); }
  AgentSSHResult ssh(const std::string& command, std::optional<std::string> input = std::nullopt,
                     double timeout = 40) {
    // "devbox" is the host name these tests connect to, through the server's own ssh program
    // instead of the one on the PATH.
    return agentRunSSH({"devbox", command}, input, timeout, server->sshProgram());
  }

  // Order matters here: members are destroyed last to first, so the server goes while the folder
  // it runs in still exists.
  TempHome home;
  std::unique_ptr<SSHServer> server;
};

// An sshd that does not run as root can log in only the account it runs as, so the tests use their
// own user name. "root" is the fallback for a user id without a passwd entry.
std::string user() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_name : "root";
}

}  // namespace

TEST_F(RemoteHost, DeploymentWritesScriptHostSettingsAndHomes) {
  // One group belongs to the user and one is ours from another path. The deployment has to keep
  // the first and replace the second.
  writeText(remote() / ".claude/settings.json",
            R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"mine"}]},)"
            R"({"hooks":[{"type":"command","command":"/x/zarn-nimbar-hook claude"}]}]}})");
  writeText(remote() / ".claude/settings.json.zarn-nimbar.bak", "first");
  fs::create_directories(remote() / ".codex");
  // Another host's home is already recorded and must still be there after this deployment adds its
  // own.
  ASSERT_TRUE(saveAgentRemoteHomes(home.path(), {{"old", "/home/old"}}));
  const std::string host = user() + "@devbox";

  const auto statuses = agentDeployRemotes({host}, home.path(), server->sshProgram());

  EXPECT_EQ(statuses, (std::map<std::string, std::string>{{host, "Deployed"}}));
  EXPECT_EQ(readText(remote() / ".zarn-nimbar/bin/zarn-nimbar-hook"), std::string(agentHookScript));
  EXPECT_TRUE(fs::status(remote() / ".zarn-nimbar/bin/zarn-nimbar-hook").permissions() == fs::perms(0755));
  EXPECT_EQ(readText(remote() / ".zarn-nimbar/host"), "devbox");
  const Json claude = Json::parse(readText(remote() / ".claude/settings.json"));
  EXPECT_EQ(claude["hooks"]["Stop"][0]["hooks"][0]["command"], "mine");
  // One group of the user's and one new one of ours; a third would mean that the old /x/ entry had
  // stayed.
  EXPECT_EQ(claude["hooks"]["Stop"].size(), 2u);
  EXPECT_EQ(readText(remote() / ".claude/settings.json.zarn-nimbar.bak"), "first");
  EXPECT_EQ(Json::parse(readText(remote() / ".codex/hooks.json"))["hooks"].size(), 10u);
  EXPECT_EQ(loadAgentRemoteHomes(home.path()),
            (std::map<std::string, std::string>{{"old", "/home/old"}, {host, remote().string()}}));

  // Homes that cannot be saved: the host is deployed and says it gets no tunnel.
  FilesFault unwritable(FilesFault::unwritable, agentRemoteHomesURL(home.path()).parent_path());
  EXPECT_EQ(agentDeployRemotes({host}, home.path(), server->sshProgram()),
            (std::map<std::string, std::string>{{host, "Deployed, but its home couldn't be saved, so no tunnel starts"}}));
}

TEST_F(RemoteHost, DeploymentFailuresRecordNoHome) {
  // A remote PATH with the shell tools but no python3.
  const fs::path bare = home / "bare-bin";
  fs::create_directories(bare);
  // Links to just these four tools let the script run up to the point where it needs python3.
  for (const char* tool : {"sh", "cat", "mkdir", "chmod"}) fs::create_symlink(fs::path("/bin") / tool, bare / tool);
  const struct {
    std::string name, host;
    std::function<void()> setup;
    std::string status;  // the status begins with it
    std::string detail;  // and holds it
  } cases[] = {
      {"no python3", "devbox", [&] { server->setRemotePath(bare.string()); },
       "python3 is missing on the remote, so the hooks weren't merged", ""},
      {"unparsable settings", "devbox", [&] { writeText(remote() / ".claude/settings.json", "{\"hooks\": "); },
       "Failed: ~/.claude/settings.json: JSONDecodeError: Expecting value", ""},
      {"unknown host key", "stranger", [] {}, "Failed: ", "Host key verification failed"},
  };
  for (const auto& c : cases) {
    // Each case starts without the results of the one before. The remote PATH has to be reset as
    // well, or the missing python3 of the first case would also decide the second.
    fs::remove_all(remote() / ".claude");
    fs::remove_all(remote() / ".zarn-nimbar");
    fs::remove(home / "sshd/remote-path");
    c.setup();
    const auto deployment = agentDeployRemote(c.host, server->sshProgram());
    EXPECT_TRUE(deployment.status.starts_with(c.status)) << c.name << ": " << deployment.status;
    EXPECT_NE(deployment.status.find(c.detail), std::string::npos) << c.name << ": " << deployment.status;
    // "Failed: " is 8 characters, which leaves at most 121 for the reason. Measuring a QString
    // counts UTF-16 units, so letters that take several bytes in UTF-8 do not use up the limit
    // faster.
    EXPECT_LE(QString::fromStdString(deployment.status).size(), 8 + 121) << c.name;
    // Without a home there is nothing to record for the host, and so no path for a tunnel.
    EXPECT_FALSE(deployment.home) << c.name;
  }
  // Without python3 the script and the host file are in place all the same;
  // settings that could not be read stay as they were.
  server->setRemotePath(bare.string());
  (void)agentDeployRemote("devbox", server->sshProgram());
  // The last case cleared the remote folders and never got in, so these files can only come from
  // the run just above.
  EXPECT_EQ(readText(remote() / ".zarn-nimbar/bin/zarn-nimbar-hook"), std::string(agentHookScript));
  EXPECT_EQ(readText(remote() / ".zarn-nimbar/host"), "devbox");
  // The settings are missing because that last case removed the folder and the merge, which would
  // have written them, needs python3.
  EXPECT_FALSE(fs::exists(remote() / ".claude/settings.json"));
}

TEST_F(RemoteHost, RunsReportStatusOutputAndTimeOut) {
  EXPECT_EQ(ssh("echo out; echo err >&2; exit 3").status, 3);
  // Both streams come back as one text, in the order in which they were written.
  EXPECT_EQ(ssh("echo out; echo err >&2; exit 3").output, "out\nerr\n");
  // Without input, standard input is empty rather than the caller's.
  EXPECT_EQ(ssh("cat; echo done").output, "done\n");
  EXPECT_EQ(ssh("cat", std::string("fed\n")).output, "fed\n");

  const auto slow = ssh("sleep 30", std::nullopt, 1);
  // Negative numbers mark runs that ended without an exit status of their own: -2 for a timeout
  // and -1 for a program that did not start. Real exit statuses are 0 to 255, so the two cannot be
  // confused.
  EXPECT_EQ(slow.status, -2);
  EXPECT_EQ(slow.output, "Timed out");

  const auto missing = agentRunSSH({"devbox", "true"}, std::nullopt, 5, (home / "no-ssh").string());
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.output, "ssh");
}

TEST_F(RemoteHost, StaleSocketCleanupRemovesExactlyThePathGiven) {
  // The name holds a quote, spaces, a dollar sign and a semicolon, each of which the remote shell
  // would act on. The right file goes only if the whole path arrives as a single quoted word, and
  // the neighbour "it" has to survive.
  const fs::path stale = remote() / "it's a $HOME; sock";
  writeText(stale, "");
  writeText(remote() / "it", "");
  EXPECT_EQ(ssh(agentRemoteSocketCleanup(stale.string())).status, 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(remote() / "it"));
}
