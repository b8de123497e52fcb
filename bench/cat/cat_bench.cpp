// One tick of the bar's agent cat (the scene at the clock's time and its
// painting at 2 points a pixel): at 200 sessions against 2 (goal <= 1.5x),
// and wearing a look of 30 cached frames against the pixel cat (goal
// <= 2x). The clock moves 1/30 s a tick, so the look walks its frames.

#include "cat/cat_wardrobe.h"
#include "core/defaults_store.h"
#include "model/nimbar_model.h"
#include "ratio_reporter.h"
#include "tabs/cat/agent_cat.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;

void noHost(const char*) {}

// A wardrobe whose worn look holds 30 calm frames (none for `look` false).
std::unique_ptr<CatWardrobe> wardrobeAt(const fs::path& root, bool look) {
  auto wardrobe = std::make_unique<CatWardrobe>(root, false);
  if (!look) return wardrobe;
  const fs::path dir = root / "skins" / "1";
  fs::create_directories(dir);
  for (int i = 1; i <= 30; ++i) {
    QImage frame(96, 96, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    QPainter(&frame).fillRect(10 + i, 10, 40, 60, QColor(40, 40, 40));
    frame.save(QString::fromStdString((dir / ("calm-" + std::to_string(i) + ".png")).string()));
  }
  nimbar::CatOutfit outfit;
  outfit.skin = "1";
  wardrobe->writeMeta(dir, std::string("bench"), std::map<std::string, QRectF>{});
  wardrobe->wear(outfit);
  return wardrobe;
}

void tickLoop(benchmark::State& state, int sessions, bool look) {
  const auto home = bench::scratchFolder("nimbar-cat-bench");
  DefaultsStore::setShared(home / "defaults.json");
  ManualScheduler clock;
  NimbarModel model(&noHost, {}, &clock);
  for (int i = 0; i < sessions; ++i) {
    AgentSession s;
    s.id = "s" + std::to_string(i);
    s.status = i % 3 == 0 ? AgentStatus::ready : AgentStatus::idle;
    s.started = s.updated = clock.nowMs() / 1000;
    model.setAgent(s);
  }
  auto wardrobe = wardrobeAt(home / "wardrobe", look);
  AgentCat cat(model, *wardrobe, 2);
  QImage canvas(cat.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    clock.advance(1.0 / 30);
    cat.tick();
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    cat.render(&p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  DefaultsStore::shared().flush();  // the last writes land before the folder goes
  fs::remove_all(home);
}

void BM_Tick(benchmark::State& state) { tickLoop(state, static_cast<int>(state.range(0)), false); }
BENCHMARK(BM_Tick)->Arg(2)->Arg(200);

void BM_LookTick(benchmark::State& state) { tickLoop(state, 2, true); }
BENCHMARK(BM_LookTick);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_Tick/200", "BM_Tick/2", "cat tick at 200 sessions / at 2", RatioReporter::Compare::cost, "<= 1.5"},
       {"BM_LookTick", "BM_Tick/2", "cat tick wearing a 30-frame look / pixel cat", RatioReporter::Compare::cost,
        "<= 2"}});
}
