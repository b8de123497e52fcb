// Hook payloads name the files the panel then reads (a session's
// transcript). A payload that names a device or a FIFO must cost no more
// than one that names a missing file: 200 such sessions through the real
// agent socket of the installed panel (temporary home), in a child process
// of their own each, whose peak memory the parent compares.
#include "agents/hooks/agent_hooks.h"
#include "core/background.h"
#include "core/paths.h"
#include "model/nimbar_model.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_composition.h"
#include "panel/nimbar_install.h"
#include "spawn_process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimbar {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildPath = "NIMBAR_HOSTILE_TRANSCRIPT";
constexpr int kSessions = 200;

void sendEnvelope(const fs::path& socket, const std::string& text) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer[256];
    while (::recv(fd, answer, sizeof answer, 0) > 0) {
    }
  }
  ::close(fd);
}

// A Claude session that stopped, naming `transcript`: the panel reads the
// transcript's tail for the reply.
std::string stopEvent(int session, const std::string& transcript) {
  return nlohmann::json{{"v", 2},
                        {"mode", "send"},
                        {"source", "claude"},
                        {"payload",
                         {{"hook_event_name", "Stop"},
                          {"session_id", "hostile-" + std::to_string(session)},
                          {"cwd", "/tmp"},
                          {"transcript_path", transcript}}}}
             .dump() +
         "\n";
}

// The process's peak resident memory in KiB.
long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Runs the event loop for `ms` milliseconds.
void pump(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(HostileTranscripts, ChildTakesTheSessions) {
  const char* transcript = std::getenv(kChildPath);
  if (!transcript) GTEST_SKIP() << "runs as the child of the test below";
  const fs::path home = std::getenv("HOME");
  (void)AgentHooks(home).install("claude");
  nimbarInstall(nullptr, [&] {
    NimbarControllerServices services = nimbarDesktopServices();
    services.agents = std::make_unique<NimbarHubAgents>(home);
    return services;
  });
  auto* controller = nimbarInstalledController();
  ASSERT_NE(controller, nullptr);
  const fs::path socket = agentSocketPath(home);
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(socket); }, 20000));
  std::thread clients([&] {
    for (int i = 0; i < kSessions; ++i) sendEnvelope(socket, stopEvent(i, transcript));
  });
  const bool applied = test::waitUntil(
      [&] { return controller->nimbarModel().agents().size() >= static_cast<size_t>(kSessions); }, 60000);
  clients.join();
  ASSERT_TRUE(applied) << controller->nimbarModel().agents().size() << " sessions";
  // Every read the sessions started has ended (a read that never ends, of
  // a device or a FIFO, fails here), also after the periodic transcript
  // watch had its turn.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(test::waitUntil([] { return background::finish(std::chrono::milliseconds(0)); }, 30000))
        << "reads still running";
    pump(1000);
  }
  std::printf("peak=%ld\n", peakKiB());
  std::fflush(stdout);
  nimbarDestroy();
}

struct ChildRun {
  long peak = -1;
  std::string failure;
};

ChildRun runChild(const std::string& transcript) {
  test::TempHome home;
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (const auto eq = text.find('='); eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  env["HOME"] = home.path().string();
  env["XDG_CONFIG_HOME"] = home.configHome().string();
  env["QT_QPA_PLATFORM"] = "offscreen";
  env[kChildPath] = transcript;
  const fs::path errors = home / "child.log";
  const test::ChildCase child = test::runTestCase("HostileTranscripts.ChildTakesTheSessions", env, errors);
  if (!child.started) return {-1, "child did not start"};
  const std::string& text = child.output;
  ChildRun run;
  if (const auto at = text.find("peak="); at != std::string::npos) run.peak = std::atol(text.c_str() + at + 5);
  if (!child.exitedCleanly() || run.peak <= 0)
    run.failure = text + "\n" + test::readText(errors);
  return run;
}

TEST(HostileTranscripts, DevicesAndFifosCostNoMoreThanAMissingFile) {
  test::TempHome scratch;
  const fs::path fifo = scratch / "transcript.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ChildRun missing = runChild((scratch / "no-such-transcript.jsonl").string());
  ASSERT_TRUE(missing.failure.empty()) << missing.failure;
  for (const std::string& hostile : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo.string()}) {
    SCOPED_TRACE(hostile);
    const ChildRun run = runChild(hostile);
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_LE(run.peak, 2 * missing.peak) << "peak " << run.peak << " KiB against " << missing.peak
                                          << " KiB with a missing file";
  }
}

}  // namespace
}  // namespace nimbar
