// The water surface and body of the pixel pictures.
#include "companion/water/water.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nimbar;

namespace {

TEST(Water, CurveSpansThePictureAndWavesOnlyWhenAnimated) {
  const auto flat = nimbarWaterCurve(4, 9, 10, 3.0, false);
  ASSERT_EQ(flat.size(), 45u);  // -1 to 10 in quarter pixels
  EXPECT_EQ(flat.front(), QPointF(-10, 40));
  EXPECT_EQ(flat.back(), QPointF(100, 40));
  for (const auto& p : flat) EXPECT_EQ(p.y(), 40);
  const auto wave = nimbarWaterCurve(4, 9, 10, 3.0, true);
  // The front point lies at x = -1, where the two waves add about 0.174 and -0.035 to the surface
  // at 4, giving about 41.38.
  const double expected = 10 * (4 + 0.3 * std::sin(6.0 + 0.9) + 0.17 * std::sin(-0.55 + 3.9));
  EXPECT_NEAR(wave.front().y(), expected, 1e-9);
}

TEST(Water, PathClosesBelowThePicture) {
  const QPainterPath path = nimbarWaterPath(4, 9, 8, 10, 0, false);
  EXPECT_TRUE(path.contains(QPointF(45, 60)));
  EXPECT_FALSE(path.contains(QPointF(45, 20)));
  // The bottom edge is at 40 + 50 = 90, past the 80 that 8 rows of 10 take up.
  EXPECT_EQ(path.boundingRect(), QRectF(-10, 40, 110, 50));
}

}  // namespace
