// agentTranscriptUsage over a generated corpus of Claude Code transcripts
// (<scratch>/projects/<project>/<session>.jsonl), one thread per core,
// against `cat` of the same files and `ccusage claude daily --offline
// --json` with HOME and CLAUDE_CONFIG_DIR at the corpus. The page cache is
// warmed before timing.
//
// NIMBAR_BENCH_SCRATCH: where the corpus goes ($TMPDIR/nimbar-usage-bench).
// NIMBAR_USAGE_BENCH_BYTES: its size (1 GiB). ccusage 20.0.24 is installed
// there with npm on first use; without the registry its row says why.
#include "agents/usage/transcript_usage.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files are dealt out by index modulo 40 over the project folders, so 2000 gives 50 transcripts in
// each.
constexpr int kFiles = 2000;

// An empty variable counts as unset, both for the scratch override and for TMPDIR.
fs::path scratch() {
  if (const char* s = std::getenv("NIMBAR_BENCH_SCRATCH"); s && *s) return s;
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / "nimbar-usage-bench";
}

// Takes a plain decimal count of bytes: parsing stops at the first other character, so "2G" would
// read as 2.
uint64_t corpusBytes() {
  if (const char* s = std::getenv("NIMBAR_USAGE_BENCH_BYTES"); s && *s) return std::strtoull(s, nullptr, 10);
  return 1ull << 30;
}

std::string uuid(std::mt19937_64& random) {
  char text[40];
  // The masks cut each 64-bit draw to its field's width. The result is 36 characters, which fits
  // the buffer with its terminator.
  std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-a%03llx-%012llx", random() & 0xffffffffULL,
                random() & 0xffffULL, random() & 0xfffULL, random() & 0xfffULL, random() & 0xffffffffffffULL);
  return text;
}

// One assistant message line with usage, as Claude Code writes it.
std::string assistantLine(std::mt19937_64& random, const std::string& id, const std::string& session) {
  return R"({"parentUuid":")" + uuid(random) + R"(","isSidechain":false,"userType":"external","cwd":"/home/me/project","sessionId":")" +
         session + R"(","version":"1.0.100","type":"assistant","message":{"id":")" + id +
         R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Done. The build passes now \u2014 see \"make\" output."}],"stop_reason":null,"usage":{"input_tokens":)" +
         std::to_string(random() % 5000) + R"(,"cache_creation_input_tokens":)" + std::to_string(random() % 20000) +
         R"(,"cache_read_input_tokens":)" + std::to_string(random() % 200000) + R"(,"output_tokens":)" +
         std::to_string(random() % 3000) + R"(,"service_tier":"standard"}},"requestId":"req_)" + uuid(random) +
         R"(","uuid":")" + uuid(random) + R"(","timestamp":"2026-12-13T10:00:00.000Z"})";
}

// A tool result carrying a large output (that mentions "usage" in its text).
std::string toolLine(std::mt19937_64& random, size_t size) {
  std::string text;
  text.reserve(size);
  // The fragments are pasted into a JSON string without further escaping, so each must already be
  // valid there, hence the doubled backslashes. Whole fragments are added until the size is
  // reached, so the text can run up to 24 bytes over.
  static const char* words[] = {"src/main.cpp:12: warning ", "usage: make [target] ", "\\\"quoted\\\" ", "ok ",
                                "\\n", "\\u00e9t\\u00e9 "};
  while (text.size() < size) text += words[random() % 6];
  return R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":")" +
         text + R"("}]},"uuid":")" + uuid(random) + R"("})";
}

void writeCorpus(const fs::path& root, uint64_t total) {
  // The fixed seed makes the draws repeatable from one generation to the next.
  std::mt19937_64 random(20261214);
  // Skewed sizes: a few large sessions, many small ones.
  std::vector<double> weights(kFiles);
  double sum = 0;
  // The base lies between about 0.001 and 1, so weights run from 1 to nearly 4000. Each is stored
  // and added to the sum in one step.
  for (auto& w : weights) sum += (w = std::pow(1.0 - std::uniform_real_distribution<>(0, 0.999)(random), -1.2));
  for (int f = 0; f < kFiles; ++f) {
    const fs::path file = root / "projects" / ("-home-me-project" + std::to_string(f % 40)) / (uuid(random) + ".jsonl");
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    // Each file gets its weight's share of the total: one holding 1% of the sum gets about 10.7 MB
    // of 1 GiB. Lines are written whole, so a file can end past its target.
    const auto target = static_cast<uint64_t>(static_cast<double>(total) * weights[f] / sum);
    const std::string session = file.stem().string();
    uint64_t written = 0;
    while (written < target) {
      std::string line;
      // Of 100 picks, 55 are assistant messages, 44 are tool results of 200 to 40,199 bytes and
      // one is a huge result.
      const auto pick = random() % 100;
      if (pick < 55) {
        const std::string id = "msg_" + uuid(random);
        const int repeats = 1 + static_cast<int>(random() % 3);  // one message over several lines
        for (int r = 0; r < repeats; ++r) line += assistantLine(random, id, session) + "\n";
      } else if (pick < 99) {
        line = toolLine(random, 200 + random() % 40000) + "\n";
      } else {
        // Seven in eight of these are 300,000 bytes, so the longest line comes up about once in
        // 800 picks.
        line = toolLine(random, random() % 8 ? 300'000 : 2'100'000) + "\n";  // now and then past 2,000,000
      }
      out << line;
      written += line.size();
    }
    // The cut falls before the usage object and leaves no newline, so this line holds no countable
    // tokens.
    if (random() % 4 == 0) out << assistantLine(random, "msg_torn", session).substr(0, 300);  // torn last line
  }
}

struct Corpus {
  std::vector<fs::path> files;
  uint64_t bytes = 0;
};

const Corpus& corpus() {
  // Built once per process, on the first call. The benchmarks call it ahead of their timed loops,
  // so generation and warming stay out of the figures.
  static const Corpus c = [] {
    const fs::path root = scratch();
    // The marker is written only after writeCorpus returns, so a generation cut short is started
    // over by the next run of that size. It names just the size: after a change to the generator,
    // delete it to get a new corpus.
    const fs::path marker = root / ("ready-" + std::to_string(corpusBytes()));
    if (!fs::exists(marker)) {
      fs::remove_all(root / "projects");
      writeCorpus(root, corpusBytes());
      std::ofstream(marker) << "ok\n";
    }
    Corpus out;
    for (const auto& entry : fs::recursive_directory_iterator(root / "projects"))
      if (entry.path().extension() == ".jsonl") {
        out.files.push_back(entry.path());
        out.bytes += entry.file_size();
      }
    // Warm the page cache.
    std::system(("cat " + (root / "projects").string() + "/*/*.jsonl > /dev/null").c_str());
    return out;
  }();
  return c;
}

void BM_TranscriptUsage(benchmark::State& state) {
  const auto& c = corpus();
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (auto _ : state) {
    std::atomic<size_t> next{0};
    std::atomic<int64_t> total{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        // The shared counter hands each index to exactly one thread. A thread takes its next file
        // when it finishes one, so a few large sessions don't leave the others idle behind a fixed
        // split.
        for (size_t i; (i = next++) < c.files.size();) total += nimbar::agentTranscriptUsage(c.files[i]).output;
      });
    // The threads hold references to this iteration's counters, so they must end before the total
    // is read and the counters go out of scope.
    for (auto& thread : pool) thread.join();
    benchmark::DoNotOptimize(total.load());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void BM_Cat(benchmark::State& state) {
  const auto& c = corpus();
  const std::string command = "cat " + (scratch() / "projects").string() + "/*/*.jsonl > /dev/null";
  // The time includes starting the shell and expanding the glob.
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

// ccusage 20.0.24 under <scratch>/ccusage, installed once with npm.
std::string ccusage(std::string& why) {
  // An empty result means failure, with the reason in why. The scratch folder must exist by now
  // for npm's log, which calling corpus() first ensures.
  const fs::path prefix = scratch() / "ccusage";
  const fs::path bin = prefix / "node_modules/.bin/ccusage";
  if (!fs::exists(bin)) {
    const std::string install = "npm install --silent --no-audit --no-fund --prefix '" + prefix.string() +
                                "' ccusage@20.0.24 > '" + (scratch() / "npm.log").string() + "' 2>&1";
    // A zero exit status is not enough: the program must also be in place.
    if (std::system(install.c_str()) != 0 || !fs::exists(bin)) {
      why = "ccusage 20.0.24 could not be installed with npm (no registry?); see " + (scratch() / "npm.log").string();
      return {};
    }
  }
  return bin.string();
}

void BM_Ccusage(benchmark::State& state) {
  const auto& c = corpus();
  std::string why;
  // Any installation happens here, ahead of the timed loop.
  const std::string bin = ccusage(why);
  if (bin.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::string root = scratch().string();
  const std::string command = "HOME='" + root + "' CLAUDE_CONFIG_DIR='" + root + "' '" + bin +
                              "' claude daily --offline --json > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ccusage failed on the corpus");
      // The loop must be left after SkipWithError, which doesn't end it by itself.
      return;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

}  // namespace

// Wall time is what counts here, as the work runs in other threads or child processes that the
// main thread's CPU time leaves out.
BENCHMARK(BM_TranscriptUsage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Ccusage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  using Pair = nimbar::bench::RatioReporter::Pair;
  // All sides report the same corpus bytes per iteration, so a ratio of rates is an inverse ratio
  // of times: 0.33 against cat allows about three times cat's time.
  nimbar::bench::RatioReporter reporter({
      Pair("BM_TranscriptUsage", "BM_Ccusage", "token usage vs ccusage (faster is above 1)",
           nimbar::bench::RatioReporter::Compare::rate, ">= 2"),
      Pair("BM_TranscriptUsage", "BM_Cat", "token usage vs cat (speed ratio)",
           nimbar::bench::RatioReporter::Compare::rate, ">= 0.33"),
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
