// NimbarModel::tick() of a running focus round (projection, publishing, the
// meeting scan) against a bare projectNimbarJson of the same request; and the
// open round view's update after a tick against building the focus tab
// anew. The model's clock moves 1 ms an iteration, so every tick
// changes the remaining time and the progress. Goals: tick <= 2 times the bare projection; the
// update <= 0.2 times a new tab.

#include "core/corecall/core_call.h"
#include "core/defaults_store.h"
#include "model/focus_flow.h"
#include "model/nimbar_model.h"
#include "panel/focus/focus_views.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace nimbar;
using nlohmann::json;

void noHost(const char*) {}

struct Round {
  std::filesystem::path home = bench::scratchFolder("nimbar-focus-bench");
  ManualScheduler clock;
  std::unique_ptr<NimbarModel> model;

  Round() {
    DefaultsStore::setShared(home / "defaults.json");
    model = std::make_unique<NimbarModel>(&noHost, NimbarModelHooks{}, &clock);
    installFocusFlow(*model);
    json tasks = json::array();
    for (int i = 0; i < 20; ++i)
      tasks.push_back({{"id", "t" + std::to_string(i)}, {"title", "Task " + std::to_string(i)}, {"projectId", "p"},
                       {"project", "Work"}, {"priority", i % 4}, {"estimate", 30}, {"due", ""}, {"done", false},
                       {"today", false}, {"steps", {"Outline", "Draft"}}, {"notes", ""}, {"focusMs", 0}});
    json snapshot = {{"revision", 1}, {"tasks", tasks}, {"notes", json::array()}, {"ideas", json::array()},
                     {"enabled", true}, {"calendarGranted", false}, {"rounds", 3}, {"focusMs", 4500000},
                     {"events", {{{"id", "e"}, {"title", "Standup"}, {"startMin", 1439}, {"endMin", 1440}}}},
                     {"timer", {{"id", "timer"}, {"title", "Task 1"}, {"status", "running"}, {"mode", "focus"},
                                {"deadline", clock.nowMs() + 1.0e9}, {"remainingMs", 1500000}, {"durationMs", 10800000},
                                {"target", {{"taskId", "t1"}}}}}};
    model->receive(snapshot.dump());
    model->tickTimer.reset();  // the benchmark ticks by hand
  }
  ~Round() {
    model.reset();
    DefaultsStore::shared().flush();  // the last writes land before the folder goes
    std::filesystem::remove_all(home);
  }
};

void BM_Tick(benchmark::State& state) {
  Round round;
  for (auto _ : state) {
    round.clock.advance(0.001);
    round.model->tick();
  }
}
BENCHMARK(BM_Tick);

void BM_BareProjection(benchmark::State& state) {
  Round round;
  const auto& timer = *round.model->snapshot->timer;
  const std::string request =
      json{{"nowMs", std::int64_t(round.clock.nowMs())}, {"deadline", std::int64_t(*timer.deadline)},
           {"remainingMs", std::int64_t(timer.remainingMs)}, {"durationMs", std::int64_t(timer.durationMs)},
           {"status", timer.status}, {"breakMode", false}}
          .dump();
  for (auto _ : state) benchmark::DoNotOptimize(projectNimbarJson(request));
}
BENCHMARK(BM_BareProjection);

void BM_RoundUpdate(benchmark::State& state) {
  Round round;
  FocusTab tab(*round.model, {});
  tab.resize(620, 400);
  for (auto _ : state) {
    round.clock.advance(0.001);
    round.model->tick();
    tab.settle();
  }
  if (tab.builds() != 1) state.SkipWithError("the tab was rebuilt by a tick");
}
BENCHMARK(BM_RoundUpdate);

void BM_TabBuild(benchmark::State& state) {
  Round round;
  for (auto _ : state) {
    FocusTab tab(*round.model, {});
    tab.resize(620, 400);
    benchmark::DoNotOptimize(tab.sizeHint());
  }
}
BENCHMARK(BM_TabBuild);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_Tick", "BM_BareProjection", "tick of a running round / bare projection", RatioReporter::Compare::cost, "<= 2"},
       {"BM_RoundUpdate", "BM_TabBuild", "round view update after a tick / new focus tab", RatioReporter::Compare::cost,
        "<= 0.2"}});
}
