#include "agents/hooks/agent_hooks.h"
#include "child_process.h"
#include "core/files.h"
#include "core/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace nimbar {
namespace {

// Runs the installed hook script as an agent tool would, with the event on
// its standard input.
int runHook(const test::TempHome& home, const std::string& event) {
  test::writeText(home / "event.json", event);
  std::string command = "HOME='" + home.path().string() + "' '" +
                        (hooksHome(home.path()) / "bin" / "zarn-nimbar-hook").string() +
                        "' claude < '" + (home / "event.json").string() + "' > /dev/null 2>&1";
  return std::system(command.c_str());
}

// The application started headless in `home` with the agent hooks
// installed, once it serves the agent socket; with `descriptorLimit`, it may
// open no more files than that.
struct HeadlessApp {
  const test::TempHome& home;
  std::unique_ptr<test::ChildProcess> app;
  std::filesystem::path socket = agentSocketPath(home.path());
  std::filesystem::path pidFile = agentPidPath(home.path());

  explicit HeadlessApp(const test::TempHome& at, std::optional<int> descriptorLimit = std::nullopt) : home(at) {
    AgentHooks hooks(home.path());
    EXPECT_FALSE(hooks.install());
    EXPECT_TRUE(hooks.installed());
    auto env = test::environmentWith({{"HOME", home.path().string()},
                                      {"XDG_CONFIG_HOME", home.configHome().string()},
                                      {"QT_QPA_PLATFORM", "offscreen"}});
    env.erase("DISPLAY");
    const auto program = test::binaryDir() / "ZarnNimbar";
    if (descriptorLimit)
      app = std::make_unique<test::ChildProcess>(
          "/bin/sh", std::vector<std::string>{"-c", "ulimit -n " + std::to_string(*descriptorLimit) + " && exec \"$0\"",
                                              program.string()},
          env, home / "app.log");
    else
      app = std::make_unique<test::ChildProcess>(program, std::vector<std::string>{}, env, home / "app.log");
  }
  bool serving() {
    return app->started() && test::waitUntil(
                                 [&] {
                                   auto pid = readFile(pidFile);
                                   return !app->running() ||
                                          (pid && std::atoi(pid->c_str()) == app->pid() && std::filesystem::exists(socket));
                                 },
                                 20000) &&
           app->running();
  }
};

// One connection as the hook script makes it: connect (again while the
// listen queue is full), write, shut the writing side, read the answer
// until the application closes.
std::string exchangeOnSocket(const std::filesystem::path& socket, const std::string& data) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
    ::close(fd);
    fd = -1;
    std::this_thread::yield();
  }
  if (fd < 0) return "(no connection)";
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char piece[4096];
  for (ssize_t n; (n = ::read(fd, piece, sizeof(piece))) > 0;) answer.append(piece, size_t(n));
  ::close(fd);
  return answer;
}

std::string claudeEnvelope(const std::string& mode, const std::string& payload) {
  return R"({"v":2,"mode":")" + mode + R"(","source":"claude","payload":)" + payload + "}\n";
}

// Headless, with the agent hooks installed: the application serves the agent
// socket, keeps the sessions that arrive, and cleans up when it quits.
TEST(AgentSocket, HeadlessApplicationServesTheSocketAndCleansUpOnQuit) {
  test::TempHome home;
  HeadlessApp running(home);
  auto& app = *running.app;
  const auto& socket = running.socket;
  const auto& pidFile = running.pidFile;
  ASSERT_TRUE(running.serving()) << test::readText(home / "app.log");

  ASSERT_EQ(runHook(home, R"({"hook_event_name":"SessionStart","session_id":"s-app-1","cwd":"/tmp"})"), 0);
  ASSERT_EQ(runHook(home, R"({"hook_event_name":"UserPromptSubmit","session_id":"s-app-1","prompt":"hello"})"), 0);
  const auto sessions = hooksHome(home.path()) / "sessions.json";
  ASSERT_TRUE(test::waitUntil(
      [&] { return test::readText(sessions).find("s-app-1") != std::string::npos; }, 20000))
      << test::readText(home / "app.log");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << test::readText(home / "app.log");
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(std::filesystem::exists(pidFile));
  EXPECT_NE(test::readText(sessions).find("hello"), std::string::npos);
}

// A burst of new sessions from 16 senders, as parallel agents start, whose
// tools then keep reporting: the sessions file is written while the events
// keep coming (the save does not wait for a quiet second), and the danger
// guard answers a hook in the middle of it.
TEST(AgentSocket, ABurstOfNewSessionsIsSavedWhileItLastsAndTheGuardStillAnswers) {
  test::TempHome home;
  HeadlessApp running(home);
  ASSERT_TRUE(running.serving()) << test::readText(home / "app.log");
  constexpr int kSenders = 16, kSessionsEach = 128;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (int k = 0; k < kSenders; ++k)
    senders.emplace_back([&, k] {
      const auto send = [&](int session, const std::string& event, const std::string& more) {
        exchangeOnSocket(running.socket, claudeEnvelope("send", R"({"hook_event_name":")" + event +
                                                                    R"(","session_id":"burst-)" + std::to_string(session) +
                                                                    R"(","cwd":"/tmp")" + more + "}"));
        ++sent;
      };
      for (int i = 0; i < kSessionsEach && !stop; ++i) {
        send(k * kSessionsEach + i, "SessionStart", "");
        send(k * kSessionsEach + i, "UserPromptSubmit", R"(,"prompt":"one of many")");
      }
      for (int i = 0; !stop; i = (i + 1) % kSessionsEach)
        send(k * kSessionsEach + i, "PostToolUse", R"(,"tool_name":"Read","tool_input":{"file_path":"/tmp/a"})");
    });
  const auto sessions = hooksHome(home.path()) / "sessions.json";
  const bool saved =
      test::waitUntil([&] { return test::readText(sessions).find("burst-") != std::string::npos; }, 30000);
  const int sentWhenSaved = sent;
  const std::string guard = exchangeOnSocket(
      running.socket,
      claudeEnvelope("guard", R"({"hook_event_name":"PreToolUse","session_id":"burst-guard","tool_name":"Bash",)"
                              R"("tool_input":{"command":"rm -rf ~/x"}})"));
  const int sentWhenGuarded = sent;
  // The burst goes on a little after both, so that they fell inside it.
  test::waitUntil([&] { return sent > sentWhenGuarded + 64; }, 30000);
  stop = true;
  for (auto& sender : senders) sender.join();

  EXPECT_TRUE(saved) << sent << " events sent, " << test::readText(home / "app.log");
  EXPECT_GT(sent, sentWhenGuarded) << "the events kept coming after the save and the guard";
  EXPECT_GT(sentWhenSaved, 0);
  EXPECT_NE(guard.find(R"("permissionDecision":"ask")"), std::string::npos) << guard;
  running.app->signal(SIGTERM);
  EXPECT_EQ(running.app->wait(), 0) << test::readText(home / "app.log");
}

// 3,000 connections that never write, at a limit of 256 or 1,024 open
// files: the application keeps descriptors for itself (its event loops,
// timers and files) instead of spending them all on silent connections, and
// a guard request sent after them is answered.
TEST(AgentSocket, SilentConnectionsAtTheDescriptorLimitLeaveTheApplicationRunningAndTheGuardAnswered) {
  constexpr int kSilent = 3000;
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_cur < kSilent + 256) {
    own.rlim_cur = std::min<rlim_t>(own.rlim_max, kSilent + 256);
    ::setrlimit(RLIMIT_NOFILE, &own);
  }
  ASSERT_GE(own.rlim_cur, rlim_t(kSilent + 64)) << "this process cannot hold the connections";
  for (int limit : {256, 1024}) {
    SCOPED_TRACE(limit);
    test::TempHome home;
    HeadlessApp running(home, limit);
    ASSERT_TRUE(running.serving()) << test::readText(home / "app.log");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, running.socket.c_str(), sizeof(address.sun_path) - 1);
    std::vector<int> silent;
    for (int tries = 0; silent.size() < size_t(kSilent) && tries < 100000; ++tries) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        silent.push_back(fd);
      } else {
        ::close(fd);  // the listen queue is full: again in a moment
        std::this_thread::yield();
      }
    }
    ASSERT_EQ(silent.size(), size_t(kSilent));
    const std::string guard = exchangeOnSocket(
        running.socket,
        claudeEnvelope("guard", R"({"hook_event_name":"PreToolUse","session_id":"flood","tool_name":"Bash",)"
                                R"("tool_input":{"command":"rm -rf ~/x"}})"));
    EXPECT_NE(guard.find(R"("permissionDecision":"ask")"), std::string::npos) << guard;
    for (int fd : silent) ::close(fd);
    EXPECT_TRUE(running.app->running()) << test::readText(home / "app.log");
    running.app->signal(SIGTERM);
    EXPECT_EQ(running.app->wait(), 0) << test::readText(home / "app.log");
  }
}

}  // namespace
}  // namespace nimbar
