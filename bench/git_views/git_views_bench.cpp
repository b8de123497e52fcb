// The Git panel's cost must not grow with what it lists: a keystroke in the
// commit message, scrolling and painting the changed-files list, a board
// change outside the files, one file's change, and the history list handed
// 100,000 commits, each against a small repository's figures.
#include "git/engine/git_board.h"
#include "git/engine/git_file_nodes.h"
#include "git/views/git_commit_box.h"
#include "git/views/git_files_outline.h"
#include "git/views/git_graph_list.h"
#include "git/views/git_scroll_views.h"
#include "git/views/git_message_editor.h"
#include "git/views/git_panel.h"

#include "core/defaults_store.h"
#include "model/nimbar_model.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void ignoreHost(const char*) {}

// Half staged, half untracked, in 100 folders.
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

// A history with a merge every tenth commit, laid out as the board does.
void giveHistory(nimbar::NimbarGitBoard& board, int count) {
  std::vector<nimbar::GitCommit> commits;
  std::vector<nimbar::GitGraphInput> inputs;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> parents;
    if (i + 1 < count) parents.push_back("c" + std::to_string(i + 1));
    if (i % 10 == 0 && i + 5 < count) parents.push_back("c" + std::to_string(i + 5));
    commits.push_back({"c" + std::to_string(i), parents, {}, i == 0, "Bench Author", 1.7e9 - i * 60.0,
                       "Commit " + std::to_string(i)});
    inputs.push_back({commits.back().hash, parents});
  }
  const auto rows = nimbar::gitGraphLayout(inputs);
  board.graph.clear();
  for (int i = 0; i < count; ++i) board.graph[commits[static_cast<size_t>(i)].hash] = rows[static_cast<size_t>(i)];
  board.lanes = nimbar::gitGraphMaxLanes;
  board.commits = std::move(commits);
}

struct Panel {
  explicit Panel(int files)
      : folder(nimbar::bench::scratchFolder("git-views")), store(folder / "defaults.json") {
    nimbar::GitBoardOptions options;
    options.defaults = &store;
    options.repeat = [](double, std::function<void()>) { return std::function<void()>([] {}); };
    options.home = folder;
    board = std::make_unique<nimbar::NimbarGitBoard>(options);
    board->repos = {{"/bench/repo", nimbar::GitRepoState::none, std::nullopt}};
    board->chosen = "/bench/repo";
    board->loaded = true;
    board->counts["/bench/repo"] = files;
    board->status = makeStatus(files);
    model = std::make_unique<nimbar::NimbarModel>(&ignoreHost);
    model->preview = true;  // no refresh runs under the benchmark
    panel = std::make_unique<nimbar::GitPanel>(*model, *board);
    panel->resize(560, panel->height());
    panel->show();
    QCoreApplication::processEvents();
    editor = panel->section()->commitBox()->editor();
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
};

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
  Panel panel(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_ScrollFiles)->Arg(100)->Arg(10000);

// A board change outside the files: a note.
void BM_NoteChange(benchmark::State& state) {
  Panel panel(static_cast<int>(state.range(0)));
  bool flip = false;
  for (auto _ : state) {
    panel.board->note = flip ? "one" : "two";
    flip = !flip;
    emit panel.board->changed();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_NoteChange)->Arg(100)->Arg(10000);

// One file's code changes: the list rebuilds, against building the nodes alone.
void BM_OneFileChange(benchmark::State& state) {
  Panel panel(10000);
  bool flip = false;
  for (auto _ : state) {
    panel.board->status->changes.front().code = flip ? "U" : "D";
    flip = !flip;
    emit panel.board->changed();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_OneFileChange);

void BM_FileNodesAlone(benchmark::State& state) {
  const nimbar::GitStatus status = makeStatus(10000);
  for (auto _ : state) benchmark::DoNotOptimize(nimbar::gitFileNodes(status, false));
}
BENCHMARK(BM_FileNodesAlone);

// The history list handed a history (laid out outside the timing), shown
// and painted; then scrolled one viewport.
void BM_HistoryShown(benchmark::State& state) {
  Panel panel(10);
  giveHistory(*panel.board, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nimbar::GitGraphList list(*panel.board, *panel.model);
    list.resize(520, 180);
    list.show();
    list.repaint();
  }
}
BENCHMARK(BM_HistoryShown)->Arg(100)->Arg(100000);

void BM_HistoryScroll(benchmark::State& state) {
  Panel panel(10);
  giveHistory(*panel.board, static_cast<int>(state.range(0)));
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
       {"BM_ScrollFiles/10000", "BM_ScrollFiles/100", "files list, one viewport scrolled and painted, 10,000 vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.3"},
       {"BM_NoteChange/10000", "BM_NoteChange/100", "a note, 10,000 files vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_OneFileChange", "BM_FileNodesAlone", "one file's change vs building the nodes alone",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_HistoryShown/100000", "BM_HistoryShown/100", "history shown and painted, 100,000 commits vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_HistoryScroll/100000", "BM_HistoryScroll/100", "history scrolled one viewport, 100,000 vs 100",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.3"}});
}
