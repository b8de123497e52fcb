#include "panel/views/header_layout.h"

#include <gtest/gtest.h>

using namespace nimbar;
using Tabs = std::vector<int>;

namespace {

// Every symbol tab is 16 wide with a 14-point ink; the agents tab is the cat.
const NimbarHeaderInks kInks{
    [](int tab) { return tab == 4 ? 22.0 : 16.0; },
    [](int tab) { return tab == 4 ? 22.0 : 14.0; },
};

NimbarLayout layoutOf(Tabs left, Tabs right) { return NimbarLayout{std::move(left), std::move(right), {}, {}}; }

}  // namespace

TEST(HeaderLayout, SideSpacingByWidth) {
  struct Case {
    double width, notch;
    double side;
    bool narrow;
    double pad, spacing, lead, edge;
  };
  for (const auto& c : std::vector<Case>{{670, 200, 235, false, 16, 4, 12, 20},
                                         {600, 200, 200, true, 12, 8, 8, 14},
                                         {670, 0, 335, false, 16, 4, 12, 20},
                                         {640, 200, 220, false, 16, 4, 12, 20}}) {
    const auto s = nimbarHeaderSide(c.width, c.notch);
    EXPECT_EQ(s.side, c.side);
    EXPECT_EQ(s.narrow, c.narrow) << c.width << " " << c.notch;
    EXPECT_EQ(s.pad, c.pad);
    EXPECT_EQ(s.spacing, c.spacing);
    EXPECT_EQ(s.lead, c.lead);
    EXPECT_EQ(s.edge, c.edge);
  }
}

TEST(HeaderLayout, SafeTabSidesMoveTheLeftTailAcrossTheNotch) {
  const auto layout = layoutOf({0, 1, 2}, {8});
  const Tabs visible = {0, 1, 2, 4, 8};
  // Room for everything: the layout's sides as they are (the agents tab leads).
  auto [left, right] = nimbarHeaderSafeTabSides(visible, layout, 300, 0, kInks);
  EXPECT_EQ(left, (Tabs{4, 0, 1, 2}));
  EXPECT_EQ(right, (Tabs{8}));
  // A narrow wing: the last left tabs go first on the right, in their order.
  std::tie(left, right) = nimbarHeaderSafeTabSides(visible, layout, 110, 0, kInks);
  EXPECT_EQ(left, (Tabs{4, 0}));
  EXPECT_EQ(right, (Tabs{1, 2, 8}));
  // However narrow, one tab stays on the left.
  std::tie(left, right) = nimbarHeaderSafeTabSides(visible, layout, 10, 56, kInks);
  EXPECT_EQ(left, (Tabs{4}));
  EXPECT_EQ(right, (Tabs{0, 1, 2, 8}));
  // At exactly 220 the wide spacing applies: 12 + 12 + (22+16) + 3 × (16+16) + 3 × 4 + 8 = 178.
  std::tie(left, right) = nimbarHeaderSafeTabSides(visible, layout, 220, 42, kInks);
  EXPECT_EQ(left.size(), 4u);
  std::tie(left, right) = nimbarHeaderSafeTabSides(visible, layout, 220, 43, kInks);
  EXPECT_EQ(left.size(), 3u);
}

TEST(HeaderLayout, RightRowGapStartAndLastInk) {
  NimbarHeaderInput in;
  in.headerTabs = {4, 5, 8};
  in.layout = layoutOf({}, {5, 8});
  in.panelWidth = 670;
  in.notch = 200;
  in.buttonInkWidths = {14, 15};
  const auto row = nimbarHeaderRightRow(in, kInks);
  EXPECT_EQ(row.right, (Tabs{5, 8}));
  // 20 + 29 + 2 × (14 + g) + 2g − g/2 + 12 fits 235 at the widest gap.
  EXPECT_EQ(row.gap, 20);
  EXPECT_EQ(row.start, 235 - (20 + 29 + 68 + 40 - 10 + 12));
  // Laid out from `start`, the row's last ink ends edge + shoulder from the side's end.
  double x = row.start;
  for (double ink : {14.0, 14.0, 14.0, 15.0}) x += ink + row.gap;
  EXPECT_EQ(235 - (x - row.gap / 2), 20 + 12);

  in.panelWidth = 420;  // side 110: no gap fits
  EXPECT_EQ(nimbarHeaderRightRow(in, kInks).gap, 12);
}

TEST(HeaderLayout, MetersThatFit) {
  // A 20-point logo, 12 points of batteries: 6 + 20 + 3 + 12 + 8 = 49.
  const std::vector<double> meters = {20 + 3 + 12 + 8, 30};
  EXPECT_EQ(nimbarHeaderSafeMeters(meters, 0), 0u);
  EXPECT_EQ(nimbarHeaderSafeMeters(meters, 48), 0u);
  EXPECT_EQ(nimbarHeaderSafeMeters(meters, 49), 1u);
  EXPECT_EQ(nimbarHeaderSafeMeters(meters, 49 + 34), 2u);
}

TEST(HeaderLayout, CollapsedWidthAndCatOrigins) {
  EXPECT_EQ(nimbarViewCollapsedWidth(std::nullopt, {30, 50}), 246);
  EXPECT_EQ(nimbarViewCollapsedWidth(180.0, {20, 30}), 246);
  EXPECT_EQ(nimbarViewCollapsedWidth(180.0, {40, 60}), 280);
  EXPECT_EQ(nimbarViewCollapsedWidth(200.0, {20, 20}), 246);

  auto cat = nimbarCatOrigins(246, 30, 670, 200);
  EXPECT_EQ(cat.expanded, QPointF(-303, 8));
  EXPECT_EQ(cat.compact, QPointF(-123 + 12.5, 7));
  cat = nimbarCatOrigins(246, 30, 600, 200);  // narrow: −300 + 8 + 12 + 6
  EXPECT_EQ(cat.expanded.x(), -274);
}

TEST(HeaderLayout, SharedSlotsOnlyForTabsInBothPlaces) {
  NimbarCompactPresentation p;
  p.tabs = NimbarCompactTabs{4, {}, {5, 8}};
  p.wings = {60, 60};
  NimbarHeaderRightRow row;
  row.right = {8, 0};
  row.gap = 20;
  row.start = 100;
  const auto found = nimbarSharedTabSlots(p, 0.0, 30, 0, row, kInks);
  ASSERT_EQ(found.size(), 1u);
  // Bar: pad 63, half width 123; git is the last glyph: 123 − 12.5 − 8.
  EXPECT_EQ(found.at(8).compact, QPointF(102.5, 15));
  EXPECT_EQ(found.at(8).expanded, QPointF(100 + 10 + 7, 16));
  // Without a controller the wings count as the wider one around no notch.
  EXPECT_EQ(nimbarSharedTabSlots(p, std::nullopt, 30, 0, row, kInks).at(8).compact, QPointF(102.5, 15));
  p.tabs->right.clear();
  EXPECT_TRUE(nimbarSharedTabSlots(p, 0.0, 30, 0, row, kInks).empty());
}
