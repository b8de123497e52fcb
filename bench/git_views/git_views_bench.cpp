// The Git panel's cost must not grow with what it lists: a keystroke in the
// commit message, scrolling and painting the changed-files list, a board
// change outside the files, one file's change or a file added, and the
// history list handed all of a long history, each against a small
// repository's figures. The repositories are made once by git fast-import
// in the scratch folder: 10,000 changed files (5,000 staged, 5,000
// untracked, 100 folders) under 100,000 commits with merges, and 100
// changed files under 100 commits.
#include "git/engine/git_board.h"
#include "git/engine/git_file_nodes.h"
#include "git/engine/git_repos.h"
#include "git/engine/git_runner.h"
#include "git/views/git_commit_box.h"
#include "git/views/git_files_outline.h"
#include "git/views/git_graph_list.h"
#include "git/views/git_scroll_views.h"
#include "git/views/git_message_editor.h"
#include "git/views/git_panel.h"

#include "core/defaults_store.h"
#include "core/process_run.h"
#include "model/nimbar_model.h"
#include "git_bench_repository.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

void ignoreHost(const char*) {}

fs::path repository(bool large) {
  return large ? nimbar::bench::gitBenchRepository("large", {100000, 5000, 5000, true, 5000})
               : nimbar::bench::gitBenchRepository("small", {100, 50, 50, true, 50});
}

// Half staged, half untracked, in 100 folders (a status without a repository).
nimbar::GitStatus makeStatus(int files) {
  nimbar::GitStatus status;
  status.branch = "main";
  for (int i = 0; i < files; ++i) {
    nimbar::GitFileChange change;
    change.path = "folder" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt";
    change.code = i % 2 ? "M" : "U";
    change.staged = i % 2 == 1;
    (change.staged ? status.staged : status.changes).push_back(change);
  }
  return status;
}

// The newest `count` commits of the repository, read and laid out as the
// board does (which reads 50).
void giveHistory(nimbar::NimbarGitBoard& board, const fs::path& repo, int count) {
  auto args = nimbar::gitLogArgs();
  const auto limit = std::find(args.begin(), args.end(), "-n");
  *(limit + 1) = std::to_string(count);
  nimbar::ProcessRunRequest request;
  request.executable = *nimbar::gitExecutable();
  request.arguments = nimbar::gitRunArguments(args, repo.string(), true);
  request.environment = nimbar::gitRunEnvironment(nimbar::processEnvironment(), true, {});
  request.timeout = 600;
  std::vector<nimbar::GitCommit> commits = nimbar::gitParseLog(nimbar::processRun(request).out);
  std::vector<nimbar::GitGraphInput> inputs;
  for (const auto& commit : commits) inputs.push_back({commit.hash, commit.parents});
  const auto rows = nimbar::gitGraphLayout(inputs);
  board.graph.clear();
  board.lanes = 1;
  for (size_t i = 0; i < commits.size(); ++i) {
    board.graph[commits[i].hash] = rows[i];
    board.lanes = std::max(board.lanes, rows[i].lanes);
  }
  board.commits = std::move(commits);
}

struct Panel {
  // A board over the repository, refreshed once.
  explicit Panel(const fs::path& repo) : Panel() {
    store.set(nimbar::gitOpenReposKey, std::vector<std::string>{repo.string()});
    make();
    board->refresh();
    while (board->refreshing()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::usleep(100);
    }
    show();
  }
  // A board handed a status of `files` changes without a repository.
  explicit Panel(int files) : Panel() {
    make();
    board->repos = {{"/bench/repo", nimbar::GitRepoState::none, std::nullopt}};
    board->chosen = "/bench/repo";
    board->loaded = true;
    board->counts["/bench/repo"] = files;
    board->status = makeStatus(files);
    show();
  }
  ~Panel() { std::filesystem::remove_all(folder); }

  void keystroke(bool erase) {
    QKeyEvent press(QEvent::KeyPress, erase ? Qt::Key_Backspace : Qt::Key_A, Qt::NoModifier, erase ? "" : "a");
    QApplication::sendEvent(editor, &press);
    QCoreApplication::processEvents();
  }

  std::filesystem::path folder;
  nimbar::DefaultsStore store;
  std::unique_ptr<nimbar::NimbarGitBoard> board;
  std::unique_ptr<nimbar::NimbarModel> model;
  std::unique_ptr<nimbar::GitPanel> panel;
  nimbar::GitMessageEditor* editor = nullptr;

 private:
  Panel() : folder(nimbar::bench::scratchFolder("git-views")), store(folder / "defaults.json") {}

  void make() {
    nimbar::GitBoardOptions options;
    options.defaults = &store;
    options.repeat = [](double, std::function<void()>) { return std::function<void()>([] {}); };
    options.home = folder;
    board = std::make_unique<nimbar::NimbarGitBoard>(options);
  }

  void show() {
    model = std::make_unique<nimbar::NimbarModel>(&ignoreHost);
    model->preview = true;  // no refresh runs under the benchmark
    panel = std::make_unique<nimbar::GitPanel>(*model, *board);
    panel->resize(560, panel->height());
    panel->show();
    QCoreApplication::processEvents();
    editor = panel->section()->commitBox()->editor();
  }
};

// A keystroke with a status handed to the board (no repository).
void BM_KeystrokeWithFiles(benchmark::State& state) {
  Panel panel(static_cast<int>(state.range(0)));
  bool erase = false;
  for (auto _ : state) {
    panel.keystroke(erase);
    erase = !erase;
  }
  benchmark::DoNotOptimize(panel.board->message);
}

BENCHMARK(BM_KeystrokeWithFiles)->Arg(10)->Arg(10000);

nimbar::GitFilesOutline& outlineOf(Panel& panel) {
  return *qobject_cast<nimbar::GitFilesOutline*>(panel.panel->section()->filesPlace());
}

// One viewport down the changed-files list and painted, back and forth.
void BM_ScrollFiles(benchmark::State& state) {
  Panel panel(repository(state.range(0) != 0));
  auto* scroll = outlineOf(panel).scroll();
  auto* bar = scroll->verticalScrollBar();
  const int step = scroll->viewport()->height();
  bool down = true;
  for (auto _ : state) {
    bar->setValue(down ? step : 0);
    scroll->viewport()->repaint();
    down = !down;
  }
}
BENCHMARK(BM_ScrollFiles)->ArgName("large")->Arg(0)->Arg(1);

// A board change outside the files: a note.
void BM_NoteChange(benchmark::State& state) {
  Panel panel(repository(state.range(0) != 0));
  bool flip = false;
  for (auto _ : state) {
    panel.board->note = flip ? "one" : "two";
    flip = !flip;
    emit panel.board->changed();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_NoteChange)->ArgName("large")->Arg(0)->Arg(1);

// One file's code changes, against building the nodes alone.
void BM_OneFileChange(benchmark::State& state) {
  Panel panel(repository(true));
  bool flip = false;
  for (auto _ : state) {
    panel.board->status->changes.front().code = flip ? "U" : "D";
    flip = !flip;
    emit panel.board->changed();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_OneFileChange);

// One file comes and goes: the list's shape changes and it rebuilds.
void BM_OneFileAdded(benchmark::State& state) {
  Panel panel(repository(true));
  auto& changes = panel.board->status->changes;
  nimbar::GitFileChange added = changes.back();
  added.path = "src/d7/added.txt";
  bool add = true;
  for (auto _ : state) {
    if (add)
      changes.push_back(added);
    else
      changes.pop_back();
    add = !add;
    emit panel.board->changed();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_OneFileAdded);

void BM_FileNodesAlone(benchmark::State& state) {
  const Panel panel(repository(true));
  const nimbar::GitStatus status = *panel.board->status;
  for (auto _ : state) benchmark::DoNotOptimize(nimbar::gitFileNodes(status, false));
}
BENCHMARK(BM_FileNodesAlone);

// The history list handed a history (laid out outside the timing), shown
// and painted; then scrolled one viewport.
void BM_HistoryShown(benchmark::State& state) {
  Panel panel(repository(state.range(0) > 100));
  giveHistory(*panel.board, repository(state.range(0) > 100), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nimbar::GitGraphList list(*panel.board, *panel.model);
    list.resize(520, 180);
    list.show();
    list.repaint();
  }
}
BENCHMARK(BM_HistoryShown)->Arg(100)->Arg(100000);

void BM_HistoryScroll(benchmark::State& state) {
  Panel panel(repository(state.range(0) > 100));
  giveHistory(*panel.board, repository(state.range(0) > 100), static_cast<int>(state.range(0)));
  nimbar::GitGraphList list(*panel.board, *panel.model);
  list.resize(520, 180);
  list.show();
  auto* bar = list.rows()->scroll()->verticalScrollBar();
  int at = 0;
  for (auto _ : state) {
    at = at + 180 > bar->maximum() ? 0 : at + 180;
    bar->setValue(at);
    list.rows()->scroll()->viewport()->repaint();
  }
}
BENCHMARK(BM_HistoryScroll)->Arg(100)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_KeystrokeWithFiles/10000", "BM_KeystrokeWithFiles/10", "keystroke, 10,000 files vs 10",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_ScrollFiles/large:1", "BM_ScrollFiles/large:0", "files list, one viewport scrolled and painted, 10,000 vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.3"},
       {"BM_NoteChange/large:1", "BM_NoteChange/large:0", "a note, 10,000 files vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_OneFileChange", "BM_FileNodesAlone", "one file's change vs building the nodes alone",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_OneFileAdded", "BM_FileNodesAlone", "one file added or gone vs building the nodes alone",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_HistoryShown/100000", "BM_HistoryShown/100", "history shown and painted, 100,000 commits vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_HistoryScroll/100000", "BM_HistoryScroll/100", "history scrolled one viewport, 100,000 vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.3"}});
}
