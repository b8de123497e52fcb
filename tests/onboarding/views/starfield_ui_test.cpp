// The backdrop's star field: its seeded stars, time steps, smoothed speed,
// sheet fades and ring, repainting only what changed, and a frame drawn
// for a person to look at.
#include "onboarding/views/starfield.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

TEST(Starfield, SeedGivesTheFirstStar) {
  NimbarStarfield field;
  const auto& star = field.sheets()[0][0];
  EXPECT_NEAR(star.x, 0.1239945, 1e-7);
  EXPECT_NEAR(star.y, -0.0637091, 1e-7);
  EXPECT_NEAR(star.size, 1.1318258, 1e-7);
  EXPECT_NEAR(star.alpha, 0.7975630, 1e-7);
  NimbarStarfield same;
  EXPECT_EQ(same.sheets()[2][139].x, field.sheets()[2][139].x);
}

TEST(Starfield, TimeStepsAreCappedAndSpeedEasesDown) {
  NimbarStarfield field;
  field.advance(100, 1.0);
  EXPECT_EQ(field.travel(), 0) << "the first frame has no time step";
  field.advance(105, 1.0);
  EXPECT_NEAR(field.travel(), 0.1 / 14, 1e-12);
  double now = 105;
  for (int i = 0; i < 30; ++i) field.advance(now += 1.0 / 60, 0.35);
  EXPECT_NEAR(field.speed(), 0.53, 0.01);
  const double clock = field.clock();
  field.advance(now + 0.05, 0);
  EXPECT_EQ(field.clock(), clock) << "reduce motion stops the clock";
}

TEST(Starfield, SheetFadeAndRing) {
  EXPECT_EQ(NimbarStarfield::sheetFade(0), 0);
  EXPECT_NEAR(NimbarStarfield::sheetFade(0.18), 0.8, 1e-12);
  EXPECT_NEAR(NimbarStarfield::sheetFade(0.65), 0.55, 1e-12);
  EXPECT_NEAR(NimbarStarfield::sheetFade(1.0), 0, 1e-12);
  EXPECT_EQ(NimbarStarfield::ringFactor(0), 0);
  EXPECT_EQ(NimbarStarfield::ringFactor(0.5), 1);
  EXPECT_EQ(NimbarStarfield::ringFactor(0.96), 0);
}

// Repainting only the places a step changed, over the last picture, gives
// the same picture as drawing the whole frame anew; most of the sky stays
// untouched, and a still sky changes nowhere.
TEST(Starfield, RepaintingTheChangedPlacesKeepsThePictureWhole) {
  const QSize size(800, 600);
  const QColor base = QColor::fromRgbF(0.012, 0.016, 0.035);
  NimbarStarfield field;
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(base);
  double now = 0;
  NimbarStarfield::Frame shown = field.frame(QSizeF(size), now, 1.0);
  {
    QPainter p(&canvas);
    NimbarStarfield::paint(p, shown);
  }
  long changedArea = 0, steps = 0;
  // Five seconds at 60 frames a second, through the first meteor.
  for (; now < 5.5; now += 1.0 / 60, ++steps) {
    NimbarStarfield::Frame next = field.frame(QSizeF(size), now, 1.0);
    const QRegion region = NimbarStarfield::changed(shown, next, size);
    for (const QRect& r : region) changedArea += long(r.width()) * r.height();
    QPainter p(&canvas);
    p.setClipRegion(region);
    p.fillRect(canvas.rect(), base);
    NimbarStarfield::paint(p, next);
    shown = std::move(next);
  }
  EXPECT_TRUE(field.meteorFlying() || field.clock() > 4);
  QImage whole(size, QImage::Format_ARGB32_Premultiplied);
  whole.fill(base);
  {
    QPainter p(&whole);
    NimbarStarfield::paint(p, shown);
  }
  // Blending under a clip may round a unit apart; a star left behind or
  // missing differs by far more.
  int worst = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const QRgb a = canvas.pixel(x, y), b = whole.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  EXPECT_LE(worst, 2);
  EXPECT_LT(double(changedArea) / steps, 0.35 * size.width() * size.height()) << "each step repaints a small part";

  // Once the stars have eased to a stop, a frame changes nothing.
  NimbarStarfield::Frame still;
  for (const double end = now + 20; now < end; now += 1.0 / 60) still = field.frame(QSizeF(size), now, 0);
  EXPECT_TRUE(NimbarStarfield::changed(still, field.frame(QSizeF(size), now += 1.0 / 60, 0), size).isEmpty());
}

TEST(Starfield, AFrameForReview) {
  NimbarStarfield field;
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgbF(0.012, 0.016, 0.035));
  QPainter painter(&image);
  for (double t = 0; t <= 6; t += 1.0 / 60) field.draw(painter, QSizeF(1280, 800), t, 1.0);
  painter.end();
  image.fill(QColor::fromRgbF(0.012, 0.016, 0.035));
  painter.begin(&image);
  field.draw(painter, QSizeF(1280, 800), 6.02, 1.0);
  painter.end();
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/starfield.png"));
}

}  // namespace
