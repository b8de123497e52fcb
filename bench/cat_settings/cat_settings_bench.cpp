// The cat settings page over a wardrobe of 30 looks with frames for all six
// moods: rebuilt after a wear (its thumbnails kept) against its first build,
// which makes every thumbnail (goal <= 0.3x).

#include "cat/cat_skin.h"
#include "cat/cat_wardrobe.h"
#include "ratio_reporter.h"
#include "tabs/cat/cat_settings_page.h"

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

// The wardrobe folder both benchmarks read. The static's initializer writes it on the first call,
// and later calls return the same path.
const fs::path& root() {
  static const fs::path folder = [] {
    const fs::path r = bench::scratchFolder("nimbar-cat-settings-bench") / "wardrobe";
    CatWardrobe writer(r, false);
    for (int look = 1; look <= 30; ++look) {
      const fs::path dir = r / "skins" / std::to_string(look);
      fs::create_directories(dir);
      for (const auto& mood : catSkinMoods()) {
        QImage frame(160, 160, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        // Each look gets its own offset and red value, and the box stays inside the 160-pixel
        // frame: look 1 spans x 21 to 121 with red 45, look 30 spans 50 to 150 with red 190.
        QPainter(&frame).fillRect(20 + look, 20, 100, 120, QColor(40 + look * 5, 80, 120));
        frame.save(QString::fromStdString((dir / (mood + "-1.png")).string()));
      }
      writer.writeMeta(dir, "Look " + std::to_string(look), std::map<std::string, QRectF>{});
    }
    return r;
  }();
  return folder;
}

// Deferred deletes need the explicit second call, since processEvents() alone does not deliver
// them outside a running event loop.
void settle() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_FirstBuild(benchmark::State& state) {
  CatWardrobe wardrobe(root(), false);
  for (auto _ : state) {
    state.PauseTiming();
    wardrobe.reload();  // no decoded frames left over
    settle();
    state.ResumeTiming();
    auto page = std::make_unique<CatSettingsPage>(CatSettingsCat::screen, wardrobe);
    benchmark::DoNotOptimize(page.get());
    // The page is destroyed with the clock stopped, so only its construction counts, and its
    // leftovers are gone before the next build.
    state.PauseTiming();
    page.reset();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond);

// One page serves the whole loop. It is built before timing starts, so the first build's cost
// stays out of the figure.
void BM_RebuildAfterWear(benchmark::State& state) {
  CatWardrobe wardrobe(root(), false);
  CatSettingsPage page(CatSettingsCat::screen, wardrobe);
  int look = 0;
  for (auto _ : state) {
    CatOutfit outfit = wardrobe.outfit();
    // Looks cycle from 1 to 30: a counter of 0 gives "1", 29 gives "30" and 30 gives "1" again, so
    // successive iterations wear different looks.
    outfit.skin = std::to_string(look++ % 30 + 1);
    wardrobe.wear(outfit);
    page.rebuild();
    state.PauseTiming();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RebuildAfterWear)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  // Has to run before QApplication is constructed, which picks the platform then. A value the user
  // set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_RebuildAfterWear", "BM_FirstBuild",
                                        "cat settings page rebuilt after a wear / first build",
                                        RatioReporter::Compare::cost, "<= 0.3"}});
}
