// Memory the built application keeps after a flood, started as a user runs
// it (its own process, offscreen, a temporary home with Claude Code's hooks
// installed, the first-run tour done and in-panel approvals on). Each flood
// runs beside its baseline, the same envelopes sent as plain events of one
// session in an ordinary folder (the same bytes), each in a fresh process:
//  - requests: 40 permission requests (mode `wait`) of new sessions, each
//    with a 4 MiB tool input (an MCP tool's value, which the card shows
//    cut), each hung up 0.3 s after it was sent;
//  - ignored: 6,000 `PreToolUse` events of 32 KiB from new sessions in the
//    folder "/", which the application leaves alone;
//  - sessions: 8 senders of 2,500 `PostToolUse` events each, every one from
//    a new session that is busy running a tool.
// The figure is the growth of the application's resident memory from before
// the flood to after it, once the main thread answers on app.sock again and
// 3 s passed; each run's iteration time is that growth in MB, shown as ms,
// so the ratio lines divide the growths. Goal: each flood within 100 MB of
// its baseline. The worst app.sock answer during the flood is a counter.
//
// A storm of requests runs beside the same storm of events, at a descriptor
// limit of 20,000 and of 1,024: 8 senders for 20 s, each sending
// permission requests of 40 values of 400 characters, every one from a new
// session and hung up at once (the baseline: the same envelopes as
// `PostToolUse` events). Its figure is the growth 30 s after the storm; its
// counters are the peak, the requests sent and the worst app.sock answer
// from 10 s after the storm on. Goals: that answer within 2 s, the growth
// within 150 MB of the events'.
// NIMBAR_BENCH_APP runs another build.

#include "app_probe.h"
#include "app_process.h"
#include "core/defaults_store.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "hooked_app.h"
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
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;

constexpr double kSettle = 3;  // seconds after start, and after the flood
constexpr int kRequests = 40;
constexpr size_t kRequestInput = 4 << 20;
constexpr double kHangUpAfter = 0.3;
constexpr int kIgnored = 6000;
constexpr size_t kIgnoredInput = 32 << 10;
constexpr int kSenders = 8;
constexpr int kSessionsPerSender = 2500;

enum Flood { requests, ignored, sessions };

constexpr double kStormFor = 20;
constexpr double kStormAnswerFrom = 10;  // seconds after the storm
constexpr double kStormSettle = 30;      // seconds after the storm
constexpr int kStormRows = 40;
constexpr size_t kStormRowLength = 400;

void prepareHome(const fs::path& home) {
  bench::HookedApp::prepare(home);
  DefaultsStore store(home / ".config" / "zarn-nimbar" / "defaults.json");
  NimbarPreferences prefs;
  prefs.agentApprovals = true;
  saveNimbarPreferences(store, prefs);
}

// One envelope of a flood; `plain` makes it an ordinary event of the one
// session "plain" in an ordinary folder, with the same input.
std::string envelope(Flood flood, int index, bool plain, const std::string& input) {
  std::string event = flood == requests ? "PermissionRequest" : flood == ignored ? "PreToolUse" : "PostToolUse";
  std::string mode = flood == requests ? "wait" : "send";
  std::string session = std::string(flood == requests ? "request-" : flood == ignored ? "root-" : "busy-") +
                        std::to_string(index);
  std::string cwd = flood == ignored ? "/" : "/work/bench";
  if (plain) {
    event = "PostToolUse";
    mode = "send";
    session = "plain";
    cwd = "/work/bench";
  }
  return R"({"v":2,"mode":")" + mode + R"(","source":"claude","payload":{"hook_event_name":")" + event +
         R"(","session_id":")" + session + R"(","cwd":")" + cwd + R"(","tool_name":"mcp__docs__publish","tool_use_id":"t)" +
         std::to_string(index) + R"(","tool_input":{"data":")" + input + R"("}}})" + "\n";
}

std::string filler(size_t bytes) { return std::string(bytes, 'x'); }

void sendRequests(const fs::path& socket, bool plain) {
  const std::string input = filler(kRequestInput);
  if (plain) {
    bench::runClients(socket, 1, kRequests, [&](int, int i) { return envelope(requests, i, true, input); });
    return;
  }
  for (int i = 0; i < kRequests; ++i) {
    const int fd = bench::connectTo(socket);
    bench::sendAll(fd, envelope(requests, i, false, input));
    ::shutdown(fd, SHUT_WR);  // held until the connection closes
    std::this_thread::sleep_for(std::chrono::duration<double>(kHangUpAfter));
    ::close(fd);
  }
}

void sendFlood(const fs::path& socket, Flood flood, bool plain) {
  if (flood == requests) return sendRequests(socket, plain);
  const std::string input = flood == ignored ? filler(kIgnoredInput) : filler(1000);
  const int perSender = flood == ignored ? kIgnored / kSenders : kSessionsPerSender;
  bench::runClients(socket, kSenders, perSender, [&](int sender, int i) {
    return envelope(flood, sender * perSender + i, plain, input);
  });
}

struct Figures {
  double growth = 0;
  double worstAnswer = 0;
  double peak = 0;
  long sent = 0;
};

// The built application, or the one NIMBAR_BENCH_APP names.
fs::path appPath() {
  const char* other = std::getenv("NIMBAR_BENCH_APP");
  return other && *other ? fs::path(other) : fs::path(NIMBAR_APP_PATH);
}

// The app's own socket once it serves, after the start-up has settled.
fs::path settledAppSocket(const bench::AppProcess& app) {
  bench::awaitServing(app);
  const fs::path socket = app.home() / ".zarn-nimbar" / "app.sock";
  if (!app.awaitReady([&] { return fs::exists(socket); })) std::abort();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
  return socket;
}

Figures runOnce(Flood flood, bool plain) {
  bench::AppProcess app(appPath(), {prepareHome, std::nullopt});
  const fs::path reopen = settledAppSocket(app);
  const double before = bench::residentMegabytes(app.pid());

  Figures figures;
  std::atomic<bool> done{false};
  std::thread prober([&] {
    while (!done) {
      figures.worstAnswer = std::max(figures.worstAnswer, bench::answerSeconds(reopen));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  sendFlood(agentSocketPath(app.home()), flood, plain);
  done = true;
  prober.join();
  bench::answerSeconds(reopen);
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
  if (!app.running()) std::abort();
  figures.growth = bench::residentMegabytes(app.pid()) - before;
  return figures;
}

// A permission request of 40 values (or, `plain`, the same as a
// `PostToolUse` event), from session `index`.
std::string stormEnvelope(long index, bool plain) {
  std::string input = "{";
  for (int row = 0; row < kStormRows; ++row) {
    if (row > 0) input += ",";
    input += "\"part" + std::to_string(row) + "_prompt\":\"" + std::string(kStormRowLength, 'x') + "\"";
  }
  input += "}";
  return std::string(R"({"v":2,"mode":")") + (plain ? "send" : "wait") +
         R"(","source":"claude","payload":{"hook_event_name":")" + (plain ? "PostToolUse" : "PermissionRequest") +
         R"(","session_id":"storm-)" + std::to_string(index) +
         R"(","cwd":"/work/bench","tool_name":"mcp__docs__publish","tool_input":)" + input + "}}\n";
}

// Senders that each send and hang up at once, for kStormFor seconds.
long sendStorm(const fs::path& socket, bool plain) {
  std::atomic<long> sent{0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStormFor);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&] {
      while (std::chrono::steady_clock::now() < end) {
        const std::string data = stormEnvelope(sent++, plain);
        const int fd = bench::connectTo(socket);
        bench::sendAll(fd, data);
        ::close(fd);
      }
    });
  }
  for (auto& sender : senders) sender.join();
  return sent.load();
}

Figures runStorm(long descriptorLimit, bool plain) {
  bench::AppProcess app(appPath(), {prepareHome, descriptorLimit});
  const fs::path reopen = settledAppSocket(app);
  const double before = bench::residentMegabytes(app.pid());

  Figures figures;
  std::atomic<bool> done{false};
  std::atomic<bool> measuring{false};
  std::thread sampler([&] {
    while (!done) {
      figures.peak = std::max(figures.peak, bench::residentMegabytes(app.pid()) - before);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  figures.sent = sendStorm(agentSocketPath(app.home()), plain);
  const auto stormEnd = std::chrono::steady_clock::now();
  const auto at = [&](double seconds) { return stormEnd + std::chrono::duration<double>(seconds); };
  std::this_thread::sleep_until(at(kStormAnswerFrom));
  // Probes one after the other: a probe that waits long is the answer time.
  while (std::chrono::steady_clock::now() < at(kStormSettle)) {
    figures.worstAnswer = std::max(figures.worstAnswer, bench::answerSeconds(reopen));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  done = true;
  sampler.join();
  if (!app.running()) std::abort();
  figures.growth = bench::residentMegabytes(app.pid()) - before;
  return figures;
}

void BM_AppRequestStorm(benchmark::State& state) {
  const long limit = state.range(0);
  const bool plain = state.range(1) != 0;
  Figures figures;
  for (auto _ : state) {
    figures = runStorm(limit, plain);
    state.SetIterationTime(std::max(figures.growth, 0.001) / 1000);
  }
  state.counters["rss_growth_mb"] = figures.growth;
  state.counters["rss_peak_mb"] = figures.peak;
  state.counters["sent"] = static_cast<double>(figures.sent);
  state.counters["worst_answer_after_10s_ms"] = figures.worstAnswer * 1000;
}

BENCHMARK(BM_AppRequestStorm)
    ->ArgNames({"limit", "plain"})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_AppMemory(benchmark::State& state) {
  const auto flood = static_cast<Flood>(state.range(0));
  const bool plain = state.range(1) != 0;
  Figures figures;
  for (auto _ : state) {
    figures = runOnce(flood, plain);
    state.SetIterationTime(std::max(figures.growth, 0.001) / 1000);
  }
  state.counters["rss_growth_mb"] = figures.growth;
  state.counters["worst_answer_ms"] = figures.worstAnswer * 1000;
}

BENCHMARK(BM_AppMemory)
    ->ArgNames({"flood", "plain"})
    ->Args({requests, 0})
    ->Args({requests, 1})
    ->Args({ignored, 0})
    ->Args({ignored, 1})
    ->Args({sessions, 0})
    ->Args({sessions, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  const auto pair = [](const std::string& flood, const std::string& what) {
    return RatioReporter::Pair("BM_AppMemory/flood:" + flood + "/plain:0", "BM_AppMemory/flood:" + flood + "/plain:1",
                               "resident growth, " + what + " / the same bytes as plain events (goal: within 100 MB)",
                               RatioReporter::Compare::cost);
  };
  const auto storm = [](const std::string& limit) {
    return RatioReporter::Pair("BM_AppRequestStorm/limit:" + limit + "/plain:0",
                               "BM_AppRequestStorm/limit:" + limit + "/plain:1",
                               "resident growth 30 s after a 20 s storm of requests hung up at once, descriptor limit " +
                                   limit + " / the same storm as events (goal: within 150 MB)",
                               RatioReporter::Compare::cost);
  };
  return nimbar::bench::runWithRatios(
      argc, argv,
      {pair("0", "40 requests of 4 MiB hung up after 0.3 s"), pair("1", "6,000 tool uses of 32 KiB in \"/\""),
       pair("2", "20,000 new busy sessions"), storm("20000"), storm("1024")});
}
