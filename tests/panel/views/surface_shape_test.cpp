/*
 * Feeds fixed inputs to the functions that shape, shade and place the panel's parts and choose a
 * tab's view. Outlines are probed by asking whether chosen points lie inside the path, and the
 * other results are compared with expected values. No widget or clock takes part, so the numbers
 * in each check are all it depends on.
 */
#include "panel/views/surface_shape.h"
#include "panel/views/tab_route.h"

#include <gtest/gtest.h>

using namespace nimbar;

TEST(SurfaceShape, OutlineGrowsWithTheExpansion) {
  EXPECT_TRUE(nimbarShapePath(QRectF(0, 0, 0, 30), 0).isEmpty());
  EXPECT_TRUE(nimbarShapePath(QRectF(0, 0, 100, 0), 1).isEmpty());
  // Collapsed: shoulder 4, so the side is inset by 4 and the top spans the frame.
  const QRectF bar(0, 0, 246, 30);
  const auto collapsed = nimbarShapePath(bar, 0);
  EXPECT_TRUE(collapsed.contains(QPointF(5, 0.2)));
  EXPECT_FALSE(collapsed.contains(QPointF(1, 0.5)));
  EXPECT_FALSE(collapsed.contains(QPointF(3, 10)));
  EXPECT_TRUE(collapsed.contains(QPointF(5, 10)));
  // Radius 15: the bottom corner is cut.
  EXPECT_FALSE(collapsed.contains(QPointF(6, 29)));
  EXPECT_TRUE(collapsed.contains(QPointF(123, 29.5)));
  // Out of range expansions draw as 0 and 1.
  EXPECT_EQ(nimbarShapePath(bar, -3), collapsed);
  const QRectF panel(0, 0, 670, 300);
  EXPECT_EQ(nimbarShapePath(panel, 7), nimbarShapePath(panel, 1));
  const auto open = nimbarShapePath(panel, 1);
  EXPECT_FALSE(open.contains(QPointF(11, 100)));  // shoulder 12
  EXPECT_TRUE(open.contains(QPointF(13, 100)));
  // For a round corner the centre is at (12 + 24, 300 - 24) = (36, 276). This point is 29 away
  // from it, more than 24, so it lies outside.
  EXPECT_FALSE(open.contains(QPointF(16, 297)));  // radius 24
  // A tiny body: shoulder H/4, radius (W − 2s)/2.
  const auto tiny = nimbarShapePath(QRectF(0, 0, 24, 12), 1);
  EXPECT_FALSE(tiny.contains(QPointF(2.5, 4)));
  EXPECT_TRUE(tiny.contains(QPointF(12, 11.5)));
}

TEST(SurfaceShape, ShadowAndHoverScale) {
  EXPECT_EQ(nimbarShadowStyle(false, false, false), (NimbarShadowStyle{0, 0, 0}));
  EXPECT_EQ(nimbarShadowStyle(true, false, false), (NimbarShadowStyle{0.62, 12, 4}));
  EXPECT_EQ(nimbarShadowStyle(true, true, false), (NimbarShadowStyle{0.7, 6, 0}));
  // The third flag dims the shadow to 0.62 * 0.46 = 0.2852; it cannot bring one up when the first
  // flag is off.
  EXPECT_DOUBLE_EQ(nimbarShadowStyle(true, false, true).opacity, 0.62 * 0.46);
  EXPECT_EQ(nimbarShadowStyle(false, false, true).opacity, 0);
  // The scale applies only with the first flag on and both others off; otherwise it is exactly 1.
  EXPECT_EQ(nimbarHoverScale(true, false, false, 1.02), 1.02);
  EXPECT_EQ(nimbarHoverScale(true, true, false, 1.02), 1);
  EXPECT_EQ(nimbarHoverScale(true, false, true, 1.02), 1);
  EXPECT_EQ(nimbarHoverScale(false, false, false, 1.02), 1);
}

TEST(SurfaceShape, RidersMoveInStepWithTheBody) {
  const QPointF c(-100, 7), e(-303, 8);
  const NimbarShellProgress open, closed{0, 1}, hovered{0, 1.02};
  EXPECT_EQ(nimbarCatPosition(open, c, e), e);
  EXPECT_EQ(nimbarHeaderSlideOffset(open, c, e), 0);
  EXPECT_EQ(nimbarTabSlideOffset(open, c, e, false), QPointF(0, 0));
  // The offset is counted from the open place e, so closed it is -100 - (-303) = 203, which puts
  // the header at c.
  EXPECT_EQ(nimbarHeaderSlideOffset(closed, c, e), c.x() - e.x());
  EXPECT_EQ(nimbarTabSlideOffset(closed, c, e, false), c - e);
  EXPECT_EQ(nimbarTabSlideOffset(closed, c, e, true), QPointF(0, 0));
  EXPECT_EQ(nimbarCatPosition(hovered, c, e), 1.02 * c);
  // In the row the hover scale must cancel out. Products with 1.02 may leave rounding errors,
  // hence the tolerance.
  const QPointF inRow = nimbarTabSlideOffset(hovered, c, e, true);
  EXPECT_NEAR(inRow.x(), 0, 1e-9);
  EXPECT_NEAR(inRow.y(), 0, 1e-9);
  // The 4 counts only while hidden and with the second flag on; once shown, neither 0.9 nor 4 has
  // an effect.
  EXPECT_EQ(nimbarRevealVisual(false, false, 0.9, 4), (NimbarRevealVisual{0, 0.9, 0}));
  EXPECT_EQ(nimbarRevealVisual(false, true, 0.9, 4), (NimbarRevealVisual{0, 0.9, 4}));
  EXPECT_EQ(nimbarRevealVisual(true, true, 0.9, 4), (NimbarRevealVisual{1, 1, 0}));
}

TEST(TabRoute, TableOfViews) {
  using V = NimbarTabView;
  struct Case {
    int tab;
    bool fenwa, advanced;
    V view;
  };
  // Tabs 0 and 7 give the notice until fenwa is on, and tab 5 needs advanced. Numbers outside 0 to
  // 8, here 9 and -1, fall back to Agents.
  for (const auto& c : std::vector<Case>{{0, false, false, V::CompanionNotice}, {7, false, false, V::CompanionNotice},
                                         {0, true, false, V::Map},        {1, true, false, V::Focus},
                                         {2, true, false, V::Journal},    {3, false, false, V::Cat},
                                         {4, false, false, V::Agents},    {5, false, false, V::Nothing},
                                         {5, false, true, V::KeepAwake},  {6, false, false, V::MenuBar},
                                         {7, true, false, V::Calendar},   {8, false, false, V::Git},
                                         {9, true, false, V::Agents},     {-1, false, false, V::Agents}})
    EXPECT_EQ(nimbarTabRoute(c.tab, c.fenwa, c.advanced), c.view) << c.tab;
}
