/*
 * Checks the arithmetic that sizes and places the collapsed bar and the expanded panel, using
 * made-up text widths so that no real font affects the numbers. Most tests walk a table whose rows
 * pair inputs with the expected result. testMetrics() and tabs() build fresh inputs for each
 * caller, so the tests share no state and can run in any order. When a presentation differs,
 * PrintTo spells out both sides of the failed comparison.
 */
#include "panel/compact_geometry.h"

#include <gtest/gtest.h>

namespace nimbar {

// GoogleTest finds this printer by argument-dependent lookup, so it has to live in nimbar beside
// the type; inside the unnamed namespace it would not be found.
void PrintTo(const NimbarCompactPresentation& p, std::ostream* os);

namespace {

// Widths that make the arithmetic easy to follow: 7 points a status
// character, 5 points a badge digit, 14 points a tab icon.
NimbarCompactMetrics testMetrics() {
  // Only the two text measures are replaced. The icon widths keep the struct's defaults, so a
  // change to those defaults shifts the expected wings below.
  NimbarCompactMetrics m;
  m.statusTextWidth = [](const std::string& t) { return 7.0 * static_cast<double>(t.size()); };
  // Counts decimal digits: 12 takes 10 points and 3 takes 5.
  m.badgeTextWidth = [](int n) { return 5.0 * static_cast<double>(std::to_string(n).size()); };
  return m;
}

// Used only for failure messages: {5, 0} becomes "[5 0 ]" and an empty side "[]".
std::string text(const std::vector<int>& v) {
  std::string out = "[";
  for (int i : v) out += std::to_string(i) + " ";
  return out + "]";
}

// The leading value is fixed at 4, the tab that stands apart from both side lists.
NimbarCompactTabs tabs(std::vector<int> left, std::vector<int> right) { return {4, left, right}; }

TEST(CompactPresentation, FitsTheBarByDroppingInTheFixedOrder) {
  struct Case {
    const char* name;
    NimbarCompactInput in;
    NimbarCompactPresentation out;
  };
  // The sixth input is the room for a wing and the seventh the chosen floor, where 0 asks for
  // none. In the second row tab 8 leaves both sides and the wings come to 71, within 80. In the
  // third, dropping the status and then the badge is enough: 56 fits in 60, so "awake" stays. In
  // the fifth, a result of exactly 90 still counts as fitting 90.
  const Case cases[] = {
      {"everything fits",
       {tabs({8, 5}, {0, 2}), {}, std::nullopt, std::nullopt, false, nimbarGreatestLength, 0, true},
       {tabs({8, 5}, {0, 2}), {}, std::nullopt, std::nullopt, 0, {105, 105}}},
      {"git goes first, from both sides without a notch",
       {tabs({8, 5}, {0, 2, 8}), {}, std::nullopt, std::nullopt, false, 80, 0, true},
       {tabs({5}, {0, 2}), {}, std::nullopt, std::nullopt, 0, {71, 71}}},
      {"the status goes before the badge, the badge before the cup",
       {std::nullopt, {"awake"}, 12, "00:01", false, 60, 0, true},
       {std::nullopt, {"awake"}, std::nullopt, std::nullopt, 19.5, {56, 56}}},
      {"no room at all: the glyph alone stays",
       {tabs({8, 5}, {0}), {"awake"}, 3, "00:01", false, 0, 0, true},
       {tabs({}, {}), {}, std::nullopt, std::nullopt, 0, {0, 0}}},
      {"with a notch only the overflowing side loses the tab",
       {tabs({2}, {8, 5, 0}), {}, std::nullopt, std::nullopt, true, 90, 0, false},
       {tabs({2}, {5, 0}), {}, std::nullopt, std::nullopt, 0, {90, 90}}},
      {"a chosen width is a floor for both wings",
       {tabs({}, {}), {}, std::nullopt, std::nullopt, false, nimbarGreatestLength, 110, true},
       {tabs({}, {}), {}, std::nullopt, std::nullopt, 0, {110, 110}}},
      {"the narrowest width keeps the wing minimum",
       {tabs({}, {0}), {}, std::nullopt, std::nullopt, true, nimbarGreatestLength, 1, true},
       {tabs({}, {0}), {}, std::nullopt, std::nullopt, 0, {108, 108}}},
  };
  const auto m = testMetrics();
  for (const auto& c : cases) EXPECT_EQ(nimbarCompactPresentation(c.in, m), c.out) << c.name;
}

TEST(CompactPresentation, TabsNeedTwoVisibleTabs) {
  // The first list says which tabs are visible; the others assign tabs to the left and right. One
  // visible tab gives no tab strip at all. In the second call 0 is dropped because it is not
  // visible. In the third, 4 is not visible, so the leading value is empty, and 8 is left out
  // because neither side lists it.
  EXPECT_EQ(nimbarCompactTabs({4}, {5}, {8}), std::nullopt);
  EXPECT_EQ(nimbarCompactTabs({4, 5, 8}, {8, 0}, {5}), (NimbarCompactTabs{4, {8}, {5}}));
  EXPECT_EQ(nimbarCompactTabs({5, 8}, {5}, {}), (NimbarCompactTabs{std::nullopt, {5}, {}}));
}

TEST(CompactGeometry, WidthTargetOfTheCompactWidthPreference) {
  struct Case {
    double compactWidth, notch, target;
  };
  // Zero and negative widths mean no target. Otherwise the notch is taken off and the rest halved:
  // (400 - 180) / 2 = 110, and 201 / 2 = 100.5 becomes 101. Widths of 150 and 200 give 1 instead
  // of their half, a floor so low that the wings keep their own minimum.
  const Case cases[] = {{0, 0, 0}, {-5, 0, 0}, {150, 0, 1}, {200, 0, 1}, {400, 180, 110}, {201, 0, 101}};
  for (const auto& c : cases) EXPECT_EQ(nimbarCompactWidthTarget(c.compactWidth, c.notch), c.target);
}

TEST(CompactGeometry, BarWidthsAndOffsets) {
  struct Case {
    double notch;
    NimbarCompactWings wings;
    double width, offset;
  };
  // The width is the notch plus both wings, but at least 246: 180 + 100 + 60 = 340, while 100 + 50
  // + 30 = 180 is raised to 246. The offset is half of right minus left, so (60 - 100) / 2 = -20
  // shifts the bar towards its wider side.
  const Case cases[] = {
      {0, {37, 37}, 246, 0},
      {180, {100, 60}, 340, -20},
      {100, {50, 30}, 246, -10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nimbarCollapsedWidth(c.notch, c.wings), c.width);
    EXPECT_EQ(nimbarCompactOffset(c.notch, c.wings), c.offset);
  }
  // The 66 points missing from 246 are split evenly, 33 to each wing. Their difference stays 20,
  // which keeps the offset the same.
  EXPECT_EQ(nimbarCompactFrameWings(100, {50, 30}), (NimbarCompactWings{83, 63}));
  EXPECT_EQ(nimbarCollapsedWidth(0), 246);
}

// The bar's wing is its wider side: the left (cat and cart) or the right
// (the tabs past the notch).
TEST(CompactGeometry, TheWingIsTheWiderSide) {
  NimbarCompactMetrics m = testMetrics();
  // Wide icons let five tabs on the right outweigh the left side, while a cart of 300 still
  // outweighs a single tab.
  m.tabGlyphWidths.fill(40);
  const struct {
    std::optional<NimbarCompactTabs> tabs;
    double cart;
    bool rightWider;
  } cases[] = {{std::nullopt, 0, false}, {tabs({}, {5, 8, 0, 1, 2}), 0, true}, {tabs({}, {5}), 300, false}};
  for (const auto& c : cases) {
    const NimbarCompactWings sides = nimbarCompactWingSides(c.tabs, c.cart, false, std::nullopt, m);
    // Confirms that the row really has the wider side it claims; without this the next check could
    // compare against the wrong one.
    ASSERT_EQ(sides.right > sides.left, c.rightWider) << c.cart;
    EXPECT_EQ(nimbarCompactWing(c.tabs, c.cart, false, std::nullopt, m), c.rightWider ? sides.right : sides.left);
  }
}

TEST(CompactGeometry, NotchSafeArea) {
  const QRectF laptop(0, 0, 1512, 982), linux(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    QRectF screen;
    double height;
    std::optional<QRectF> left, right;
    NimbarNotchSafeArea out;
  };
  // The gap between the areas is 852 - 660 = 192, and 8 points of padding on each side make 208.
  // The third value is the centre less half the padded width less another 8: 756 - 104 - 8 = 644.
  // Without an inset, without areas or without a gap both widths are 0, leaving 756 - 8 = 748.
  const Case cases[] = {
      {"notch", laptop, 32, QRectF(0, 0, 660, 32), QRectF(852, 0, 660, 32), {756, 208, 644, 192}},
      {"no notch (every Linux screen)", linux, 0, std::nullopt, std::nullopt, {960, 0, 952, 0}},
      {"areas that touch", laptop, 32, QRectF(0, 0, 700, 32), QRectF(700, 0, 812, 32), {756, 0, 748, 0}},
      {"no inset", laptop, 0, QRectF(0, 0, 660, 32), QRectF(852, 0, 660, 32), {756, 0, 748, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimbarNotchSafeArea(c.screen, c.height, c.left, c.right, 8), c.out) << c.name;
}

TEST(CompactGeometry, BarHeight) {
  // The larger of the two heights wins, and 30 stands in when both are zero.
  EXPECT_EQ(nimbarCompactHeight(24, 0), 24);
  EXPECT_EQ(nimbarCompactHeight(24, 32), 32);
  EXPECT_EQ(nimbarCompactHeight(0, 32), 32);
  EXPECT_EQ(nimbarCompactHeight(0, 0), 30);
}

TEST(CompactGeometry, TabUnderThePointer) {
  const auto m = testMetrics();
  const auto t = std::optional(tabs({8}, {0, 2}));
  struct Case {
    double x;
    double width, notch;
    std::optional<int> tab;
  };
  // Both ends of the bar belong to it: 246 still hits the last tab and 247 misses. The middle of
  // the bar, with or without a notch, belongs to no tab. Tab 0 is a real answer, so a miss has to
  // be an empty optional.
  const Case cases[] = {
      {-1, 246, 0, std::nullopt}, {247, 246, 0, std::nullopt}, {10, 246, 0, 4},
      {50, 246, 0, 8},            {100, 246, 0, std::nullopt}, {200, 246, 0, 0},
      {240, 246, 0, 2},           {246, 246, 0, 2},           {150, 300, 54, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimbarCompactZone(c.x, c.width, c.notch, t, 0, std::nullopt, m), c.tab) << c.x;
  EXPECT_EQ(nimbarCompactZone(10, 246, 0, std::nullopt, 0, std::nullopt, m), std::nullopt);
}

TEST(CompactGeometry, ExpandedPanelStaysInsideTheScreen) {
  const QRectF screen(0, 0, 1920, 1080);
  // The panel keeps 8 points from the screen edge: 1920 - 8 - 335 = 1577 on the right and 8 + 335
  // = 343 on the left.
  EXPECT_EQ(nimbarExpandedCenterX(1800, 670, screen), 1577);
  EXPECT_EQ(nimbarExpandedCenterX(100, 670, screen), 343);
  EXPECT_EQ(nimbarExpandedCenterX(900, 670, screen), 900);
  // With both margins 1910 needs 1926 points, so the two limits cross and the panel is centred
  // instead.
  EXPECT_EQ(nimbarExpandedCenterX(100, 1910, screen), 960);  // wider than the screen
  EXPECT_EQ(nimbarWindowRect(screen, 200, 30, std::nullopt), QRectF(860, 0, 200, 30));
  // An open panel offers only its top 32 points for the menu, a closed bar its whole body.
  EXPECT_EQ(nimbarHeaderMenuRect(QRectF(0, 0, 670, 400), true), QRectF(0, 0, 670, 32));
  EXPECT_EQ(nimbarHeaderMenuRect(QRectF(0, 0, 246, 30), false), QRectF(0, 0, 246, 30));
}

TEST(CompactGeometry, PointerAndEditorHelpers) {
  const QRectF body(100, 0, 200, 30);
  EXPECT_TRUE(nimbarOpenPointerInside({150, 10}, body, true));
  EXPECT_FALSE(nimbarOpenPointerInside({150, 10}, body, false));
  EXPECT_FALSE(nimbarOpenPointerInside({150, 10}, QRectF(), true));
  EXPECT_FALSE(nimbarOpenPointerInside({150, 40}, body, true));
  // The first flag is required. After that either the second flag or text with something besides
  // whitespace is enough.
  EXPECT_FALSE(nimbarEditorHoldsOpen(false, true, "x"));
  EXPECT_TRUE(nimbarEditorHoldsOpen(true, true, ""));
  EXPECT_FALSE(nimbarEditorHoldsOpen(true, false, " \n\t "));
  EXPECT_TRUE(nimbarEditorHoldsOpen(true, false, " a "));
}

}  // namespace

// An absent badge prints as -1 and an absent status as "-", which keeps them apart from a badge of
// 0 and an empty status.
void PrintTo(const NimbarCompactPresentation& p, std::ostream* os) {
  *os << "tabs=" << (p.tabs ? text(p.tabs->left) + text(p.tabs->right) : "none")
      << " extras=" << p.extras.size() << " badge=" << p.badge.value_or(-1)
      << " status=" << p.status.value_or("-") << " extrasWidth=" << p.extrasWidth
      << " wings=" << p.wings.left << "," << p.wings.right;
}

}  // namespace nimbar
