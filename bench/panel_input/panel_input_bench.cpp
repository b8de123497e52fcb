// A pointer move that changes nothing (the pointer stays outside the body)
// against the bare rectangle test it comes down to.
#include "model/scheduler.h"
#include "panel/nimbar_controller.h"
#include "platform/activation_fake.h"
#include "platform/desktop_settings_fake.h"
#include "platform/hot_keys_fake.h"
#include "platform/pointer_watch_fake.h"
#include "platform/session_watch_fake.h"
#include "platform/window_probe_fake.h"
#include "ratio_reporter.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Builds a controller on fake platform services, which it takes over through the moved struct. The
// scheduler is passed as a plain pointer, so the caller's clock must outlive the controller.
std::unique_ptr<nimbar::NimbarController> makeController(nimbar::ManualScheduler& clock) {
  nimbar::NimbarControllerServices s;
  s.sessionWatch = std::make_unique<nimbar::FakeSessionWatch>();
  s.windowProbe = std::make_unique<nimbar::FakeWindowProbe>();
  s.hotKeys = std::make_unique<nimbar::FakeHotKeys>();
  s.activation = std::make_unique<nimbar::FakeActivation>();
  s.desktopSettings = std::make_unique<nimbar::FakeDesktopSettings>();
  s.pointerWatch = std::make_unique<nimbar::FakePointerWatch>();
  s.scheduler = &clock;
  s.screens = [] {
    return std::vector<nimbar::NimbarScreenInfo>{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}}};
  };
  return std::make_unique<nimbar::NimbarController>(nullptr, std::move(s));
}

void BM_PointerMovedOutside(benchmark::State& state) {
  // Declared before the controller, so it is destroyed after it.
  nimbar::ManualScheduler clock;
  auto controller = makeController(clock);
  double x = 10;
  for (auto _ : state) {
    // x climbs from 10 to 401 and then starts again at 10, so successive calls never repeat a
    // position. With y at 700, the pointer stays left of and far below the body.
    x = x > 400 ? 10 : x + 1;
    controller->pointerMoved(QPointF(x, 700));
  }
  controller->stop();
}

void BM_RectContains(benchmark::State& state) {
  // A body 246 wide centred at the top of the 1280-wide screen: (1280 - 246) / 2 = 517.
  const QRectF body(517, 0, 246, 30);
  double x = 10;
  for (auto _ : state) {
    // The same steps as in the pointer benchmark, so this arithmetic weighs equally on both sides
    // of the ratio.
    x = x > 400 ? 10 : x + 1;
    benchmark::DoNotOptimize(body.contains(QPointF(x, 700)));
  }
}

BENCHMARK(BM_PointerMovedOutside);
BENCHMARK(BM_RectContains);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_PointerMovedOutside", "BM_RectContains", "pointer move / rectangle test",
                                        nimbar::bench::RatioReporter::Compare::cost, "<= 3"}});
}
