// Each move on a status colour's wheel writes one patch of
// `agentStatusColors` through the settings view: merged into the live
// text, validated, stored (defaults.json is written off the main thread)
// and published. Measured against as many bare atomic writes of a value to
// the same defaults.json, in the same run. Goal: within 3 times the bare
// writes. A change to the defaults store costs the main thread a small
// part of such a write: the write itself runs on the background pool.

#include "core/defaults_store.h"
#include "model/nimbar_model.h"
#include "ratio_reporter.h"
#include "settings/settings_blocks.h"
#include "settings/settings_color_wheel.h"
#include "settings/settings_status_colors.h"
#include "settings/settings_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <filesystem>

namespace {

using namespace nimbar;

void noHost(const char*) {}

std::string hexAt(size_t step) {
  return *nimbarHexString(QColor::fromHsvF(float((step % 360) / 360.0), 0.8f, 0.9f));
}

void BM_WheelChange(benchmark::State& state) {
  const auto home = bench::scratchFolder("nimbar-bench");
  DefaultsStore::setShared(home / "defaults.json");
  NimbarModel model(&noHost);
  NimbarSettingsView view(&model);
  size_t step = 0;
  for (auto _ : state) {
    const std::string text = nimbarStatusColorsWith(model.pref->agentStatusColors, "ready", hexAt(step++));
    nimbarSettingsApply(&view, {{"agentStatusColors", text}});
  }
  if (model.pref->agentStatusColors.empty()) state.SkipWithError("no change reached the preferences");
  DefaultsStore::shared().flush();  // the last writes land before the folder goes
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_WheelChange);

// A change written at once, on the calling thread.
void BM_BareDefaultsWrite(benchmark::State& state) {
  const auto home = bench::scratchFolder("nimbar-bench");
  DefaultsStore store(home / "defaults.json");
  size_t step = 0;
  for (auto _ : state) {
    store.set("ZarnNimbar.bench", hexAt(step++));
    if (!store.flush()) state.SkipWithError("defaults.json not written");
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_BareDefaultsWrite);

// What a change costs the caller: the write goes to the pool.
void BM_DefaultsChange(benchmark::State& state) {
  const auto home = bench::scratchFolder("nimbar-bench");
  {
    DefaultsStore store(home / "defaults.json");
    size_t step = 0;
    for (auto _ : state) store.set("ZarnNimbar.bench", hexAt(step++));
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_DefaultsChange);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_WheelChange", "BM_BareDefaultsWrite",
                                        "per-change cost of a wheel change / a bare defaults.json write",
                                        RatioReporter::Compare::cost, "<= 3"},
                                       {"BM_DefaultsChange", "BM_BareDefaultsWrite",
                                        "caller's cost of a defaults change / a change written at once",
                                        RatioReporter::Compare::cost, "<= 0.1"}});
}
