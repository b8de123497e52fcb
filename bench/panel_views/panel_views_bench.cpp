// Costs of the panel's drawing helpers, each against a bare peer measured
// in the same run.
#include "panel/glyphs/symbol_ink.h"
#include "panel/glyphs/symbols.h"
#include "model/nimbar_model.h"
#include "panel/shell_state.h"
#include "panel/view_slots.h"
#include "panel/views/nimbar_view.h"
#include "panel/views/surface_shape.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// ---------------------------------------------------------------------------
// Symbol ink: a cached measurement, as the header asks for it several times
// per layout, against a bare hash-map find of the same key.

const std::string kSymbol = "arrow.triangle.branch";

// Every symbol measured at the header's two weights, as after the first
// layouts.
void fillCache() {
  for (const auto& symbol : nimbar::nimbarSymbolNames()) {
    nimbar::nimbarSymbolInk(symbol, 14, QFont::Medium);
    nimbar::nimbarSymbolInk(symbol, 14, QFont::Normal);
  }
}

void BM_SymbolInkCached(benchmark::State& state) {
  fillCache();
  for (auto _ : state) {
    benchmark::DoNotOptimize(nimbar::nimbarSymbolInk(kSymbol));
  }
}

// The same entries in a plain map, found by the full cache key.
void BM_SymbolInkBareFind(benchmark::State& state) {
  fillCache();
  const std::unordered_map<std::string, nimbar::NimbarSymbolInk> map = nimbar::nimbarSymbolInkCache();
  std::string key = nimbar::nimbarSymbolInkKey(kSymbol, 14, QFont::Medium);
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);  // no hashing hoisted out of the loop
    benchmark::DoNotOptimize(map.find(key)->second);
  }
}

BENCHMARK(BM_SymbolInkCached);
BENCHMARK(BM_SymbolInkBareFind);

// ---------------------------------------------------------------------------
// One frame of the expanded panel (body, header, tab content) painted into an
// image, against filling the body's outline alone.

constexpr double kPanelWidth = 670, kPanelHeight = 200;

struct ExpandedPanel {
  nimbar::ManualScheduler clock;
  nimbar::NimbarModel model{nullptr, {}, &clock};
  nimbar::NimbarShellState shell;
  nimbar::NimbarViewSlots viewSlots;
  std::unique_ptr<nimbar::NimbarView> view;

  ExpandedPanel() {
    shell.setBodySize(QSizeF(kPanelWidth, kPanelHeight));
    shell.setExpanded(true);
    shell.setContentMounted(true);
    shell.setContentShown(true);
    model.open = true;
    view = std::make_unique<nimbar::NimbarView>(model, shell, viewSlots);
    view->resize(static_cast<int>(kPanelWidth) + 64, static_cast<int>(kPanelHeight) + 32);
    view->refresh();
  }
};

void BM_ExpandedFrame(benchmark::State& state) {
  ExpandedPanel panel;
  QImage image(panel.view->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    panel.view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_ExpandedOutline(benchmark::State& state) {
  ExpandedPanel panel;
  QImage image(panel.view->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(nimbar::nimbarShapePath(panel.view->bodyRect(), 1), Qt::black);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

BENCHMARK(BM_ExpandedFrame);
BENCHMARK(BM_ExpandedOutline);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_SymbolInkCached", "BM_SymbolInkBareFind", "cached symbol ink / bare map find",
        nimbar::bench::RatioReporter::Compare::cost, "<= 2"},
       {"BM_ExpandedFrame", "BM_ExpandedOutline", "expanded panel frame / its outline filled",
        nimbar::bench::RatioReporter::Compare::cost, "<= 6"}});
}
