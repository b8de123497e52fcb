// The danger guard's round trip through the built application, started as a
// user runs it (its own process, offscreen, a temporary home with Claude
// Code's hooks installed and the first-run tour done), against a bare
// AF_UNIX echo server in the same run. One client connects, writes a
// dangerous PreToolUse in mode "guard", shuts down its write side and reads
// until the server closes, as the hook script does; the echo server reads
// the line and writes it back. Goal: at most 3x the bare round trip.

#include "hooked_app.h"
#include "ratio_reporter.h"
#include "socket_load.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;

const std::string kGuard =
    R"({"v":2,"mode":"guard","source":"claude","payload":{"hook_event_name":"PreToolUse","session_id":"bench",)"
    R"("cwd":"/work/bench","tool_name":"Bash","tool_input":{"command":"rm -rf ~/work"}}})"
    "\n";

std::string roundTrip(const fs::path& socket) {
  const int fd = bench::connectTo(socket);
  bench::sendAll(fd, kGuard);
  ::shutdown(fd, SHUT_WR);
  std::string answer = bench::readToEnd(fd);
  ::close(fd);
  return answer;
}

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

BENCHMARK(BM_AppGuardRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_AppGuardRoundTrip", "BM_BareEchoRoundTrip",
                                        "application guard round trip / bare echo", RatioReporter::Compare::cost,
                                        "<= 3"}});
}
