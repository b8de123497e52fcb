// Throughput and guard round trip of the agent socket hub, each against a
// bare AF_UNIX server measured in the same run. Prints the ratios at the end.
//
//   envelopes: 64 concurrent clients each send 1 KiB "send" envelopes, one
//              connection each; the hub's figure counts them on the main
//              thread, the bare server only accepts, reads to the end and
//              closes.
//   guard:     one client connects, sends a dangerous PreToolUse in mode
//              "guard" and reads the verdict; the bare server echoes the line.
//   stall:     16 clients send 192 "send" events of 4 MiB between them; the
//              figure is the main thread's longest wait between two turns of
//              its event loop (a 1 ms timer's ticks) while they come in.
//              Goal: under 100 ms.

#include "agents/hub/agent_hub.h"
#include "ratio_reporter.h"
#include "socket_load.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <thread>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;
using bench::BareServer;
using bench::connectTo;
using bench::readToEnd;
using bench::sendAll;

constexpr int kClients = 64;
constexpr int kPerClient = 16;

// A "send" envelope of exactly 1 KiB with its newline.
std::string sendEnvelope() {
  std::string head = R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PostToolUse","session_id":"bench","pad":")";
  std::string tail = "\"}}\n";
  return head + std::string(1024 - head.size() - tail.size(), 'x') + tail;
}

const std::string kGuard =
    R"({"v":2,"mode":"guard","source":"claude","payload":{"hook_event_name":"PreToolUse","session_id":"b","tool_name":"Bash","tool_input":{"command":"rm -rf ~/work"}}})"
    "\n";

void runClients(const fs::path& socket, const std::string& envelope) {
  bench::runClients(socket, kClients, kPerClient, [&](int, int) { return envelope; });
}

struct HubUnderTest {
  HubUnderTest() : home(bench::scratchFolder("nimbar-bench")), hub(AgentHub::create(home)) {
    hub->onEvent = [this](const AgentHub::Envelope&) { ++events; };
    hub->start();
    for (int tries = 0; !hub->listening(); ++tries) {
      if (tries == 5000) std::abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~HubUnderTest() {
    hub->stop();
    hub.reset();
    fs::remove_all(home);
  }
  void awaitEvents(long target) {
    while (events < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  fs::path home;
  std::shared_ptr<AgentHub> hub;
  long events = 0;
};

void BM_HubEnvelopes(benchmark::State& state) {
  HubUnderTest hub;
  const std::string envelope = sendEnvelope();
  for (auto _ : state) {
    const long target = hub.events + kClients * kPerClient;
    runClients(hub.hub->socketPath(), envelope);
    hub.awaitEvents(target);
  }
  state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
}

void BM_BareEnvelopes(benchmark::State& state) {
  fs::path home = bench::scratchFolder("nimbar-bench");
  {
    BareServer server(home / "bare.sock", [](int fd) { readToEnd(fd); });
    const std::string envelope = sendEnvelope();
    for (auto _ : state) runClients(home / "bare.sock", envelope);
    state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
  }
  fs::remove_all(home);
}

std::string roundTrip(const fs::path& socket) {
  int fd = connectTo(socket);
  sendAll(fd, kGuard);
  std::string verdict = readToEnd(fd);
  ::close(fd);
  return verdict;
}

void BM_HubGuardRoundTrip(benchmark::State& state) {
  HubUnderTest hub;
  if (roundTrip(hub.hub->socketPath()).find("\"ask\"") == std::string::npos) {
    state.SkipWithError("no verdict");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(roundTrip(hub.hub->socketPath()));
  // The guard events wait on the main queue; let them through.
  QCoreApplication::processEvents();
}

void BM_BareEchoRoundTrip(benchmark::State& state) {
  fs::path home = bench::scratchFolder("nimbar-bench");
  {
    BareServer server(home / "echo.sock", [](int fd) {
      std::string line;
      char buffer[4096];
      while (line.find('\n') == std::string::npos) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        line.append(buffer, static_cast<size_t>(n));
      }
      sendAll(fd, line);
    });
    for (auto _ : state) benchmark::DoNotOptimize(roundTrip(home / "echo.sock"));
  }
  fs::remove_all(home);
}

void BM_HubLargeEventsStall(benchmark::State& state) {
  constexpr int kLargeClients = 16, kLarge = 192;
  HubUnderTest hub;
  std::string head = R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PostToolUse","session_id":"bench","pad":")";
  const std::string large = head + std::string(4 * 1024 * 1024, 'x') + "\"}}\n";
  for (auto _ : state) {
    const long target = hub.events + kLarge;
    std::thread clients([&] {
      bench::runClients(hub.hub->socketPath(), kLargeClients, kLarge / kLargeClients,
                        [&](int, int) { return large; });
    });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    tick.start(1);
    hub.awaitEvents(target);
    clients.join();
    state.SetIterationTime(double(longest) / 1000);
  }
  state.SetItemsProcessed(state.iterations() * kLarge);
}

BENCHMARK(BM_HubEnvelopes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEnvelopes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HubGuardRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubLargeEventsStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  QCoreApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_HubEnvelopes", "BM_BareEnvelopes", "hub envelope throughput / bare", RatioReporter::Compare::rate, ">= 0.5"},
       {"BM_HubGuardRoundTrip", "BM_BareEchoRoundTrip", "hub guard round trip / bare echo",
        RatioReporter::Compare::cost, "<= 3"}});
}
