// The tail of a 200 MB zstd-compressed transcript (decoded from its start,
// the newest 1 MiB kept and scanned) against `zstd -dc` of the same file to
// /dev/null, measured in the same run. Goal: at least 0.8 of its rate.

#include "agents/hub/agent_transcript_tail.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr size_t kPlainSize = 200u * 1000 * 1000;

// A Claude Code style transcript of about 200 MB, compressed by the zstd
// program; made once per run.
const fs::path& compressedTranscript() {
  static const fs::path path = [] {
    const fs::path folder = nimbar::bench::scratchFolder("nimbar-tail-bench");
    const fs::path plain = folder / "t.jsonl";
    {
      std::ofstream out(plain, std::ios::binary);
      size_t written = 0;
      for (long i = 0; written < kPlainSize; ++i) {
        const std::string n = std::to_string(i);
        std::string line =
            R"({"type":"assistant","timestamp":"2026-01-01T00:00:00Z","message":{"role":"assistant","content":[{"type":"text","text":"Step )" +
            n + R"( of the build: compiled unit )" + n + R"( and ran its tests, all passing."},{"type":"tool_use","id":"toolu_)" +
            n + R"(","name":"Bash","input":{"command":"make -j8 unit_)" + n + R"("}}]}})" + "\n";
        out << line;
        written += line.size();
      }
    }
    const std::string command = "zstd -q -f -3 " + plain.string() + " -o " + plain.string() + ".zst";
    if (std::system(command.c_str()) != 0) std::abort();
    fs::remove(plain);
    return fs::path(plain.string() + ".zst");
  }();
  return path;
}

void BM_TailOfZstdTranscript(benchmark::State& state) {
  const std::string path = compressedTranscript().string();
  for (auto _ : state) {
    auto tail = nimbar::agentTranscriptTail(path);
    if (tail.toolCalls.empty()) state.SkipWithError("no tool calls in the tail");
    benchmark::DoNotOptimize(tail);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPlainSize));
}

void BM_ZstdDecodeToNull(benchmark::State& state) {
  const std::string command = "zstd -q -dc " + compressedTranscript().string() + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("zstd failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPlainSize));
}

BENCHMARK(BM_TailOfZstdTranscript)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ZstdDecodeToNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_TailOfZstdTranscript", "BM_ZstdDecodeToNull", "zstd transcript tail / zstd -dc", RatioReporter::Compare::rate,
        ">= 0.8"}});
}
