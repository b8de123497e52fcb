// One 1280 x 800 frame of the first-run sky (the star field over its base
// colour) against blitting a prepared image of the same size.
#include "onboarding/views/starfield.h"
#include "ratio_reporter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const QSize kSize(1280, 800);
const QColor kBase = QColor::fromRgbF(0.012, 0.016, 0.035);

void BM_BackdropFrame(benchmark::State& state) {
  nimbar::NimbarStarfield field;
  QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
  double now = 0;
  for (auto _ : state) {
    QPainter p(&target);
    p.fillRect(target.rect(), kBase);
    field.draw(p, QSizeF(kSize), now += 1.0 / 60, 1.0);
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_BlitPreparedImage(benchmark::State& state) {
  QImage prepared(kSize, QImage::Format_ARGB32_Premultiplied);
  prepared.fill(kBase);
  QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&target);
    p.drawImage(0, 0, prepared);
    benchmark::DoNotOptimize(target.constBits());
  }
}

BENCHMARK(BM_BackdropFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitPreparedImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_BackdropFrame", "BM_BlitPreparedImage",
                                        "1280 x 800 star-field frame / blit of a prepared image",
                                        nimbar::bench::RatioReporter::Compare::cost, "<= 4"}});
}
