// Hook-event intake of the built application, started as a user runs it
// (its own process, offscreen, a temporary home with Claude Code's hooks
// installed and the first-run tour done), against a bare accept-read-close
// AF_UNIX server in the same run. 16 client threads each connect, write one
// PostToolUse envelope of one session (about 1.2 KB, a 1 KiB path in
// tool_input), shut down their write side and read until the server closes,
// as the hook script does. Goal: at least half the bare server's rate.

#include "hooked_app.h"
#include "ratio_reporter.h"
#include "socket_load.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;

constexpr int kClients = 16;
constexpr int kPerClient = 64;

// A PostToolUse of one session whose tool_input names a 1 KiB path.
std::string postToolEvent() {
  const std::string path = "/work/bench/" + std::string(1024 - 12, 'p');
  return R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PostToolUse",)"
         R"("session_id":"bench","cwd":"/work/bench","tool_name":"Read","tool_input":{"file_path":")" +
         path + R"("},"tool_response":{"ok":true}}})" + "\n";
}

void BM_AppPostToolUse(benchmark::State& state) {
  bench::HookedApp app(NIMBAR_APP_PATH);
  bench::runClients(app.socket, 1, 1, [](int, int) { return postToolEvent(); });
  for (auto _ : state) bench::runClients(app.socket, kClients, kPerClient, [](int, int) { return postToolEvent(); });
  state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
}

void BM_BarePostToolUse(benchmark::State& state) {
  const fs::path home = bench::scratchFolder("nimbar-bench");
  {
    bench::BareServer server(home / "bare.sock", [](int fd) { bench::readToEnd(fd); });
    for (auto _ : state)
      bench::runClients(home / "bare.sock", kClients, kPerClient, [](int, int) { return postToolEvent(); });
    state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
  }
  fs::remove_all(home);
}

BENCHMARK(BM_AppPostToolUse)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePostToolUse)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_AppPostToolUse", "BM_BarePostToolUse",
                                        "application PostToolUse intake (16 clients) / bare server",
                                        RatioReporter::Compare::rate, ">= 0.5"}});
}
