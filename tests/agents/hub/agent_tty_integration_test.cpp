// The terminal probe against real pseudo-terminals: `script` gives each
// command its own pty as controlling terminal.

#include "agents/hub/agent_prune.h"
#include "hub_client.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace nimbar;

namespace {

// The terminal of the first child of `pid` (its standard input), once the
// child runs.
std::string childTerminal(qint64 pid) {
  std::string tty;
  // The child may not be listed yet, or its standard input may not be a pty yet, so each poll
  // looks both up anew. If the wait runs out, tty stays empty, which the tests check before
  // probing.
  test::waitUntil([&] {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    qint64 child = 0;
    if (!(children >> child)) return false;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/fd/0", ec);
    if (ec || target.string().rfind("/dev/pts/", 0) != 0) return false;
    tty = target.string();
    return true;
  });
  return tty;
}

struct PtyCommand {
  explicit PtyCommand(const QString& command) {
    // The typescript goes to /dev/null, as only the pty matters here. The start must be waited
    // for, since the process id read below exists only from then on.
    process.start("script", {"-q", "-e", "-c", command, "/dev/null"});
    EXPECT_TRUE(process.waitForStarted(10000));
    tty = childTerminal(process.processId());
  }
  ~PtyCommand() {
    process.kill();
    process.waitForFinished(5000);
  }
  QProcess process;
  std::string tty;
};

}  // namespace

TEST(AgentTTYAlive, RealTerminals) {
  if (test::kSkipQProcessTests) GTEST_SKIP() << test::kQProcessSpoilsThreadSanitizer;
  PtyCommand agent("sleep 30");
  // `read` is a shell builtin, so only a shell sits on this terminal, whereas `sleep` is a program
  // of its own.
  PtyCommand shellOnly("read line");
  ASSERT_FALSE(agent.tty.empty());
  ASSERT_FALSE(shellOnly.tty.empty());
  // Give the shell time to exec its command before probing.
  test::waitUntil([&] { return agentTTYAlive(agent.tty); }, 3000);

  EXPECT_TRUE(agentTTYAlive(agent.tty)) << "a non-shell process keeps the terminal alive";
  EXPECT_FALSE(agentTTYAlive(shellOnly.tty)) << "only a shell waits there: the agent has gone";
  // Once `script` is gone its side of the pty closes, so the path still kept in agent.tty now
  // names a closed terminal.
  agent.process.kill();
  agent.process.waitForFinished(5000);
  EXPECT_TRUE(test::waitUntil([&] { return !agentTTYAlive(agent.tty); }, 5000)) << "closed terminal";
}

TEST(AgentTTYAlive, ClosedTerminalsInOnePass) {
  if (test::kSkipQProcessTests) GTEST_SKIP() << test::kQProcessSpoilsThreadSanitizer;
  PtyCommand agent("sleep 30");
  PtyCommand shellOnly("read line");
  ASSERT_FALSE(agent.tty.empty());
  ASSERT_FALSE(shellOnly.tty.empty());
  test::waitUntil([&] { return agentTTYAlive(agent.tty); }, 3000);
  // A path that names no terminal counts as closed, just like one where only a shell waits.
  const std::set<std::string> all = {agent.tty, shellOnly.tty, "/dev/pts/does-not-exist"};
  EXPECT_EQ(agentClosedTerminals(all), (std::set<std::string>{shellOnly.tty, "/dev/pts/does-not-exist"}));
}
