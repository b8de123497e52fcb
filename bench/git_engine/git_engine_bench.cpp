// One Git board refresh (status, stash list, log of 50, parsing, graph,
// publish) against the same three git commands run alone with their output
// drained, on a repository of 100,000 commits (merges, branches, tags) and
// 50,000 files with 5,000 modified and 5,000 untracked, made once by
// git fast-import in the scratch folder. "git status --porcelain=v2 -z" is
// a reference row.
#include "git_bench_repository.h"
#include "ratio_reporter.h"

#include "core/defaults_store.h"
#include "core/process_run.h"
#include "git/engine/git_board.h"
#include "git/engine/git_records.h"

#include <QCoreApplication>
#include <QThread>

namespace fs = std::filesystem;
using namespace nimbar;

namespace {

// The default shape: 100,000 commits, 50,000 files, 5,000 modified, 5,000 untracked.
const fs::path& repository() {
  static const fs::path made = bench::gitBenchRepository("engine", {});
  return made;
}

void drainedRun(const fs::path& repo, const std::vector<std::string>& args) {
  ProcessRunRequest request;
  request.executable = *gitExecutable();
  request.arguments = gitRunArguments(args, repo.string(), true);
  request.environment = gitRunEnvironment(processEnvironment(), true, {});
  request.timeout = 600;
  benchmark::DoNotOptimize(processRun(request).out.size());
}

void BM_BoardRefresh(benchmark::State& state) {
  const fs::path& repo = repository();
  DefaultsStore store(repo.parent_path() / "defaults.json");
  store.set(gitOpenReposKey, std::vector<std::string>{repo.string()});
  NimbarGitBoard board(GitBoardOptions{&store, {}, repo.parent_path(), {}});
  for (auto _ : state) {
    board.refresh();
    while (board.refreshing()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::usleep(100);
    }
  }
  state.counters["commits"] = static_cast<double>(board.commits.size());
  state.counters["changes"] = board.status ? board.status->count() : 0;
}

void BM_CommandsAlone(benchmark::State& state) {
  const fs::path& repo = repository();
  for (auto _ : state) {
    drainedRun(repo, gitStatusArgs());
    drainedRun(repo, gitStashListArgs());
    drainedRun(repo, gitLogArgs());
  }
}

void BM_StatusV2Reference(benchmark::State& state) {
  const fs::path& repo = repository();
  for (auto _ : state) drainedRun(repo, {"status", "--porcelain=v2", "-z"});
}

BENCHMARK(BM_BoardRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_CommandsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_StatusV2Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_BoardRefresh", "BM_CommandsAlone", "board refresh / the same git commands alone", RatioReporter::Compare::cost,
        "<= 1.2"}});
}
