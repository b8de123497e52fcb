// One Git board refresh (status, stash list, log of 50, parsing, graph,
// publish) against the same three git commands run alone with their output
// drained, on a repository of 100,000 commits (merges, branches, tags) and
// 50,000 files with 5,000 modified and 5,000 untracked, made once by
// git fast-import in the scratch folder. "git status --porcelain=v2 -z" is
// a reference row.
#include "ratio_reporter.h"

#include "core/defaults_store.h"
#include "core/process_run.h"
#include "git/engine/git_board.h"
#include "git/engine/git_records.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;
using namespace nimbar;

namespace {

constexpr int commitCount = 100000;
constexpr int fileCount = 50000;
constexpr int touchedCount = 5000;

std::string filePath(int i) { return "src/d" + std::to_string(i % 100) + "/file-" + std::to_string(i) + ".txt"; }

void writeStream(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "blob\nmark :1\ndata 8\ncontent\n";
  out << "commit refs/heads/main\nmark :2\ncommitter B <b@e.invalid> 1600000000 +0000\ndata 5\nroot\n";
  for (int i = 0; i < fileCount; ++i) out << "M 100644 :1 " << filePath(i) << "\n";
  out << "\n";
  int mark = 3;
  for (int c = 1; c < commitCount; ++c, ++mark) {
    const bool side = c % 50 == 25;   // a side branch commit off the last main commit
    const bool merge = c % 50 == 26;  // merged back on the next one
    const std::string text = "change " + std::to_string(c) + "\n";
    out << "commit refs/heads/" << (side ? "side-" + std::to_string(c / 1000) : std::string("main")) << "\n";
    out << "mark :" << mark << "\ncommitter B <b@e.invalid> " << 1600000000 + c << " +0000\n";
    out << "data " << text.size() << "\n" << text;
    out << "from :" << (side || !merge ? mark - 1 : mark - 2) << "\n";
    if (merge) out << "merge :" << mark - 1 << "\n";
    out << "M 100644 inline " << filePath(c % fileCount) << "\ndata " << text.size() << "\n" << text << "\n";
    if (c % 5000 == 0) out << "tag v" << c << "\nfrom :" << mark << "\ntagger B <b@e.invalid> 1600000000 +0000\ndata 3\ntag\n";
  }
}

std::vector<std::string> gitEnvironment() { return processEnvironment(); }

std::string run(const fs::path& repo, std::vector<std::string> args) {
  ProcessRunRequest request;
  request.executable = gitExecutable().value_or("/usr/bin/git");
  request.arguments = {"-C", repo.string()};
  request.arguments.insert(request.arguments.end(), args.begin(), args.end());
  request.environment = gitEnvironment();
  request.timeout = 600;
  return processRun(request).out;
}

const fs::path& repository() {
  static const fs::path made = [] {
    const fs::path home = bench::scratchFolder("nimbar-git-bench");
    setenv("HOME", home.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    std::ofstream(home / "gitconfig") << "[user]\n\tname = B\n\temail = b@e.invalid\n";
    setenv("GIT_CONFIG_GLOBAL", (home / "gitconfig").c_str(), 1);
    const fs::path repo = home / "repo";
    fs::create_directories(repo);
    run(repo, {"init", "-q", "-b", "main"});
    writeStream(home / "stream");
    const std::string load = "git -C '" + repo.string() + "' fast-import --quiet < '" + (home / "stream").string() + "'";
    if (std::system(load.c_str()) != 0) std::cerr << "fast-import failed\n";
    run(repo, {"reset", "-q", "--hard", "main"});
    for (int i = 0; i < touchedCount; ++i) {
      std::ofstream(repo / filePath(i * 7 % fileCount), std::ios::app) << "modified\n";
      std::ofstream(repo / ("src/d" + std::to_string(i % 100) + "/new-" + std::to_string(i) + ".txt")) << "new\n";
    }
    run(repo, {"stash", "list"});
    return repo;
  }();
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
