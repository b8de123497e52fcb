/*
 * Tests small icons that are defined as rows of characters and painted as square blocks, here 2
 * points to a character. A kind selects the rows, the rows give the widget its size, and a palette
 * turns each character into the ink colour at full or reduced opacity. The painting tests render
 * the widget to a transparent image and read back alpha at chosen cells.
 */
#include "panel/glyphs/pixel_glyph.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

using namespace nimbar;

namespace {

QImage rendered(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Alpha at the centre of the icon pixel (column, row) at 2 points a pixel.
int alphaAt(const QImage& image, int column, int row) {
  // A cell covers 2 x 2 image pixels, so adding 1 lands inside it: column 6, row 4 is read at (13,
  // 9).
  return qAlpha(image.pixel(column * 2 + 1, row * 2 + 1));
}

}  // namespace

TEST(PixelGlyph, SizeFollowsTheRowsAndTheWidgetStaysSilent) {
  struct Case {
    std::string kind;
    QSize size;
  };
  const std::vector<Case> cases{{"pause", {10, 14}},     {"clock", {18, 18}},       {"check", {18, 16}},
                                {"cup", {14, 16}},       {"tab-focus", {14, 18}},   {"tab-menubar", {18, 16}},
                                {"bot", {18, 16}}};
  for (const Case& c : cases) {
    PixelGlyph glyph(c.kind, Qt::white, 2);
    EXPECT_EQ(glyph.size(), c.size) << c.kind;
    // The size can also be had without a widget, and both ways must agree.
    EXPECT_EQ(pixelGlyphSize(c.kind, 2), QSizeF(c.size)) << c.kind;
    EXPECT_TRUE(glyph.accessibleName().isEmpty());
    EXPECT_EQ(glyph.focusPolicy(), Qt::NoFocus);
  }
  PixelGlyph glyph("pause", Qt::white, 2);
  // A new kind resizes the widget at once, from 5 x 7 to 9 x 9 cells.
  glyph.setKind("clock");
  EXPECT_EQ(glyph.size(), QSize(18, 18));
}

TEST(PixelGlyph, UnknownKindDrawsTheDefaultIcon) {
  EXPECT_EQ(pixelGlyphRows("bot"), pixelGlyphRows("no-such-icon"));
  EXPECT_EQ(pixelGlyphRows("bot").size(), 8);
  PixelGlyph glyph("bot", Qt::white, 2);
  const QImage image = rendered(glyph);
  EXPECT_EQ(alphaAt(image, 0, 0), 255);  // "#.....#.."
  EXPECT_EQ(alphaAt(image, 1, 0), 0);
  EXPECT_EQ(alphaAt(image, 8, 5), 255);  // ".#####..#"
}

TEST(PixelGlyph, CupSteamIsDrawnFainterThanTheCup) {
  PixelGlyph glyph("cup", QColor(20, 200, 90), 2);
  const QImage image = rendered(glyph);
  EXPECT_NEAR(alphaAt(image, 1, 0), 0.42 * 255, 1.5);  // steam "+"
  EXPECT_NEAR(alphaAt(image, 6, 4), 0.42 * 255, 1.5);  // handle "+"
  EXPECT_EQ(alphaAt(image, 0, 3), 255);                // cup "#"
  EXPECT_EQ(alphaAt(image, 0, 0), 0);                  // "."
  // Pixel (1, 7) lies in column 0, row 3, a cup cell. The mask drops alpha, so this compares the
  // colour alone.
  EXPECT_EQ(QColor(image.pixel(1, 7)).rgb() & 0xffffff, QColor(20, 200, 90).rgb() & 0xffffff);

  // A half-transparent ink keeps the same proportion.
  glyph.setColor(QColor(20, 200, 90, 128));
  const QImage faint = rendered(glyph);
  // The factor multiplies the ink's own alpha: 0.42 * 128 is about 54, where an opaque ink gave
  // about 107.
  EXPECT_NEAR(alphaAt(faint, 1, 0), 0.42 * 128, 1.5);
  EXPECT_NEAR(alphaAt(faint, 0, 3), 128, 1);
}

TEST(PixelGlyph, PaletteHasTheThreeInks) {
  const auto palette = pixelGlyphPalette(QColor(255, 0, 0));
  EXPECT_EQ(palette.size(), 3);
  // The margin is a little more than one step of an 8-bit alpha, 1/255 or about 0.004.
  EXPECT_NEAR(palette.value("+").alphaF(), 0.42, 0.005);
  EXPECT_NEAR(palette.value("-").alphaF(), 0.16, 0.005);
  EXPECT_EQ(palette.value("#"), QColor(255, 0, 0));
}
