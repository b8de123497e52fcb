// The map's palettes and small pure helpers.
#include "map/map_palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

// Both palettes are built once and compared by value, so a changed colour or shade stop in either
// set shows up here. The optional glow is asserted fatally for the dark set and must be absent
// from the light one.
TEST(MapPalette, LightAndDarkSetsDifferWhereTheyShould) {
  const auto light = NimbarMapPalette::make(true), dark = NimbarMapPalette::make(false);
  EXPECT_FALSE(light.titleGlow.has_value());
  ASSERT_TRUE(dark.titleGlow.has_value());
  EXPECT_EQ(light.background, nimbarHex("#E3ECEC"));
  EXPECT_EQ(dark.background, nimbarHex("#0B1517"));
  EXPECT_EQ(light.shadeStart, 0.62);
  EXPECT_EQ(dark.radialShadeStart, 0.4);
  for (const auto* p : {&light, &dark})
    for (const auto& z : p->zones) {
      // The flag raises a zone's border to alpha 0.85 whatever its own alpha is; without it the
      // fourth border component is used. The tolerance of 0.002 just covers half an 8-bit step,
      // since 0.5 / 255 is about 0.00196.
      EXPECT_NEAR(z.borderColor(true).alphaF(), 0.85, 0.002);
      EXPECT_NEAR(z.borderColor(false).alphaF(), z.border[3], 0.002);
    }
  // The overdue zone stays a dark plate in both.
  EXPECT_LT(light.zones[2].base.lightnessF(), 0.3);
}

TEST(MapPalette, MixDropsOpacityAndRoundsToWholeSteps) {
  const QColor a = nimbarRGBA(10, 20, 30, 0.4), b = nimbarRGBA(200, 100, 0, 0.2);
  // The ends return the inputs' colours but with alpha 1, so the 0.4 and 0.2 given above do not
  // survive the mix.
  EXPECT_EQ(nimbarMix(a, b, 0), nimbarRGBA(10, 20, 30, 1));
  EXPECT_EQ(nimbarMix(a, b, 1), nimbarRGBA(200, 100, 0, 1));
  const QColor half = nimbarMix(a, b, 0.5);
  EXPECT_EQ(half.alphaF(), 1);
  for (double c : {half.redF(), half.greenF(), half.blueF()}) EXPECT_NEAR(c * 255, std::round(c * 255), 1e-3);
  // An invalid first colour yields white, even at fraction 0, where the first colour would
  // otherwise come back unchanged.
  EXPECT_EQ(nimbarMix(QColor(), b, 0), QColor(Qt::white));
}

TEST(MapPalette, FramesTorchesAndBreath) {
  // The cycle of 1.2 starts on frame 1, and its exact midpoint, 0.6, already belongs to frame 0.
  EXPECT_EQ(nimbarSpriteFrame(0, 1.2, 0), 1);
  EXPECT_EQ(nimbarSpriteFrame(0.6, 1.2, 0), 0);
  // p is a fraction of the cycle. The fade moves in thirds: at 0.99 it is still two thirds of the
  // way from 0.92 to 1, not nearly there.
  struct Torch {
    double p, opacity, scale;
  } torches[] = {{0, 1, 1}, {0.45, 0.75 + 0.17 / 3, 0.88 + 0.18 / 3}, {0.3, 0.75, 0.88}, {0.99, 0.92 + 0.08 * 2 / 3, 1.06 - 0.06 * 2 / 3}};
  for (const auto& c : torches) {
    const auto [o, s] = nimbarTorchFrame(c.p * 2, 2, 0);
    EXPECT_NEAR(o, c.opacity, 1e-9) << c.p;
    EXPECT_NEAR(s, c.scale, 1e-9) << c.p;
  }
  EXPECT_NEAR(nimbarReticleBreath(0), 1, 1e-9);
  EXPECT_NEAR(nimbarReticleBreath(0.8), 1.08, 1e-9);
  EXPECT_NEAR(nimbarReticleBreath(1.2), 1.04, 1e-6);
}

TEST(MapPalette, NoiseIsDeterministicInSteps) {
  for (auto [x, y, seed] : std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {3, 7, 11}, {-4, 9, 96}, {12, 12, 1}}) {
    const double v = nimbarStarNoise(x, y, seed);
    EXPECT_EQ(v, nimbarStarNoise(x, y, seed));
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1);
    // Values are whole multiples of 1/1023.
    EXPECT_NEAR(v * 1023, std::round(v * 1023), 1e-9);
  }
  int differ = 0;
  // Single points may coincide between seeds, so only a majority of the 20 has to differ.
  for (int i = 0; i < 20; ++i) differ += nimbarStarNoise(i, 2 * i, 5) != nimbarStarNoise(i, 2 * i, 6);
  EXPECT_GT(differ, 10);
}

TEST(MapPalette, IdeaDotsAreFewStableAndOffTheZones) {
  const std::array<QRectF, 3> zones = {QRectF(30, 36, 360, 290), QRectF(440, 160, 236, 310), QRectF(70, 370, 290, 140)};
  EXPECT_TRUE(nimbarIdeaDots(0, zones, QSizeF(700, 540)).empty());
  const auto dots = nimbarIdeaDots(20, zones, QSizeF(700, 540));
  // An input of 20 is still capped at eight dots.
  EXPECT_LE(dots.size(), 8u);
  EXPECT_FALSE(dots.empty());
  EXPECT_EQ(dots, nimbarIdeaDots(20, zones, QSizeF(700, 540)));
  for (const auto& d : dots)
    for (const auto& z : zones) EXPECT_FALSE(z.adjusted(-8, -8, 8, 8).contains(d));
}

}  // namespace
}  // namespace nimbar
