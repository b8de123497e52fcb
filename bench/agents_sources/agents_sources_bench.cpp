// Reading a large transcript, each measured against a standard tool on the
// same file in the same run:
//   the 4 MiB window read           vs tail -c 4194304            goal <= 1.5 (time)
//   agentTranscriptItems (1 GiB)    vs the same on a 5 MiB file   goal <= 1.2
//   the first 64 MiB backward scan  vs tail -c 71303168           goal <= 2
//   opening the .jsonl.zst          vs zstd -dc to a file         goal <= 1.5

#include "agents/sources/transcript_files.h"
#include "agents/sources/transcript_read.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Times the transcript readers against shell tools or a smaller file. The benchmarks share one set
// of generated transcripts, built on the first call of files() and reused afterwards. The tail
// commands below spell these sizes out as literals: 4194304 is kWindow and 71303168 is kWindow +
// kScan, so a change here must be made there too.
constexpr uint64_t kWindow = 4'194'304;
constexpr uint64_t kScan = 67'108'864;

// The variable counts MiB; unset, 1024 gives 1 GiB. Keep it at 68 or more, since BM_FirstBackScan
// steps back 4 + 64 MiB from the end in unsigned arithmetic.
uint64_t transcriptBytes() {
  const char* mb = std::getenv("NIMBAR_BENCH_TRANSCRIPT_MB");
  return (mb ? std::strtoull(mb, nullptr, 10) : 1024) * 1024 * 1024;
}

// One user prompt at the start, then assistant replies and tool calls.
void writeTranscript(const fs::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  uint64_t written = 0;
  const std::string prompt = R"({"type":"user","message":{"role":"user","content":"build everything"}})" "\n";
  out << prompt;
  written += prompt.size();
  // Only whole lines are written, so the file ends at or just past `size`, by less than one line.
  for (long i = 0; written < size; ++i) {
    const std::string n = std::to_string(i);
    const std::string line =
        R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Step )" + n +
        R"( compiled and tested."},{"type":"tool_use","name":"Bash","input":{"command":"make unit_)" + n +
        R"("}}]}})" + "\n";
    out << line;
    written += line.size();
  }
}

struct Files {
  fs::path big, small, compressed;
};

// The static initialiser runs once, so later benchmarks pay nothing for generation or compression.
const Files& files() {
  static const Files made = [] {
    const fs::path folder = nimbar::bench::scratchFolder("nimbar-sources-bench");
    Files f{folder / "big.jsonl", folder / "small.jsonl", folder / "big.jsonl.zst"};
    writeTranscript(f.big, transcriptBytes());
    writeTranscript(f.small, 5 * 1024 * 1024);
    // zstd can read the whole file here because writeTranscript closed its stream, and so flushed
    // it, on return.
    const std::string zstd = "zstd -q -f -3 " + f.big.string() + " -o " + f.compressed.string();
    if (std::system(zstd.c_str()) != 0) std::abort();
    return f;
  }();
  return made;
}

// Each iteration's time includes starting the shell and the tool, not just the tool's reading.
void shell(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("command failed");
}

void BM_WindowRead(benchmark::State& state) {
  const std::string path = files().big.string();
  // Allocated once outside the loop, so filling 4 MiB with zeros is not timed.
  std::string buffer(kWindow, '\0');
  for (auto _ : state) {
    nimbar::UniqueFd fd = nimbar::agentOpenTranscript(path);
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    // pread takes an absolute offset, so the seek above serves only to learn the file's size.
    benchmark::DoNotOptimize(::pread(fd.get(), buffer.data(), kWindow, end - static_cast<off_t>(kWindow)));
  }
}

void BM_TailWindow(benchmark::State& state) {
  shell(state, "tail -c 4194304 " + files().big.string() + " > /dev/null");
}

void items(benchmark::State& state, const fs::path& path) {
  for (auto _ : state) benchmark::DoNotOptimize(nimbar::agentTranscriptItems(path.string()));
}
void BM_ItemsLarge(benchmark::State& state) { items(state, files().big); }
// At 5 MiB even the small file is larger than the 4 MiB window.
void BM_ItemsSmall(benchmark::State& state) { items(state, files().small); }

void BM_FirstBackScan(benchmark::State& state) {
  const std::string path = files().big.string();
  for (auto _ : state) {
    nimbar::UniqueFd fd = nimbar::agentOpenTranscript(path);
    // The scan ends where the newest window begins: for 1 GiB it covers MiB 956 to 1020. The only
    // user line sits at the file's start, so this range holds none to stop at early.
    const uint64_t before = static_cast<uint64_t>(::lseek(fd.get(), 0, SEEK_END)) - kWindow;
    benchmark::DoNotOptimize(nimbar::agentLastUserItem(fd.get(), before - kScan, before));
  }
}

void BM_TailScan(benchmark::State& state) {
  // tail cannot leave out the newest 4 MiB, so it reads 68 MiB against the scan's 64.
  shell(state, "tail -c 71303168 " + files().big.string() + " > /dev/null");
}

void BM_OpenCompressed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nimbar::agentOpenTranscript(files().compressed.string()));
}

void BM_ZstdToFile(benchmark::State& state) {
  const fs::path out = files().compressed.parent_path() / "decoded.jsonl";
  // The redirection truncates the output on each iteration, so one decoded copy exists at a time;
  // it is removed after timing.
  shell(state, "zstd -q -f -dc " + files().compressed.string() + " > " + out.string());
  fs::remove(out);
}

// Wall time is needed throughout because the tools work in child processes, whose CPU time the
// benchmark's own would miss.
BENCHMARK(BM_WindowRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TailWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ItemsLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ItemsSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstBackScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TailScan)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed at three passes, as each one decodes the whole large transcript.
BENCHMARK(BM_OpenCompressed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZstdToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  // Names must match the registered functions; each ratio divides the first one's time by the
  // second's, so 3 ms against 2.5 ms gives 1.2.
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_WindowRead", "BM_TailWindow", "window read / tail -c 4 MiB", RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_ItemsLarge", "BM_ItemsSmall", "items of 1 GiB / items of 5 MiB", RatioReporter::Compare::cost, "<= 1.2"},
       {"BM_FirstBackScan", "BM_TailScan", "64 MiB back-scan / tail -c 68 MiB", RatioReporter::Compare::cost,
        "<= 2"},
       {"BM_OpenCompressed", "BM_ZstdToFile", "open .jsonl.zst / zstd -dc to a file", RatioReporter::Compare::cost,
        "<= 1.5"}});
}
