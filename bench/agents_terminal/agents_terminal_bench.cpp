// The last focus line of a 200 MB Claude desktop log against a 1 MB log
// with the same tail, measured in the same run: reading backwards in chunks
// makes the long log cost what its tail costs. Goal: at most 1.2 times.
// The long log's head is a hole in a sparse file, so the run needs no
// 200 MB of disk.

#include "agents/terminal/claude_desktop_files.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kMarker = "LocalSessions.setFocusedSession: sessionId=";

// About 1 MB of log lines: the focus line, then 300 KB of other lines.
std::string tail() {
  std::string text;
  for (int i = 0; text.size() < 700'000; ++i)
    text += "[info] main: window state " + std::to_string(i) + " visible=true bounds=0,0,1440,900\n";
  text += "[info] " + kMarker + "local_0f3c9a8e-1b2d-4c5e-8f90-123456789abc\n";
  for (int i = 0; text.size() < 1'000'000; ++i) text += "[debug] ipc: heartbeat " + std::to_string(i) + "\n";
  return text;
}

fs::path makeLog(const std::string& name, uint64_t size) {
  static const fs::path folder = nimbar::bench::scratchFolder("nimbar-lastline-bench");
  const fs::path path = folder / name;
  const std::string end = tail();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
  }
  const uint64_t hole = size > end.size() ? size - end.size() : 0;
  if (::truncate(path.c_str(), static_cast<off_t>(hole)) != 0) std::abort();
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << end;
  return path;
}

void lastLine(benchmark::State& state, const fs::path& path) {
  for (auto _ : state) {
    auto value = nimbar::agentLastLineValue(path, kMarker);
    if (!value) state.SkipWithError("no focus line");
    benchmark::DoNotOptimize(value);
  }
}

void BM_LastLine200MB(benchmark::State& state) {
  static const fs::path path = makeLog("main-200mb.log", 200'000'000);
  lastLine(state, path);
}

void BM_LastLine1MB(benchmark::State& state) {
  static const fs::path path = makeLog("main-1mb.log", 0);
  lastLine(state, path);
}

BENCHMARK(BM_LastLine200MB)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_LastLine1MB)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(
      argc, argv, {{"BM_LastLine200MB", "BM_LastLine1MB", "last focus line, 200 MB / 1 MB log",
                    RatioReporter::Compare::cost, "<= 1.2"}});
}
