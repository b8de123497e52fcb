// Verifying (size and SHA-256) and unpacking a 200 MB release archive with
// the release module, against `sha256sum` and `tar --zstd -xf` of the same
// archive in the same run.
#include "ratio_reporter.h"
#include "update/archive.h"
#include "update/bundle.h"
#include "update/tree_files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// Together with kFiles this gives 20 * 10 MB = 200 MB unpacked.
constexpr std::size_t kFileBytes = 10u * 1000u * 1000u;
constexpr int kFiles = 20;

struct Fixture {
  fs::path folder;
  fs::path archive;
  nimbar::NimbarRelease::Asset asset;
};

// Twenty 10 MB files, half random bytes and half repeated text, as a
// program tree is part code and part data.
Fixture makeFixture() {
  const fs::path folder = nimbar::bench::scratchFolder("nimbar-update-bench");
  const fs::path tree = folder / "ZarnNimbar";
  fs::create_directories(tree);
  // The fixed seed makes the same bytes in every run, while the generator runs on from file to
  // file, so their random halves differ.
  std::mt19937 rng(11);
  std::string data(kFileBytes, '\0');
  for (int f = 0; f < kFiles; ++f) {
    for (std::size_t i = 0; i < kFileBytes / 2; ++i) data[i] = char(rng());
    // The text is 20 characters long with its last space, so i % 20 stays within it and never
    // reaches the terminating NUL.
    for (std::size_t i = kFileBytes / 2; i < kFileBytes; ++i) data[i] = "zarn nimbar release "[i % 20];
    std::ofstream(tree / ("part-" + std::to_string(f)), std::ios::binary).write(data.data(), data.size());
  }
  Fixture fx{folder, folder / "release.tar.zst", {}};
  // With -C the archived names start at ZarnNimbar/ instead of carrying the scratch path.
  const std::string cmd = "tar --format=pax --zstd -cf '" + fx.archive.string() + "' -C '" +
                          folder.string() + "' ZarnNimbar";
  if (std::system(cmd.c_str()) != 0) std::abort();
  fs::remove_all(tree);
  // Size and digest are taken from the archive just made, so verification has matching values to
  // check against.
  fx.asset.size = int64_t(fs::file_size(fx.archive));
  fx.asset.sha256 = nimbar::nimbarFileSha256(fx.archive);
  return fx;
}

// Built on first use and shared, so both benchmarks read the same archive. Each fetches it before
// its timed loop, which keeps the building out of the figures.
const Fixture& fixture() {
  static Fixture f = makeFixture();
  return f;
}

void BM_VerifyAndExtract(benchmark::State& state) {
  const auto& f = fixture();
  const fs::path into = f.folder / "ours";
  for (auto _ : state) {
    fs::create_directory(into);
    nimbar::verifyNimbarArchive(f.archive, f.asset);
    nimbar::nimbarExtractArchive(f.archive, into);
    // Removing the tree is not timed, and it lets the next iteration unpack into an empty folder
    // again.
    state.PauseTiming();
    fs::remove_all(into);
    state.ResumeTiming();
  }
  // Counts the packed archive's bytes, as the other benchmark does, so that the two rates can be
  // compared.
  state.SetBytesProcessed(int64_t(state.iterations()) * f.asset.size);
}

void BM_Sha256sumAndTar(benchmark::State& state) {
  const auto& f = fixture();
  const fs::path into = f.folder / "tools";
  // && runs tar only when sha256sum succeeded, and the exit status covers both. Starting the shell
  // and the two tools is part of the measured time.
  const std::string cmd = "sha256sum '" + f.archive.string() + "' > /dev/null && tar --zstd -xf '" +
                          f.archive.string() + "' -C '" + into.string() + "'";
  for (auto _ : state) {
    fs::create_directory(into);
    // A failed command marks the run as an error, which RatioReporter skips, so no ratio is
    // printed from it.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("tools failed");
    state.PauseTiming();
    fs::remove_all(into);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * f.asset.size);
}

// Real time is needed for the comparison: the tools work in child processes, whose CPU time does
// not count as this process's.
BENCHMARK(BM_VerifyAndExtract)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Sha256sumAndTar)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Cost divides the times per iteration: 1.2 s against 1.0 s prints 1.200. The goal is printed
  // beside the ratio and does not affect the exit code.
  const int rc = nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_VerifyAndExtract", "BM_Sha256sumAndTar", "verify + extract / sha256sum + tar",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.3"}});
  std::filesystem::remove_all(fixture().folder);
  return rc;
}
