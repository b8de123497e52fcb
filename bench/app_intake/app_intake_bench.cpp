// The whole panel as the application wires it (controller, hub, model,
// services and views, offscreen), taking hook events through the real agent
// socket, against a bare accept-read-close AF_UNIX server in the same run,
// in two shapes:
//  - 64 concurrent clients' 1 KiB "send" events of one session (PreToolUse,
//    each reading another file); an event counts once the model has
//    applied it, and every event changes the session, so none may go
//    missing;
//  - 16 concurrent clients' PostToolUse events of one session with a 1 KiB
//    path in tool_input, measured from outside as the bare server is: a
//    round ends when every client's connection was closed after its event.
// Goal for both: at least half the bare server's rate.

#include "agents/hooks/agent_hooks.h"
#include "core/paths.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"
#include "panel/usage/usage_views.h"
#include "panel/views/nimbar_view.h"
#include "ratio_reporter.h"
#include "socket_load.h"
#include "tabs/keepawake/keepawake_views.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;

constexpr int kClients = 64;
constexpr int kPerClient = 16;
constexpr int kToolClients = 16;
constexpr int kToolPerClient = 64;
std::atomic<long> serial{0};

// A PreToolUse of one session, 1 KiB with its newline; each reads another
// file, so each changes the session.
std::string readEvent() {
  const std::string head = R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PreToolUse",)"
                           R"("session_id":"bench","cwd":"/work/bench","tool_name":"Read","tool_input":{"file_path":)"
                           "\"/work/bench/f" +
                           std::to_string(++serial) + "\"},\"pad\":\"";
  const std::string tail = "\"}}\n";
  return head + std::string(1024 - head.size() - tail.size(), 'x') + tail;
}

// A PostToolUse of one session whose tool_input names a 1 KiB path.
std::string postToolEvent() {
  const std::string path = "/work/bench/" + std::string(1024 - 12, 'p');
  return R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PostToolUse",)"
         R"("session_id":"bench","cwd":"/work/bench","tool_name":"Read","tool_input":{"file_path":")" +
         path + R"("},"tool_response":{"ok":true}}})" + "\n";
}

// The installed panel in a home of its own; counts the sessions' changes.
struct Panel {
  fs::path home = bench::scratchFolder("nimbar-app-bench");
  long applied = 0;

  Panel() {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    // Without the hook script there is nothing to measure.
    if (AgentHooks(home).install("claude")) std::abort();
    nimbarUsePanelViews();
    nimbarUseAgentViews();
    nimbarUseUsageViews();
    nimbarUseKeepAwakeViews();
    nimbarInstall(nullptr);
    auto* controller = nimbarInstalledController();
    if (!controller) std::abort();
    QObject::connect(&controller->nimbarModel(), &NimbarModel::fieldChanged, [this](const char* field) {
      if (std::strcmp(field, "agents") == 0) ++applied;
    });
    while (!fs::exists(agentSocketPath(home))) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ~Panel() {
    nimbarDestroy();
    fs::remove_all(home);
  }
  void await(long target) {
    while (applied < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

void BM_PanelEvents(benchmark::State& state) {
  Panel panel;
  // The first event makes the session; each later one changes it once.
  bench::runClients(agentSocketPath(panel.home), 1, 1, [](int, int) { return readEvent(); });
  panel.await(1);
  for (auto _ : state) {
    const long target = panel.applied + kClients * kPerClient;
    std::thread clients([&] { bench::runClients(agentSocketPath(panel.home), kClients, kPerClient, [](int, int) { return readEvent(); }); });
    panel.await(target);
    clients.join();
  }
  state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
}

// The clients run on a thread of their own while the panel's event loop
// serves them here.
void BM_PanelPostToolUse(benchmark::State& state) {
  Panel panel;
  bench::runClients(agentSocketPath(panel.home), 1, 1, [](int, int) { return readEvent(); });
  panel.await(1);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread clients([&] {
      bench::runClients(agentSocketPath(panel.home), kToolClients, kToolPerClient,
                        [](int, int) { return postToolEvent(); });
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clients.join();
  }
  state.SetItemsProcessed(state.iterations() * kToolClients * kToolPerClient);
}

void BM_BarePostToolUse(benchmark::State& state) {
  const fs::path home = bench::scratchFolder("nimbar-bench");
  {
    bench::BareServer server(home / "bare.sock", [](int fd) { bench::readToEnd(fd); });
    for (auto _ : state)
      bench::runClients(home / "bare.sock", kToolClients, kToolPerClient, [](int, int) { return postToolEvent(); });
    state.SetItemsProcessed(state.iterations() * kToolClients * kToolPerClient);
  }
  fs::remove_all(home);
}

void BM_BareEvents(benchmark::State& state) {
  const fs::path home = bench::scratchFolder("nimbar-bench");
  {
    bench::BareServer server(home / "bare.sock", [](int fd) { bench::readToEnd(fd); });
    for (auto _ : state) bench::runClients(home / "bare.sock", kClients, kPerClient, [](int, int) { return readEvent(); });
    state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
  }
  fs::remove_all(home);
}

BENCHMARK(BM_PanelEvents)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEvents)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelPostToolUse)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePostToolUse)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_PanelEvents", "BM_BareEvents", "whole panel event intake / bare server",
                                        RatioReporter::Compare::rate, ">= 0.5"},
                                       {"BM_PanelPostToolUse", "BM_BarePostToolUse",
                                        "whole panel PostToolUse intake (16 clients) / bare server",
                                        RatioReporter::Compare::rate, ">= 0.5"}});
}
