// The danger guard's round trip through the built application, started as a
// user runs it (its own process, offscreen, a temporary home with Claude
// Code's hooks installed and the first-run tour done), against a bare
// AF_UNIX echo server in the same run. One client connects, writes a
// dangerous PreToolUse in mode "guard", shuts down its write side and reads
// until the server closes, as the hook script does; the echo server reads
// the line and writes it back. Goal: at most 3x the bare round trip.
//
// Four figures of the guard under load, each guard given the hook's 5 s:
//  - during a flood of two senders of 60 KB prompts: how many guards were
//    answered within 5 s, and the slowest (goal: all of them);
//  - beside 400 permission requests held with in-panel approvals on, at a
//    descriptor limit of 256 and of 1,024: whether the application lives,
//    answers the guard and still saves its sessions, and how many requests
//    it holds and how many it answered at once (goal: it lives, answers and
//    saves);
//  - through a 15 s flood of permission requests (approvals on, each sender
//    gone after 0.5 s) at a descriptor limit of 20,000, and beside 840
//    connections trickling unfinished 160 KiB events at a limit of 1,024
//    with guards sent in two pieces (400 KB, the rest 0.3 s later): how
//    many guards were answered within 5 s, and the slowest (goal: all).
//
// And a flood of 29,216 prompts of 60 KB for 32 sessions from 8 senders,
// into which 600 quiet senders each send one SessionStart of a session of
// its own: how many of those sessions are in the sessions file within 60 s
// of the flood's end, and how long they took against the same 600 alone
// (goal: all of them), with a guard every 200 ms through the flood (goal:
// each answered within 5 s).

#include "agents/hub/agent_store.h"
#include "core/defaults_store.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "hooked_app.h"
#include "ratio_reporter.h"
#include "socket_load.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kGuard =
    R"({"v":2,"mode":"guard","source":"claude","payload":{"hook_event_name":"PreToolUse","session_id":"bench",)"
    R"("cwd":"/work/bench","tool_name":"Bash","tool_input":{"command":"rm -rf ~/work"}}})"
    "\n";
constexpr double kHookLimit = 5;  // seconds a hook gives the guard

std::string roundTrip(const fs::path& socket) {
  const int fd = bench::connectTo(socket);
  bench::sendAll(fd, kGuard);
  ::shutdown(fd, SHUT_WR);
  std::string answer = bench::readToEnd(fd);
  ::close(fd);
  return answer;
}

// A connection that gives up (-1) instead of waiting for a listener that is
// gone or out of room; reads on it give up after `seconds`.
int connectWithin(const fs::path& socket, double seconds) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval limit{static_cast<time_t>(seconds), static_cast<suseconds_t>((seconds - long(seconds)) * 1e6)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The guard's verdict within the hook's limit, and how long it took (the
// limit when none came).
struct GuardTry {
  bool answered = false;
  double seconds = 0;
};

// A guard that `send` writes on a connection of its own, its write side
// then shut as the hook script does.
GuardTry tryGuard(const fs::path& socket, const std::function<void(int fd)>& send) {
  const auto start = Clock::now();
  GuardTry result;
  if (const int fd = connectWithin(socket, kHookLimit); fd >= 0) {
    send(fd);
    ::shutdown(fd, SHUT_WR);
    result.answered = bench::readToEnd(fd).find("\"ask\"") != std::string::npos;
    ::close(fd);
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.answered = result.answered && result.seconds <= kHookLimit;
  return result;
}

GuardTry guardWithinLimit(const fs::path& socket) {
  return tryGuard(socket, [](int fd) { bench::sendAll(fd, kGuard); });
}

// The guards of a run under load: how many were tried, how many answered
// within the hook's limit, and the slowest.
struct GuardTally {
  int tried = 0;
  int answered = 0;
  double worst = 0;

  void add(const GuardTry& guard) {
    ++tried;
    answered += guard.answered;
    worst = std::max(worst, guard.seconds);
  }

  void report(benchmark::State& state) const {
    state.counters["guards"] = tried;
    state.counters["within_5s"] = answered;
    state.counters["worst_ms"] = worst * 1000;
  }
};

void BM_AppGuardRoundTrip(benchmark::State& state) {
  bench::HookedApp app(NIMBAR_APP_PATH);
  const fs::path& socket = app.socket;
  if (roundTrip(socket).find("\"ask\"") == std::string::npos) {
    state.SkipWithError("no verdict");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(roundTrip(socket));
}

void BM_BareEchoRoundTrip(benchmark::State& state) {
  const fs::path home = bench::scratchFolder("nimbar-bench");
  {
    bench::BareServer server(home / "echo.sock", [](int fd) {
      std::string line;
      char buffer[4096];
      while (line.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        line.append(buffer, static_cast<size_t>(n));
      }
      bench::sendAll(fd, line);
    });
    for (auto _ : state) benchmark::DoNotOptimize(roundTrip(home / "echo.sock"));
  }
  fs::remove_all(home);
}

// --- guards during a flood of prompts --------------------------------------

constexpr int kFloodSenders = 2;
constexpr int kFloodGuards = 30;
constexpr std::size_t kPromptBytes = 60 * 1000;

std::string promptEvent(int sender, int index) {
  return R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"UserPromptSubmit",)"
         R"("session_id":"flood)" + std::to_string(sender) + R"(","cwd":"/work/bench","prompt":"Prompt )" +
         std::to_string(index) + " " + std::string(kPromptBytes, 'p') + R"("}})" + "\n";
}

// Each iteration's time is the slowest guard's.
void BM_AppGuardDuringFlood(benchmark::State& state) {
  bench::HookedApp app(NIMBAR_APP_PATH);
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kFloodSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; !stop; ++i) {
        const int fd = connectWithin(app.socket, 10);
        if (fd < 0) return;
        bench::sendAll(fd, promptEvent(s, i));
        ::shutdown(fd, SHUT_WR);
        bench::readToEnd(fd);
        ::close(fd);
        ++sent;
      }
    });
  const auto floodStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  GuardTally guards;
  for (auto _ : state) {
    for (int g = 0; g < kFloodGuards; ++g) {
      guards.add(guardWithinLimit(app.socket));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    state.SetIterationTime(guards.worst);
  }
  stop = true;
  const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
  for (auto& sender : senders) sender.join();
  guards.report(state);
  state.counters["events_per_s"] = static_cast<double>(sent.load()) / floodSeconds;
  state.counters["events_sent"] = static_cast<double>(sent.load());
}

// --- guards beside held permission requests at a descriptor limit ----------

constexpr int kHeldRequests = 400;

std::string permissionRequest(int index) {
  return R"({"v":2,"mode":"wait","source":"claude","pid":)" + std::to_string(::getpid()) + R"(,"ppid":)" +
         std::to_string(::getppid()) +
         R"(,"payload":{"hook_event_name":"PermissionRequest","session_id":"held","cwd":"/work/bench",)"
         R"("tool_name":"Bash","tool_input":{"command":"make target)" + std::to_string(index) + R"("}}})" + "\n";
}

void approvalsInPanel(const fs::path& home) {
  DefaultsStore store(home / ".config" / "zarn-nimbar" / "defaults.json");
  NimbarPreferences prefs;
  prefs.agentApprovals = true;
  if (!saveNimbarPreferences(store, prefs)) std::abort();
}

// Whether the peer has closed the connection (answered it).
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

// Each iteration's time is the guard's round trip beside the held requests.
void BM_AppGuardBesideHeldRequests(benchmark::State& state) {
  const long limit = static_cast<long>(state.range(0));
  bench::AppProcess app(NIMBAR_APP_PATH, {[](const fs::path& home) {
                                            bench::HookedApp::prepare(home);
                                            approvalsInPanel(home);
                                          },
                                          limit});
  bench::awaitServing(app);
  const fs::path socket = agentSocketPath(app.home());
  std::vector<int> clients;
  for (int i = 0; i < kHeldRequests; ++i) {
    const int fd = connectWithin(socket, 2);
    if (fd < 0) break;
    bench::sendAll(fd, permissionRequest(i));
    clients.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  GuardTry guard;
  for (auto _ : state) {
    guard = guardWithinLimit(socket);
    state.SetIterationTime(guard.seconds);
  }
  // The saver writes within 5 s of a change (a main thread that is busy
  // may take longer): how long until the requests' session is saved.
  const fs::path sessions = agentSessionsURL(app.home());
  const auto savedHeld = [&] { return readFile(sessions).value_or("").find("\"held\"") != std::string::npos; };
  const auto waitFrom = Clock::now();
  while (!savedHeld() && app.running() && Clock::now() - waitFrom < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double savedAfter = std::chrono::duration<double>(Clock::now() - waitFrom).count();
  const auto log = readFile(app.home() / "app.log").value_or("");
  const auto answeredAtOnce = std::count_if(clients.begin(), clients.end(), closedByPeer);
  state.counters["sent"] = static_cast<double>(clients.size());
  state.counters["answered_at_once"] = static_cast<double>(answeredAtOnce);
  state.counters["held"] = static_cast<double>(clients.size() - answeredAtOnce);
  state.counters["alive"] = app.running();
  state.counters["guard_answered"] = guard.answered;
  state.counters["saved"] = savedHeld();
  state.counters["saved_after_s"] = savedAfter;
  state.counters["save_failed"] = log.find("cannot save") != std::string::npos;
  for (int fd : clients) ::close(fd);
}

// --- guards through a flood of permission requests at a high limit --------

// Senders hold permission requests for half a second each, then go (their
// agents gone), for kRequestFloodSeconds; a guard every 300 ms meanwhile.
constexpr int kRequestSenders = 4;
constexpr double kRequestFloodSeconds = 15;

void raiseOwnDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void BM_AppGuardDuringRequestFlood(benchmark::State& state) {
  raiseOwnDescriptorLimit();
  bench::AppProcess app(NIMBAR_APP_PATH, {[](const fs::path& home) {
                                            bench::HookedApp::prepare(home);
                                            approvalsInPanel(home);
                                          },
                                          20000});
  bench::awaitServing(app);
  const fs::path socket = agentSocketPath(app.home());
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kRequestSenders; ++s)
    senders.emplace_back([&, s] {
      std::vector<std::pair<Clock::time_point, int>> open;
      for (int i = 0; !stop; ++i) {
        const int fd = connectWithin(socket, 5);
        if (fd >= 0) {
          bench::sendAll(fd, permissionRequest(s * 1000000 + i));
          open.emplace_back(Clock::now(), fd);
          ++sent;
        }
        while (!open.empty() && Clock::now() - open.front().first > std::chrono::milliseconds(500)) {
          ::close(open.front().second);
          open.erase(open.begin());
        }
      }
      for (const auto& [at, fd] : open) ::close(fd);
    });
  const auto floodStart = Clock::now();
  GuardTally guards;
  for (auto _ : state) {
    while (Clock::now() - floodStart < std::chrono::duration<double>(kRequestFloodSeconds)) {
      guards.add(guardWithinLimit(socket));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    state.SetIterationTime(guards.worst);
  }
  stop = true;
  for (auto& sender : senders) sender.join();
  state.counters["requests_sent"] = static_cast<double>(sent.load());
  guards.report(state);
  state.counters["alive"] = app.running();
}

// --- guards in two pieces beside trickling holders at limit 1,024 ----------

// 840 connections hold unfinished events of 160 KiB, a byte every 0.4 s
// keeping each alive (together past the hub's bound on unfinished bytes);
// guards come in two pieces, 400 KB and the rest 0.3 s later.
constexpr int kHolders = 840;
constexpr std::size_t kHolderBytes = 160 * 1024;
constexpr int kPiecedGuards = 5;

std::string largeGuard() {
  return R"({"v":2,"mode":"guard","source":"claude","payload":{"hook_event_name":"PreToolUse","session_id":"bench",)"
         R"("cwd":"/work/bench","tool_name":"Bash","tool_input":{"command":"rm -rf ~/work # )" +
         std::string(800 * 1000, 'a') + R"("}}})" + "\n";
}

GuardTry guardInTwoPieces(const fs::path& socket, const std::string& guard) {
  return tryGuard(socket, [&](int fd) {
    bench::sendAll(fd, guard.substr(0, 400 * 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bench::sendAll(fd, guard.substr(400 * 1000));
  });
}

void BM_AppPiecedGuardBesideTricklers(benchmark::State& state) {
  raiseOwnDescriptorLimit();
  bench::AppProcess app(NIMBAR_APP_PATH, {[](const fs::path& home) { bench::HookedApp::prepare(home); }, 1024});
  bench::awaitServing(app);
  const fs::path socket = agentSocketPath(app.home());
  std::string unfinished = R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PostToolUse",)"
                           R"("session_id":"trickle","tool_output":")";
  unfinished.resize(kHolderBytes, 'x');
  std::atomic<bool> stop{false};
  std::atomic<int> holding{0};
  std::thread holders([&] {
    std::vector<int> fds;
    for (int i = 0; i < kHolders && !stop; ++i) {
      const int fd = connectWithin(socket, 2);
      if (fd < 0) continue;
      ::send(fd, unfinished.data(), unfinished.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      fds.push_back(fd);
    }
    holding = static_cast<int>(fds.size());
    while (!stop) {
      for (int fd : fds) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    for (int fd : fds) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string guard = largeGuard();
  GuardTally guards;
  for (auto _ : state) {
    for (int g = 0; g < kPiecedGuards; ++g) guards.add(guardInTwoPieces(socket, guard));
    state.SetIterationTime(guards.worst);
  }
  stop = true;
  holders.join();
  state.counters["holders"] = holding.load();
  guards.report(state);
  state.counters["alive"] = app.running();
}

// --- quiet sessions and guards through a flood of many sessions' prompts --

// 8 senders send 29,216 prompts of 60 KB for 32 sessions, each closing its
// connection once written (a sender that does not wait for the application,
// so what waits for the main thread passes its bound); a second into the
// flood 600 senders each send the SessionStart of a session of its own, and
// a guard goes every 200 ms until the flood ends. Each iteration's time is
// from the quiet senders' start until all their sessions are in the
// sessions file (60 s past the flood's end at most), against the same 600
// sent alone.
constexpr int kManySenders = 8;
constexpr int kManySessions = 32;
constexpr int kManyEvents = 29216;
constexpr int kQuietSessions = 600;
constexpr auto kSavedWithin = std::chrono::seconds(60);

std::string quietStart(int index) {
  return R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"SessionStart",)"
         R"("session_id":"quiet-)" + std::to_string(index) + R"(","cwd":"/work/bench","source":"startup"}})" + "\n";
}

int quietSaved(const fs::path& sessions) {
  const std::string text = readFile(sessions).value_or("");
  int saved = 0;
  for (int i = 0; i < kQuietSessions; ++i)
    saved += text.find("\"quiet-" + std::to_string(i) + "\"") != std::string::npos;
  return saved;
}

// The last count of dropped events the application logged.
double droppedLogged(const fs::path& log) {
  const std::string text = readFile(log).value_or("");
  const auto end = text.rfind(" events dropped so far");
  if (end == std::string::npos) return 0;
  const auto start = text.rfind(' ', end - 1);
  return std::stod(text.substr(start + 1, end - start - 1));
}

// The quiet senders, until all their sessions are saved or `given_up`
// holds: when that was, and how many were saved.
struct QuietRun {
  Clock::time_point start, end;
  int saved = 0;
  double seconds() const { return std::chrono::duration<double>(end - start).count(); }
};

QuietRun sendQuietSessions(const bench::HookedApp& app, const std::function<bool()>& givenUp) {
  QuietRun run;
  run.start = Clock::now();
  std::thread quiet(
      [&] { bench::runClients(app.socket, kQuietSessions, 1, [](int c, int) { return quietStart(c); }); });
  const fs::path sessions = agentSessionsURL(app.process.home());
  while ((run.saved = quietSaved(sessions)) < kQuietSessions && !givenUp())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.end = Clock::now();
  quiet.join();
  return run;
}

void BM_AppQuietSessionsDuringFlood(benchmark::State& state) {
  for (auto _ : state) {
    bench::HookedApp app(NIMBAR_APP_PATH);
    std::atomic<int> next{0};
    std::atomic<int> running{kManySenders};
    std::atomic<Clock::rep> floodEnd{0};
    std::vector<std::thread> senders;
    const auto floodStart = Clock::now();
    for (int s = 0; s < kManySenders; ++s)
      senders.emplace_back([&] {
        for (int i; (i = next++) < kManyEvents;) {
          const int fd = connectWithin(app.socket, 10);
          if (fd < 0) continue;
          bench::sendAll(fd, promptEvent(i % kManySessions, i));
          ::close(fd);
        }
        if (--running == 0) floodEnd = Clock::now().time_since_epoch().count();
      });
    GuardTally guards;
    std::thread guard([&] {
      while (running > 0) {
        guards.add(guardWithinLimit(app.socket));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    const auto ended = [&] { return Clock::time_point(Clock::duration(floodEnd.load())); };
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const QuietRun quiet =
        sendQuietSessions(app, [&] { return running == 0 && Clock::now() - ended() > kSavedWithin; });
    for (auto& sender : senders) sender.join();
    guard.join();
    state.SetIterationTime(quiet.seconds());
    state.counters["quiet_saved"] = quiet.saved;
    // Below 0: all were saved before the flood ended.
    state.counters["saved_after_flood_s"] = std::chrono::duration<double>(quiet.end - ended()).count();
    state.counters["flood_s"] = std::chrono::duration<double>(ended() - floodStart).count();
    state.counters["dropped_logged"] = droppedLogged(app.process.home() / "app.log");
    guards.report(state);
  }
}

void BM_AppQuietSessionsAlone(benchmark::State& state) {
  for (auto _ : state) {
    bench::HookedApp app(NIMBAR_APP_PATH);
    const auto start = Clock::now();
    const QuietRun quiet = sendQuietSessions(app, [&] { return Clock::now() - start > kSavedWithin; });
    state.SetIterationTime(quiet.seconds());
    state.counters["quiet_saved"] = quiet.saved;
  }
}

BENCHMARK(BM_AppGuardRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppGuardDuringFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppGuardBesideHeldRequests)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppGuardDuringRequestFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppPiecedGuardBesideTricklers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppQuietSessionsDuringFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppQuietSessionsAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_AppGuardRoundTrip", "BM_BareEchoRoundTrip",
                                        "application guard round trip / bare echo", RatioReporter::Compare::cost,
                                        "<= 3"},
                                       {"BM_AppQuietSessionsDuringFlood", "BM_AppQuietSessionsAlone",
                                        "600 quiet sessions saved during a flood of 32 sessions / alone",
                                        RatioReporter::Compare::cost, "all 600 saved, every guard within 5 s"}});
}
