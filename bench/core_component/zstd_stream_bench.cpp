// ZstdStream fed 1 MiB chunks of a 200 MB zstd file, against the zstd
// program decoding the same file in the same run.
#include "core/corecall/core_call.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kPlainBytes = 200u * 1000u * 1000u;
constexpr size_t kChunk = 1u << 20;

// `packed` lies inside `folder`, so removing the folder at the end of main takes the file along.
struct Fixture {
  std::filesystem::path folder;
  std::filesystem::path packed;
};

// Transcript-like text: JSON lines built from a small vocabulary.
Fixture makeFixture() {
  const auto folder = nimbar::bench::scratchFolder("nimbar-bench");
  Fixture f{folder, folder / "transcript.jsonl.zst"};
  const auto plain = f.folder / "transcript.jsonl";
  std::ofstream out(plain, std::ios::binary);
  // The fixed seed yields the same text on every run, which keeps figures comparable.
  std::mt19937 rng(7);
  const std::vector<std::string> words = {"tool", "Bash", "read", "file", "assistant", "user", "the", "diff",
                                          "error", "src/main.cpp", "git", "status", "ok", "todo", "plan"};
  std::string line;
  size_t written = 0;
  // Whole lines are written until the target is reached, so the text may exceed kPlainBytes by
  // less than one line.
  while (written < kPlainBytes) {
    line = "{\"type\":\"assistant\",\"text\":\"";
    for (int i = 0; i < 24; ++i) line += words[rng() % words.size()] + ' ';
    line += "\",\"n\":" + std::to_string(rng()) + "}\n";
    out << line;
    written += line.size();
  }
  // Closing flushes the buffered tail; without it zstd could read a truncated file.
  out.close();
  const std::string cmd = "zstd -q -f -3 -T0 '" + plain.string() + "' -o '" + f.packed.string() + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
  std::filesystem::remove(plain);
  return f;
}

// Built once, on the first call. Both benchmarks call it ahead of their loops, so generating and
// packing are not timed.
const Fixture& fixture() {
  static Fixture f = makeFixture();
  return f;
}

void BM_ZstdStreamFeed(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<char> chunk(kChunk);
  size_t total = 0;
  for (auto _ : state) {
    std::ifstream in(f.packed, std::ios::binary);
    nimbar::ZstdStream stream;
    // A short last read fails the stream but still leaves its bytes in gcount(). A 2.5 MiB file
    // gives chunks of 1, 1 and 0.5 MiB, then the loop ends; a 2 MiB file gives a third read of 0
    // bytes and breaks.
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const auto n = static_cast<size_t>(in.gcount());
      if (n == 0) break;
      // Decoded bytes are counted, not packed ones, to match the unit BM_ZstdProgram reports.
      total += stream.feed(std::string_view(chunk.data(), n)).size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_ZstdProgram(benchmark::State& state) {
  const auto& f = fixture();
  size_t total = 0;
  for (auto _ : state) {
    const std::string cmd = "zstd -dc '" + f.packed.string() + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zstd failed");
    total += kPlainBytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

// Wall time is needed because the zstd program works in a child process, whose CPU time the
// benchmark's own CPU clock does not include.
BENCHMARK(BM_ZstdStreamFeed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ZstdProgram)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int rc = nimbar::bench::runWithRatios(
      argc, argv, {{"BM_ZstdStreamFeed", "BM_ZstdProgram", "ZstdStream throughput / zstd -dc"}});
  std::filesystem::remove_all(fixture().folder);
  return rc;
}
