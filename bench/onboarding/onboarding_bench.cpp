// One 1280 x 800 frame of the first-run sky (base, glows and star field) against blitting a prepared image of the same size.
#include "onboarding/views/onboarding_backdrop.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const QSize kSize(1280, 800);
const QColor kBase = QColor::fromRgbF(0.012, 0.016, 0.035);

void BM_BackdropFrame(benchmark::State& state) {
  nimbar::NimbarOnboardingBackdrop backdrop;
  double now = 0;
  // The frame time comes from `now` instead of a real clock, so the animation moves by the same
  // step per iteration however fast the loop runs.
  backdrop.setClock([&now] { return now; });
  backdrop.resize(kSize);
  QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
  backdrop.render(&target);  // the glows are rendered once per size
  for (auto _ : state) {
    // One step of a 60 Hz display; each iteration therefore draws a new moment instead of
    // repeating the last one.
    now += 1.0 / 60;
    backdrop.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_BlitPreparedImage(benchmark::State& state) {
  QImage prepared(kSize, QImage::Format_ARGB32_Premultiplied);
  prepared.fill(kBase);
  // Source and target share size and pixel format, so the blit needs no scaling or conversion.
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
  // Qt picks its platform plugin when QApplication is constructed, so this must come first; a
  // value already in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // The goal allows four blits per frame: if a blit takes 200 µs, a frame may take 800 µs.
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_BackdropFrame", "BM_BlitPreparedImage",
                                        "1280 x 800 backdrop frame / blit of a prepared image",
                                        nimbar::bench::RatioReporter::Compare::cost, "<= 4"}});
}
