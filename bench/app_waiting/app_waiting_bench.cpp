// Permission requests waiting for the user in the built application, started
// as a user runs it (its own process, offscreen, a temporary home with
// Claude Code's hooks installed, the first-run tour done and in-panel
// approvals on). `waiting` requests of an MCP tool arrive, each with 40
// values of 400 characters holding Markdown marks, and stay unanswered while
// another session sends 2 events a second. Throughout, a prober asks the
// main thread for an answer on ~/.zarn-nimbar/app.sock every 100 ms, as a
// second launch does; its worst wait is the iteration's time. The same run
// with no waiting request is the baseline.
// Goals: 5 waiting requests answer within 100 ms and the application's
// resident memory grows by under 100 MB; 200 waiting requests answer within
// 1 s and grow by under 300 MB.
// Large inputs: 6 waiting requests whose tool input holds 2 MiB of empty
// JSON objects, beside the same bytes as one text value; their figure is
// the growth of resident memory (its peak included). Goal: within 400 MB.
// NIMBAR_BENCH_APP runs another build.

#include "agents/hooks/agent_hooks.h"
#include "app_process.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "ratio_reporter.h"
#include "socket_load.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSettle = 3;       // seconds after start before the requests
constexpr double kEventsFor = 20;   // seconds of the other session's events
constexpr int kValues = 40;
constexpr size_t kValueLength = 400;
constexpr int kLargeRequests = 6;
constexpr size_t kLargeInput = 2 << 20;

void prepareHome(const fs::path& home) {
  if (AgentHooks(home).install("claude")) std::abort();
  bench::markFirstRunDone(home / ".config");
  DefaultsStore store(home / ".config" / "zarn-nimbar" / "defaults.json");
  NimbarPreferences prefs;
  prefs.agentApprovals = true;
  saveNimbarPreferences(store, prefs);
}

// A value of `kValueLength` characters with headings, emphasis, code and
// links in it.
std::string markdownValue(int request, int value) {
  std::string text = "## Step " + std::to_string(request) + "." + std::to_string(value) + "\n";
  while (text.size() < kValueLength)
    text += "Some **bold** words, `inline code`, a [link](https://example.com/doc) and _emphasis_.\n- item\n";
  text.resize(kValueLength);
  return text;
}

std::string waitEnvelope(int request) {
  std::string input = "{";
  for (int v = 0; v < kValues; ++v) {
    if (v > 0) input += ",";
    std::string value;
    for (char c : markdownValue(request, v)) {
      if (c == '\n')
        value += "\\n";
      else
        value += c;
    }
    // Keys the card renders as Markdown.
    input += "\"part" + std::to_string(v) + "_prompt\":\"" + value + "\"";
  }
  input += "}";
  const std::string session = "waiting-" + std::to_string(request);
  return R"({"v":2,"mode":"wait","source":"claude","payload":{"hook_event_name":"PermissionRequest","session_id":")" +
         session + R"(","cwd":"/work/bench","tool_name":"mcp__docs__publish","tool_input":)" + input + "}}\n";
}

// A request whose input holds kLargeInput bytes of empty objects, or the
// same bytes as one text.
std::string largeEnvelope(int request, bool objects) {
  std::string items;
  items.reserve(kLargeInput);
  while (items.size() + 3 <= kLargeInput) items += items.empty() ? "{}" : ",{}";
  const std::string value = objects ? "[" + items + "]" : "\"" + items + "\"";
  const std::string session = "large-" + std::to_string(request);
  return R"({"v":2,"mode":"wait","source":"claude","payload":{"hook_event_name":"PermissionRequest","session_id":")" +
         session + R"(","cwd":"/work/bench","tool_name":"mcp__docs__publish","tool_input":{"items":)" + value +
         "}}}\n";
}

std::string busyEnvelope(int index) {
  const char* event = index % 2 == 0 ? "PreToolUse" : "PostToolUse";
  return std::string(R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":")") + event +
         R"(","session_id":"busy","cwd":"/work/busy","tool_name":"Read","tool_input":{"file_path":"/work/busy/f)" +
         std::to_string(index) + R"(.txt"},"tool_response":{"ok":true}}})" + "\n";
}

// One hand-over a second launch could send, refused by the listener; the
// time until it hangs up is the main thread's answer time.
double answerSeconds(const fs::path& socket) {
  const auto start = Clock::now();
  const int fd = bench::connectTo(socket);
  bench::sendAll(fd, "[1]");
  ::shutdown(fd, SHUT_WR);
  bench::readToEnd(fd);
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double residentMegabytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

struct Figures {
  double worstAnswer = 0;
  double growth = 0;
  int probes = 0;
};

// The built application, or the one NIMBAR_BENCH_APP names (an earlier
// build, to compare).
fs::path appPath() {
  const char* other = std::getenv("NIMBAR_BENCH_APP");
  return other && *other ? fs::path(other) : fs::path(NIMBAR_APP_PATH);
}

Figures runOnce(int waiting, const std::function<std::string(int)>& envelopeOf = waitEnvelope) {
  bench::AppProcess app(appPath(), {prepareHome, std::nullopt});
  bench::awaitServing(app);
  const fs::path agents = agentSocketPath(app.home());
  const fs::path reopen = app.home() / ".zarn-nimbar" / "app.sock";
  if (!app.awaitReady([&] { return fs::exists(reopen); })) std::abort();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
  const double before = residentMegabytes(app.pid());

  std::atomic<bool> done{false};
  Figures figures;
  double peak = before;
  std::thread prober([&] {
    while (!done) {
      figures.worstAnswer = std::max(figures.worstAnswer, answerSeconds(reopen));
      ++figures.probes;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Sampled on its own, so a stalled main thread does not hide the peak.
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, residentMegabytes(app.pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<int> held;
  for (int i = 0; i < waiting; ++i) {
    const int fd = bench::connectTo(agents);
    bench::sendAll(fd, envelopeOf(i));
    ::shutdown(fd, SHUT_WR);  // the request stays held until the connection closes
    held.push_back(fd);
  }
  const auto end = Clock::now() + std::chrono::duration<double>(kEventsFor);
  for (int i = 0; Clock::now() < end; ++i) {
    bench::runClients(agents, 1, 1, [i](int, int) { return busyEnvelope(i); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  done = true;
  prober.join();
  sampler.join();
  figures.growth = std::max(peak, residentMegabytes(app.pid())) - before;
  for (int fd : held) ::close(fd);
  return figures;
}

void BM_AppWaitingRequests(benchmark::State& state) {
  Figures figures;
  for (auto _ : state) {
    figures = runOnce(static_cast<int>(state.range(0)));
    state.SetIterationTime(figures.worstAnswer);
  }
  state.counters["worst_answer_ms"] = figures.worstAnswer * 1000;
  state.counters["rss_growth_mb"] = figures.growth;
  state.counters["probes"] = figures.probes;
}

BENCHMARK(BM_AppWaitingRequests)->Arg(5)->Arg(200)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The growth in MB, shown as ms, so the ratio line divides the growths.
void BM_AppWaitingLargeInputs(benchmark::State& state) {
  const bool objects = state.range(0) != 0;
  Figures figures;
  for (auto _ : state) {
    figures = runOnce(kLargeRequests, [objects](int i) { return largeEnvelope(i, objects); });
    state.SetIterationTime(std::max(figures.growth, 0.001) / 1000);
  }
  state.counters["worst_answer_ms"] = figures.worstAnswer * 1000;
  state.counters["rss_growth_mb"] = figures.growth;
}

BENCHMARK(BM_AppWaitingLargeInputs)
    ->ArgName("objects")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_AppWaitingRequests/5", "BM_AppWaitingRequests/0",
        "worst answer on app.sock, 5 waiting requests / none (goal: within 100 ms, growth under 100 MB)",
        RatioReporter::Compare::cost},
       {"BM_AppWaitingRequests/200", "BM_AppWaitingRequests/0",
        "worst answer on app.sock, 200 waiting requests / none (goal: within 1 s, growth under 300 MB)",
        RatioReporter::Compare::cost},
       {"BM_AppWaitingLargeInputs/objects:1", "BM_AppWaitingLargeInputs/objects:0",
        "resident growth, 6 waiting requests of 2 MiB of empty objects / the same bytes as one text (goal: within "
        "400 MB)",
        RatioReporter::Compare::cost}});
}
