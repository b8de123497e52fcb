// What the running application costs while nothing happens, and under a
// flood of silent connections, each measured side by side in one run:
//  - idle, panel closed, default preferences, 200 finished sessions, against
//    the same with pixel animation off (CPU of the built application run as
//    its own process, the two run at once over the same windows): at most
//    1.5x;
//  - idle with the panel open on the agents tab, 200 sessions against 2
//    (the whole panel in this process): at most 1.5x;
//  - main-thread wake-ups a second while idle with pixel animation off,
//    counted by the event dispatcher: at most 1 beyond the panel's own
//    timers (the cat's 30 s, the rows' 30 s time tags, the 30 s prune);
//  - 3,000 silent connections against a 256-descriptor limit, against the
//    same flood below the limit (CPU of the application): at most 5x;
//  - the first-run flow open (a fresh home): at most a tenth of a core.

#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_store.h"
#include "app_process.h"
#include "core/defaults_store.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/preferences_storage.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_composition.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"
#include "panel/usage/usage_views.h"
#include "panel/views/nimbar_view.h"
#include "ratio_reporter.h"
#include "tabs/keepawake/keepawake_views.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;

constexpr double kSettle = 4;   // seconds after start before measuring
constexpr double kWindow = 5;   // seconds of each measured window
constexpr int kFlood = 3000;    // silent connections
constexpr long kLowLimit = 256; // descriptors
constexpr int kIdleClosedWindows = 3;

// `count` sessions whose turns finished a few minutes ago.
AgentSessionTable finishedSessions(int count) {
  AgentSessionTable table;
  const AgentDate now = agentNow();
  for (int i = 0; i < count; ++i) {
    const std::string id = "s" + std::to_string(i);
    auto s = agentNewSession(id, "claude", "/home/me/project" + std::to_string(i), AgentStatus::ready,
                             now - 600 - i, now - 120 - i);
    s.prompt = "Make the build green " + std::to_string(i);
    s.reply = "All tests pass now.";
    table[id] = s;
  }
  return table;
}

void storePixelAnimation(const fs::path& configHome, bool on) {
  DefaultsStore store(configHome / "zarn-nimbar" / "defaults.json");
  NimbarPreferences prefs;
  prefs.pixelAnim = on;
  saveNimbarPreferences(store, prefs);
}

// A home with the hooks installed; a returning user's unless `firstRun`.
std::function<void(const fs::path&)> homeWith(int sessions, bool pixelAnim, bool firstRun = false) {
  return [=](const fs::path& home) {
    if (AgentHooks(home).install("claude")) std::abort();
    if (!firstRun) bench::markFirstRunDone(home / ".config");
    if (!pixelAnim) storePixelAnimation(home / ".config", false);
    if (sessions > 0) saveAgentSessions(finishedSessions(sessions), agentSessionsURL(home));
  };
}

// Each iteration's time is the application's CPU seconds over a window.
void measureIdle(benchmark::State& state, const bench::AppProcess& app) {
  bench::awaitServing(app);
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
  double cpu = 0;
  for (auto _ : state) {
    const double used = app.cpuOver(kWindow);
    cpu += used;
    state.SetIterationTime(used);
  }
  state.counters["core_pct"] = 100 * cpu / (kWindow * state.iterations());
}

// The closed panel's CPU seconds in each window, with pixel animation on
// and off: both applications run at once and are measured over the same
// windows, so a change in the machine's load weighs on both alike.
struct IdleClosedWindows {
  std::vector<double> on, off;
};

const IdleClosedWindows& idleClosedWindows() {
  static const IdleClosedWindows windows = [] {
    bench::AppProcess on(NIMBAR_APP_PATH, {homeWith(200, true), std::nullopt});
    bench::AppProcess off(NIMBAR_APP_PATH, {homeWith(200, false), std::nullopt});
    bench::awaitServing(on);
    bench::awaitServing(off);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    IdleClosedWindows measured;
    for (int i = 0; i < kIdleClosedWindows; ++i) {
      const double onBefore = on.cpuSeconds(), offBefore = off.cpuSeconds();
      std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
      measured.on.push_back(on.cpuSeconds() - onBefore);
      measured.off.push_back(off.cpuSeconds() - offBefore);
    }
    return measured;
  }();
  return windows;
}

void BM_IdleClosed(benchmark::State& state) {
  const auto& windows = state.range(0) != 0 ? idleClosedWindows().on : idleClosedWindows().off;
  double cpu = 0;
  std::size_t window = 0;
  for (auto _ : state) {
    const double used = windows.at(window++);
    cpu += used;
    state.SetIterationTime(used);
  }
  state.counters["core_pct"] = 100 * cpu / (kWindow * state.iterations());
}

void BM_FirstRunOpen(benchmark::State& state) {
  bench::AppProcess app(NIMBAR_APP_PATH, {homeWith(0, true, true), std::nullopt});
  measureIdle(state, app);
}

// --- the panel in this process ------------------------------------------

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void runEvents(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// The installed panel in a home of its own holding `sessions` finished
// sessions, open on the agents tab or closed.
struct Panel {
  fs::path home = bench::scratchFolder("nimbar-costs-bench");
  NimbarController* controller = nullptr;

  Panel(int sessions, bool open, bool pixelAnim) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    homeWith(sessions, pixelAnim)(home);
    DefaultsStore::setShared(home / ".config" / "zarn-nimbar" / "defaults.json");
    nimbarInstall(nullptr, [] {
      NimbarControllerServices services = nimbarDesktopServices();
      services.agents = std::make_unique<NimbarHubAgents>(userHome());
      nimbarUsePanelViews(services.views);
      nimbarUseAgentViews(services.views);
      nimbarUseUsageViews(services.views);
      nimbarUseKeepAwakeViews(services.views);
      return services;
    });
    controller = nimbarInstalledController();
    if (!controller) std::abort();
    auto& model = controller->nimbarModel();
    if (static_cast<int>(model.agents().size()) != sessions) std::abort();
    if (open) {
      model.tab = 4;
      model.reveal(true);
    }
    runEvents(kSettle);
  }
  ~Panel() {
    nimbarDestroy();
    DefaultsStore::shared().flush();  // the last writes land before the folder goes
    fs::remove_all(home);
  }
};

void BM_IdleOpen(benchmark::State& state) {
  Panel panel(static_cast<int>(state.range(0)), true, true);
  for (auto _ : state) {
    const double before = processCpuSeconds();
    runEvents(kWindow);
    state.SetIterationTime(processCpuSeconds() - before);
  }
}

// Wake-ups of the main thread's event loop while the closed panel idles
// with pixel animation off.
void BM_IdleWakeUps(benchmark::State& state) {
  Panel panel(200, false, false);
  long wakeUps = 0;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
  double seconds = 0;
  for (auto _ : state) {
    runEvents(2 * kWindow);
    seconds += 2 * kWindow;
  }
  QObject::disconnect(counter);
  // The window's own end wakes the loop once.
  state.counters["wakeups_per_s"] = (wakeUps - state.iterations()) / seconds;
}

// --- the descriptor flood -----------------------------------------------

// `count` connections that never write, opened as fast as the listener's
// queue takes them, each kept until the application closes it; returns
// when every one was closed.
void silentFlood(const fs::path& socket, int count) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  std::vector<pollfd> open;
  int made = 0;
  while (made < count || !open.empty()) {
    while (made < count) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        break;  // the queue is full: later
      }
      open.push_back({fd, POLLIN, 0});
      ++made;
    }
    ::poll(open.data(), open.size(), 5);
    std::erase_if(open, [](const pollfd& p) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return false;
      char byte;
      if (::recv(p.fd, &byte, 1, 0) > 0) return false;
      ::close(p.fd);
      return true;
    });
  }
}

void BM_Flood(benchmark::State& state) {
  bench::AppProcess app(NIMBAR_APP_PATH, {homeWith(0, true), state.range(0)});
  bench::awaitServing(app);
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
  for (auto _ : state) {
    const double before = app.cpuSeconds();
    silentFlood(agentSocketPath(app.home()), kFlood);
    state.SetIterationTime(app.cpuSeconds() - before);
  }
  // Whether the application ran out of descriptors (it says so once).
  const auto log = readFile(app.home() / "app.log").value_or("");
  state.counters["out_of_descriptors"] = log.find("out of file descriptors") != std::string::npos;
}

BENCHMARK(BM_IdleClosed)->Arg(1)->Arg(0)->Iterations(kIdleClosedWindows)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleOpen)->Arg(200)->Arg(2)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWakeUps)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood)->Arg(kLowLimit)->Arg(8192)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRunOpen)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_IdleClosed/1", "BM_IdleClosed/0", "idle, panel closed, 200 sessions: pixel animation on / off",
        RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_IdleOpen/200", "BM_IdleOpen/2", "idle, panel open on the agents tab: 200 / 2 sessions",
        RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_Flood/256", "BM_Flood/8192", "3,000 silent connections: at a 256-descriptor limit / below it",
        RatioReporter::Compare::cost, "<= 5"}});
}
