/*
 * Tests how wide the visible ink of a symbol is and how far its centre lies from the centre of its
 * image, both in points. One function measures a bitmap; another looks up a symbol by name, size
 * and weight, measures it on the first request and keeps the result in a cache under a text key. A
 * counter of measurements lets the tests tell a cached answer from a new one.
 */
#include "panel/glyphs/symbol_ink.h"
#include "panel/glyphs/symbols.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <optional>
#include <vector>

using namespace nimbar;

namespace {

struct Column {
  int x;
  int alpha;
  int row = 5;  // the one pixel of the column that carries the alpha
};

QImage bitmap(int width, const std::vector<Column>& columns, QImage::Format format = QImage::Format_ARGB32) {
  QImage image(width, 12, format);
  image.fill(Qt::transparent);
  for (const Column& c : columns) image.setPixelColor(c.x, c.row, QColor(0, 0, 0, c.alpha));
  return image;
}

std::vector<Column> span(int first, int count, int alpha = 255) {
  std::vector<Column> columns;
  // The pixels run diagonally over the 12 rows, so a measurement that looked at only some rows
  // would miss columns.
  for (int x = first; x < first + count; ++x) columns.push_back({x, alpha, x % 12});
  return columns;
}

std::vector<Column> operator+(std::vector<Column> a, const std::vector<Column>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Bitmaps are read at 4 pixels a point. Columns 8 to 47 of 60 are 40 wide, so 10 points; their
// centre is 28 against the image's 30, so the offset is -2 / 4 = -0.5. The ink threshold of 0.2 is
// alpha 51 of 255, which is why 51 is ignored and 52 extends the span.
TEST(InkOfBitmap, SpanOfInkedColumns) {
  struct Case {
    const char* name;
    QImage image;
    std::optional<NimbarSymbolInk> ink;
  };
  const std::vector<Case> cases{
      {"40 columns from column 8 of 60", bitmap(60, span(8, 40)), NimbarSymbolInk{10, -0.5}},
      {"alpha of exactly 0.2 or less is no ink",
       bitmap(60, span(8, 40) + std::vector<Column>{{3, 51}, {55, 40}}), NimbarSymbolInk{10, -0.5}},
      {"alpha just above 0.2 is ink", bitmap(60, span(8, 40) + std::vector<Column>{{52, 52}}),
       NimbarSymbolInk{11.25, 0.125}},
      {"an empty stretch inside the span does not matter", bitmap(60, span(8, 10) + span(38, 10)),
       NimbarSymbolInk{10, -0.5}},
      {"premultiplied pixels are read the same", bitmap(60, span(8, 40), QImage::Format_ARGB32_Premultiplied),
       NimbarSymbolInk{10, -0.5}},
      {"one column at the right edge", bitmap(16, {{15, 255, 0}}), NimbarSymbolInk{0.25, 1.875}},
      {"no ink", bitmap(60, {{20, 30}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(nimbarInkOfBitmap(c.image), c.ink) << c.name;
}

// The cache and the counter outlive a test. The expected "before + 1" holds only if nothing
// earlier in the process asked for the same symbol, size and weight, so keep these combinations
// unique.
TEST(SymbolInk, FailuresFallBackAndAreCachedLikeMeasurements) {
  // NaN is never equal to itself, yet its second lookup must hit the cache; the text key makes
  // that possible.
  for (const double pt : {14.0, 0.0, -3.0, std::nan("")}) {
    const auto before = nimbarSymbolInkMeasurements();
    EXPECT_EQ(nimbarSymbolInk("no.such.symbol", pt), (NimbarSymbolInk{14, 0})) << pt;
    EXPECT_EQ(nimbarSymbolInkMeasurements(), before + 1) << pt;
    EXPECT_EQ(nimbarSymbolInk("no.such.symbol", pt), (NimbarSymbolInk{14, 0})) << pt;
    EXPECT_EQ(nimbarSymbolInkMeasurements(), before + 1) << "second call rendered again at " << pt;
  }
  EXPECT_EQ(nimbarSymbolInk("map.fill", 0), (NimbarSymbolInk{14, 0}));
  EXPECT_EQ(nimbarSymbolInkCache().at("no.such.symbol|14.0|500.0"), (NimbarSymbolInk{14, 0}));
}

TEST(SymbolInk, KeyWritesSizeAndWeightAsDoubles) {
  EXPECT_EQ(nimbarSymbolInkKey("map.fill", 14, QFont::Medium), "map.fill|14.0|500.0");
  EXPECT_EQ(nimbarSymbolInkKey("gearshape.fill", 13.5, QFont::Normal), "gearshape.fill|13.5|400.0");
  EXPECT_EQ(nimbarSymbolInkKey("calendar", 0.1, QFont::Bold), "calendar|0.1|700.0");
}

TEST(SymbolInk, EverySymbolHasInkInsideItsImageMeasuredOnce) {
  for (const auto& name : nimbarSymbolNames()) {
    const auto before = nimbarSymbolInkMeasurements();
    const NimbarSymbolInk ink = nimbarSymbolInk(name);
    const double imageWidth = nimbarSymbolSize(name, 14)->width();
    EXPECT_GT(ink.width, imageWidth / 2) << name;
    // The bitmap is a whole number of pixels wide, so its half width in points is the rounded-up
    // pixel count over 8. An image 13.1 points wide takes 53 pixels, which allows 6.625 instead of
    // 6.55.
    EXPECT_LE(std::abs(ink.offset) + ink.width / 2, std::ceil(imageWidth * 4) / 8) << name;
    EXPECT_EQ(nimbarSymbolInk(name), ink);
    EXPECT_EQ(nimbarSymbolInkCache().at(nimbarSymbolInkKey(name, 14, QFont::Medium)), ink);
    EXPECT_EQ(nimbarSymbolInkMeasurements(), before + 1) << name;
  }
}

TEST(SymbolInk, WeightIsPartOfTheMeasurement) {
  const auto before = nimbarSymbolInkMeasurements();
  const NimbarSymbolInk bold = nimbarSymbolInk("bubble.left.and.bubble.right", 14, QFont::Bold);
  const NimbarSymbolInk light = nimbarSymbolInk("bubble.left.and.bubble.right", 14, QFont::Light);
  EXPECT_EQ(nimbarSymbolInkMeasurements(), before + 2);
  EXPECT_LT(light.width, bold.width);
}
