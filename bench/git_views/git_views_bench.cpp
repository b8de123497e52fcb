// One keystroke in the commit message while the Git panel shows a status
// of 10,000 changed files, against the same with 10 files: typing must
// neither rebuild nor compare the file list.
#include "git/engine/git_board.h"
#include "git/views/git_commit_box.h"
#include "git/views/git_message_editor.h"
#include "git/views/git_panel.h"

#include "core/defaults_store.h"
#include "model/nimbar_model.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void ignoreHost(const char*) {}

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
    nimbar::GitStatus status;
    status.branch = "main";
    for (int i = 0; i < files; ++i) {
      nimbar::GitFileChange change;
      change.path = "folder" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt";
      change.code = i % 2 ? "M" : "U";
      change.staged = i % 2 == 1;
      (change.staged ? status.staged : status.changes).push_back(change);
    }
    board->counts["/bench/repo"] = files;
    board->status = status;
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

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_KeystrokeWithFiles/10000", "BM_KeystrokeWithFiles/10", "keystroke, 10,000 files vs 10",
        nimbar::bench::RatioReporter::Compare::cost, "<= 1.5"}});
}
