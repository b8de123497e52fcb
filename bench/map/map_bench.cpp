// One frame of the task map: the layout of the snapshot's tasks and the
// scene painted into a 560 x 236 image at zoom 1 with a selection and the
// sprites animating, caches warm (the packing per zone, the blurred
// pieces), at 500 tasks spread over the three zones against 5 tasks. Only
// what lies in view is drawn, so the frame should cost at most 4 times as
// much.

#include "map/map_camera.h"
#include "map/map_scene.h"
#include "map/world_layout.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

using namespace nimbar;

std::vector<NimbarTask> tasks(int count) {
  std::vector<NimbarTask> out;
  for (int i = 0; i < count; ++i) {
    NimbarTask t;
    t.id = "task-" + std::to_string(i);
    t.title = "Task number " + std::to_string(i);
    t.priority = 1 + i % 4;
    t.today = i % 3 == 0;
    if (i % 3 == 1) t.overdue = true;
    t.done = i % 11 == 10;
    out.push_back(std::move(t));
  }
  return out;
}

void BM_Frame(benchmark::State& state) {
  const auto list = tasks(int(state.range(0)));
  QImage image(560, 236, QImage::Format_ARGB32_Premultiplied);
  double time = 1'700'000'000;
  for (auto _ : state) {
    const auto layout = nimbarWorldLayout(list);
    const auto camera = nimbarMapCameraTarget({&layout, list.front().id, false, 1, QSizeF(0, 0), QSizeF(560, 236)});
    NimbarMapSceneState scene;
    scene.layout = &layout;
    scene.offset = camera.offset;
    scene.zoom = camera.zoom;
    scene.selected = list.front().id;
    scene.fg = Qt::white;
    scene.time = time;
    scene.date = QDate(2026, 12, 14);
    scene.ideaCount = 3;
    // Frames 0.15 s apart cycle through the sprites' two frames.
    time += 0.15;
    QPainter painter(&image);
    paintNimbarMapScene(painter, QSizeF(560, 236), scene, NimbarMapPalette::make(false));
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_Frame)->Arg(5)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv, {{"BM_Frame/500", "BM_Frame/5", "one map frame at 500 tasks / 5 tasks", RatioReporter::Compare::cost, "<= 4"}});
}
