/*
 * Paints tab and header icons into an off-screen image and measures where the ink landed. The
 * expected places come from the same ink measurements the layout can ask for, so painting and
 * measuring are held to each other. Two rules of placement differ: a plain symbol has its image
 * centred in the frame, a header button has its ink centred.
 */
#include "panel/glyphs/glyph_metrics.h"
#include "panel/glyphs/journal_pencil.h"
#include "panel/glyphs/symbol_ink.h"
#include "panel/glyphs/symbols.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <optional>
#include <string>

using namespace nimbar;

namespace {

// The canvas is larger than the frame, so ink that strays outside the frame is still measured.
constexpr int kCanvas = 80;
const QRectF kFrame(20, 30, 40, 26);

// The horizontal span of the painted ink (alpha above 0.2), in points.
std::optional<std::pair<double, double>> inkSpan(const QImage& image) {
  const auto ink = nimbarInkOfBitmap(image, 1);
  if (!ink) return std::nullopt;
  // The offset counts from the middle of the image: ink 10 wide at offset -2 on the 80-wide canvas
  // is centred at 38 and spans 33 to 43.
  const double centre = image.width() / 2.0 + ink->offset;
  return std::pair{centre - ink->width / 2, centre + ink->width / 2};
}

template <typename Paint>
QImage painted(Paint paint) {
  QImage image(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter);
  return image;
}

// Without ink the result is -1, far from the expected centres near 40, so a blank image fails the
// comparison.
double inkCentre(const QImage& image) {
  const auto span = inkSpan(image);
  return span ? (span->first + span->second) / 2 : -1;
}

}  // namespace

// The canvas has one pixel a point, so the painted span ends on whole pixels while the expected
// offset is finer; the 0.6 margin covers that rounding.
TEST(PaintSymbol, CentresTheImageSoTheInkSitsAtItsMeasuredOffset) {
  for (const auto& symbol : nimbarSymbolNames()) {
    const QImage image = painted([&](QPainter& p) {
      nimbarPaintSymbol(p, symbol, kFrame, 14, QFont::Medium, Qt::black);
    });
    const NimbarSymbolInk ink = nimbarSymbolInk(symbol, 14, QFont::Medium);
    EXPECT_NEAR(inkCentre(image), kFrame.center().x() + ink.offset, 0.6) << symbol;
  }
  const QImage nothing = painted([](QPainter& p) {
    nimbarPaintSymbol(p, "no.such.symbol", kFrame, 14, QFont::Medium, Qt::black);
  });
  // An unknown symbol paints nothing, although its ink lookup answers with a fallback width.
  EXPECT_FALSE(inkSpan(nothing));
}

TEST(PaintSymbol, TintsWithTheColour) {
  const QImage image = painted([](QPainter& p) {
    nimbarPaintSymbol(p, "map.fill", kFrame, 14, QFont::Medium, QColor(200, 40, 10));
  });
  const QColor centre = image.pixelColor(kFrame.center().toPoint());  // inside the middle panel
  // QColor::rgb() reports an opaque colour whatever the alpha, so alpha needs its own check.
  EXPECT_EQ(centre.alpha(), 255);
  EXPECT_EQ(centre.rgb(), QColor(200, 40, 10).rgb());
}

// The ink's own offset must be cancelled here, so the target is the frame's centre with no offset
// added.
TEST(HeaderButtonSymbol, InkIsCentredInTheFrame) {
  for (const std::string symbol : {"speaker.wave.2.fill", "speaker.slash.fill", "gearshape.fill",
                                   "cup.and.saucer", "bubble.left.and.bubble.right"}) {
    const QImage image = painted([&](QPainter& p) {
      nimbarPaintHeaderButtonSymbol(p, symbol, kFrame, Qt::black);
    });
    EXPECT_NEAR(inkCentre(image), kFrame.center().x(), 0.6) << symbol;
  }
}

TEST(TabIcon, JournalDrawsThePencilInItsGlyphBox) {
  const QImage image = painted([](QPainter& p) {
    nimbarPaintTabIcon(p, 2, Qt::black, std::nullopt, kFrame);
  });
  // The 13.5 square is centred in the 14 x 14 box centred in the frame.
  const QPointF square = kFrame.center() - QPointF(13.5 / 2, 13.5 / 2);
  // The square starts at 40 - 6.75 = 33.25, and the pencil is 12.75 wide, so its ink should run
  // from 33.25 to 46.
  const auto span = inkSpan(image);
  ASSERT_TRUE(span);
  EXPECT_NEAR(span->first, square.x(), 0.6);
  EXPECT_NEAR(span->second, square.x() + 12.75, 0.6);
  const QPointF tip = square + QPointF(0.6, 12.1);
  EXPECT_GT(image.pixelColor(tip.toPoint()).alpha(), 0);

  // A given symbol replaces the pencil.
  const QImage withSymbol = painted([](QPainter& p) {
    nimbarPaintTabIcon(p, 2, Qt::black, std::string("calendar"), kFrame);
  });
  EXPECT_NEAR(inkCentre(withSymbol), kFrame.center().x() + nimbarSymbolInk("calendar").offset, 0.6);
}
