// The main thread of the built application under a burst of large hook
// events, started as a user runs it (its own process, offscreen, a temporary
// home with Claude Code's hooks installed and the first-run tour done).
// 16 senders each send 12 PostToolUse events of one new session whose tool
// response is 4 MiB, as the hook script does (connect, write, shut the write
// side, read until the server closes). Meanwhile a prober hands a launch
// over on ~/.zarn-nimbar/app.sock every 20 ms, which the main thread answers:
// the slowest answer is the longest the main thread could not run. Measured
// in the same run without the burst, as the baseline:
//  - the slowest answer during the burst, until the burst has been taken:
//    goal 100 ms (the idle figure beside it);
//  - the time from the burst's first event until the new session is in the
//    sessions file: goal within the saver's longest wait of 5 s (a single
//    event of a new session beside it, saved after the saver's quiet second).
// NIMBAR_BENCH_APP names another build's ZarnNimbar to measure (an earlier
// tree's, for a figure before a change).

#include "agents/hub/agent_store.h"
#include "app/instance_lock.h"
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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSenders = 16;
constexpr int kPerSender = 12;
constexpr std::size_t kResponseBytes = 4 * 1024 * 1024;
constexpr auto kProbeEvery = std::chrono::milliseconds(20);
// How long the prober goes on once the session is saved: the main thread
// may still be taking the burst's last events.
constexpr auto kTail = std::chrono::seconds(2);
constexpr auto kIdleSpan = std::chrono::seconds(4);
constexpr auto kLongestWait = std::chrono::seconds(30);

fs::path appProgram() {
  const char* other = std::getenv("NIMBAR_BENCH_APP");
  return other && *other ? fs::path(other) : fs::path(NIMBAR_APP_PATH);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A Read tool's PostToolUse whose response holds a 4 MiB file of text lines.
std::string largeEvent(const std::string& session, int sender, int index) {
  static const std::string content = [] {
    std::string line = R"(    const auto value = \"text\"; // a line of the file read\n)";
    std::string text;
    while (text.size() + line.size() <= kResponseBytes) text += line;
    return text;
  }();
  const std::string use = "toolu_" + std::to_string(sender) + "_" + std::to_string(index);
  return R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PostToolUse","session_id":")" +
         session + R"(","cwd":"/work/bench","tool_name":"Read","tool_use_id":")" + use +
         R"(","tool_input":{"file_path":"/work/bench/big.txt"},"tool_response":{"type":"text","file":{)"
         R"("filePath":"/work/bench/big.txt","content":")" +
         content + R"(","numLines":65536}}}})" + "\n";
}

std::string smallEvent(const std::string& session) {
  return R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"UserPromptSubmit","session_id":")" +
         session + R"(","cwd":"/work/bench","prompt":"hello"}})" + "\n";
}

// One launch handed over on app.sock: the seconds until the application
// answered and closed.
double answerSeconds(const fs::path& socket) {
  const auto start = Clock::now();
  const int fd = bench::connectTo(socket);
  bench::sendAll(fd, "[]");
  ::shutdown(fd, SHUT_WR);
  const std::string answer = bench::readToEnd(fd);
  ::close(fd);
  if (answer != "ok\n") std::abort();
  return secondsSince(start);
}

// Hands a launch over every kProbeEvery until stopped; keeps the slowest
// answer.
class Prober {
 public:
  explicit Prober(fs::path socket)
      : thread_([this, socket = std::move(socket)] {
          while (!stop_) {
            worst_ = std::max(worst_.load(), answerSeconds(socket));
            std::this_thread::sleep_for(kProbeEvery);
          }
        }) {}
  ~Prober() { stop(); }
  double stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return worst_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> worst_{0};
  std::thread thread_;
};

bool sessionSaved(const fs::path& file, const std::string& session) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().find("\"" + session + "\"") != std::string::npos;
}

// Seconds from `start` until the sessions file names `session`; aborts past
// kLongestWait.
double savedAfter(const fs::path& file, const std::string& session, Clock::time_point start) {
  while (!sessionSaved(file, session)) {
    if (Clock::now() - start > kLongestWait) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return secondsSince(start);
}

// The application, its launch socket ready and the first launch handed over
// (that one opens the settings window, which later ones find open).
struct BurstApp {
  BurstApp() : app(appProgram()), reopen(nimbarReopenSocketPath(app.process.home())) {
    if (!app.process.awaitReady([&] { return fs::exists(reopen); })) std::abort();
    answerSeconds(reopen);
  }
  fs::path sessions() const { return agentSessionsURL(app.process.home()); }
  bench::HookedApp app;
  fs::path reopen;
};

struct BurstFigures {
  double worstAnswer = 0;
  double saved = 0;
};

BurstFigures runBurst(const BurstApp& target, const std::string& session) {
  Prober prober(target.reopen);
  const auto start = Clock::now();
  std::thread senders(
      [&] { bench::runClients(target.app.socket, kSenders, kPerSender, [&](int c, int i) { return largeEvent(session, c, i); }); });
  BurstFigures figures;
  figures.saved = savedAfter(target.sessions(), session, start);
  senders.join();
  std::this_thread::sleep_for(kTail);
  figures.worstAnswer = prober.stop();
  return figures;
}

// One burst an iteration, each of a new session named `prefix` and its
// number; the iteration's time is `figure`, and the counter `counter` the
// largest of them times `scale`.
void burstRuns(benchmark::State& state, const std::string& prefix, double BurstFigures::*figure, const char* counter,
               double scale) {
  BurstApp target;
  int run = 0;
  double largest = 0;
  for (auto _ : state) {
    const auto figures = runBurst(target, prefix + std::to_string(run++));
    largest = std::max(largest, figures.*figure);
    state.SetIterationTime(figures.*figure);
  }
  state.counters[counter] = largest * scale;
}

void BM_AppAnswerDuringBurst(benchmark::State& state) {
  burstRuns(state, "burst-answer-", &BurstFigures::worstAnswer, "worst_ms", 1000);
}

void BM_AppAnswerIdle(benchmark::State& state) {
  BurstApp target;
  for (auto _ : state) {
    Prober prober(target.reopen);
    std::this_thread::sleep_for(kIdleSpan);
    state.SetIterationTime(prober.stop());
  }
}

void BM_AppSessionSavedDuringBurst(benchmark::State& state) {
  burstRuns(state, "burst-saved-", &BurstFigures::saved, "latest_s", 1);
}

void BM_AppSessionSavedAlone(benchmark::State& state) {
  BurstApp target;
  int run = 0;
  for (auto _ : state) {
    const std::string session = "alone-" + std::to_string(run++);
    const auto start = Clock::now();
    bench::runClients(target.app.socket, 1, 1, [&](int, int) { return smallEvent(session); });
    state.SetIterationTime(savedAfter(target.sessions(), session, start));
  }
}

BENCHMARK(BM_AppAnswerDuringBurst)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppAnswerIdle)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppSessionSavedDuringBurst)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppSessionSavedAlone)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_AppAnswerDuringBurst", "BM_AppAnswerIdle",
        "slowest app.sock answer during the 768 MiB burst / idle", RatioReporter::Compare::cost,
        "burst within 100 ms"},
       {"BM_AppSessionSavedDuringBurst", "BM_AppSessionSavedAlone",
        "new session saved during the burst / a lone event's", RatioReporter::Compare::cost, "burst within 5 s"}});
}
