// Cost of one observed hook event through the hook script, against a bare
// `nc -U` send of the same envelope measured in the same run, and the cost
// of the script's terminal walk through /proc against the same script asking
// ps instead. Every run is a real process on a real Unix socket; no
// controlling terminal, so the walk visits all four processes (its worst
// case). Prints the ratios at the end.

#include "agents/hooks/hook_script.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Accepts connections, reads each to its final line feed and closes it.
class SinkServer {
 public:
  explicit SinkServer(const fs::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 64) != 0)
      std::abort();
    thread_ = std::thread([this] { serve(); });
  }
  ~SinkServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  void serve() {
    while (!stop_) {
      int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      char buffer[65536];
      for (;;) {
        ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0 || buffer[n - 1] == '\n') break;
      }
      ::close(connection);
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs argv with `input` on standard input and HOME set; waits for the end.
void run(const std::vector<std::string>& argv, const std::string& input, const fs::path& home,
         const std::vector<std::string>& extraEnv = {}) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> envStrings{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> env;
  for (auto& entry : envStrings) env.push_back(entry.data());
  env.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

struct Fixture {
  fs::path home = nimbar::bench::scratchFolder("nimbar-hook-bench");
  fs::path socket = home / ".zarn-nimbar/agents.sock";
  fs::path script = home / "hook.sh";
  fs::path psScript = home / "hook-ps.sh";
  std::string event = R"({"session_id":"b1","hook_event_name":"PostToolUse","tool_name":"Bash"})";
  std::unique_ptr<SinkServer> server;

  Fixture() {
    fs::create_directories(socket.parent_path());
    const std::string text(nimbar::agentHookScript);
    writeFile(script, text);
    // Without /proc, as elsewhere: neither the read-along of the first stat
    // lines nor the walk's own reads.
    std::string ps = text;
    const std::string probe = "[ -r \"/proc/$at/stat\" ]";
    for (auto at = ps.find(probe); at != std::string::npos; at = ps.find(probe)) ps.replace(at, probe.size(), "false");
    writeFile(psScript, ps);
    server = std::make_unique<SinkServer>(socket);
  }
  ~Fixture() {
    server.reset();
    fs::remove_all(home);
  }
};

std::unique_ptr<Fixture> shared;

Fixture& fixture() {
  if (!shared) shared = std::make_unique<Fixture>();
  return *shared;
}

void BM_HookScriptSend(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) run({"/bin/sh", f.script.string(), "claude"}, f.event, f.home);
}
BENCHMARK(BM_HookScriptSend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareNcSend(benchmark::State& state) {
  auto& f = fixture();
  const std::string envelope = "{\"v\":2,\"source\":\"claude\",\"mode\":\"send\",\"payload\":" + f.event + "}\n";
  for (auto _ : state)
    run({"/bin/sh", "-c", "exec nc -w 2 -U \"$0\"", f.socket.string()}, envelope, f.home);
}
BENCHMARK(BM_BareNcSend)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every variable the script reads holds 100 KB (a "/" and a long tail), as a
// misbehaving tool could leave them: the script must not slow down. The
// baseline carries the same bytes in variables the script never reads, since
// every program it starts copies the whole environment.
std::vector<std::string> largeEnvironment(bool read) {
  static const char* names[] = {"FENWA_AGENT_DIR", "TERM_PROGRAM", "ITERM_SESSION_ID", "WARP_FOCUS_URL",
                                "CODEX_INTERNAL_ORIGINATOR_OVERRIDE", "DEEPSEEK_MODEL", "DEEPSEEK_SESSION_ID",
                                "DEEPSEEK_TOOL_ARGS", "DEEPSEEK_TOOL_NAME", "DEEPSEEK_WORKSPACE"};
  const std::string tail = "/" + std::string(100 * 1024, 'x');
  std::vector<std::string> env;
  for (size_t i = 0; i < std::size(names); ++i)
    env.push_back((read ? std::string(names[i]) : "NIMBAR_BENCH_PAD_" + std::to_string(i)) + "=" + tail);
  return env;
}

void BM_HookScriptSendHostileEnvironment(benchmark::State& state) {
  auto& f = fixture();
  const auto env = largeEnvironment(true);
  for (auto _ : state) run({"/bin/sh", f.script.string(), "claude"}, f.event, f.home, env);
}
BENCHMARK(BM_HookScriptSendHostileEnvironment)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HookScriptSendLargeUnreadEnvironment(benchmark::State& state) {
  auto& f = fixture();
  const auto env = largeEnvironment(false);
  for (auto _ : state) run({"/bin/sh", f.script.string(), "claude"}, f.event, f.home, env);
}
BENCHMARK(BM_HookScriptSendLargeUnreadEnvironment)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HookScriptSendWalkingWithPs(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) run({"/bin/sh", f.psScript.string(), "claude"}, f.event, f.home);
}
BENCHMARK(BM_HookScriptSendWalkingWithPs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  const int rc = nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_HookScriptSend", "BM_BareNcSend", "hook script send / bare nc send", RatioReporter::Compare::cost},
       {"BM_HookScriptSendWalkingWithPs", "BM_HookScriptSend", "terminal walk with ps / with /proc (whole script)",
        RatioReporter::Compare::cost},
       {"BM_HookScriptSendHostileEnvironment", "BM_HookScriptSendLargeUnreadEnvironment",
        "hook script with 100 KB in every variable it reads / in variables it never reads",
        RatioReporter::Compare::cost, "<= 1.2"}});
  shared.reset();
  return rc;
}
