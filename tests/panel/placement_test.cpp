/*
 * Checks the panel's geometry as plain arithmetic, with no window or real display. Screen metrics
 * are worked out first, from a screen and an optional status item to dock under, and go into the
 * placement input, which yields the body, its offsets and a window frame large enough for every
 * state. The height of the open panel and the choice of screen are computed separately and tested
 * on their own.
 */
#include "panel/placement.h"
#include "panel/shell_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

const QRectF kScreen(0, 0, 1280, 800);

// The available area starts below the top bar: a bar of 27 leaves 773 of the 800 points.
NimbarScreenInfo screen(double topBar) {
  return {kScreen, QRectF(0, topBar, 1280, 800 - topBar), 0, std::nullopt, std::nullopt};
}

TEST(Placement, ScreenMetricsWithoutNotchAndWhenDocked) {
  struct Case {
    const char* name;
    NimbarScreenInfo screen;
    std::optional<QRectF> anchor;
    NimbarScreenMetrics out;
  };
  // The wing limit is the distance from the centre to the nearer screen edge, less 8. Undocked
  // that is 640 - 8 = 632; docked at 1200 to 1230 the centre is 1215, and 1280 - 1215 - 8 = 57.
  // The compact height is 30 without a top bar, otherwise the bar's height, and a docked item
  // supplies its own height when the bar is hidden.
  const Case cases[] = {
      {"no notch, no top bar", screen(0), std::nullopt, {0, 0, 640, 632, 0, 30, 0}},
      {"no notch, a 27-point top bar", screen(27), std::nullopt, {0, 0, 640, 632, 0, 27, 27}},
      {"docked under a status item near the right edge", screen(24), QRectF(1200, 0, 30, 24),
       {0, 0, 1215, 57, 0, 24, 24}},
      {"docked while the top bar is hidden", screen(0), QRectF(600, 0, 40, 22),
       {0, 0, 620, 612, 0, 22, 0}},
  };
  for (const auto& c : cases) {
    auto m = nimbarScreenMetrics(c.screen, c.anchor);
    EXPECT_EQ(m.notchWidth, c.out.notchWidth) << c.name;
    EXPECT_EQ(m.notchCenterX, c.out.notchCenterX) << c.name;
    EXPECT_EQ(m.compactWingLimit, c.out.compactWingLimit) << c.name;
    EXPECT_EQ(m.compactNotchWidth, c.out.compactNotchWidth) << c.name;
    EXPECT_EQ(m.compactHeight, c.out.compactHeight) << c.name;
    EXPECT_EQ(m.menuBar, c.out.menuBar) << c.name;
  }
}

TEST(Placement, BodyHangsFromTheTopAndTheWindowFitsEveryState) {
  struct Case {
    const char* name;
    std::optional<QRectF> anchor;
    bool open;
    double expandedHeight;
    bool eventPeek;
    QRectF body;
    double expandedOffset;
  };
  // An open body is 670 wide, so centred on 640 it starts at 305. Under the item at 1215 it would
  // start at 880 and end at 1550, beyond the screen; moving it by -278 puts it at 602 to 1272, 8
  // short of the edge. Collapsed, the offset doesn't apply.
  const Case cases[] = {
      {"collapsed, centred on the screen", std::nullopt, false, 0, false, {517, 0, 246, 30}, 0},
      {"collapsed with an event peek", std::nullopt, false, 0, true, {517, 0, 246, 58}, 0},
      {"open", std::nullopt, true, 500, false, {305, 0, 670, 500}, 0},
      {"open, cut to the visible height minus 12", std::nullopt, true, 900, false, {305, 0, 670, 788}, 0},
      {"docked near the right edge: moved left", QRectF(1200, 0, 30, 0), true, 400, false,
       {602, 0, 670, 400}, -278},
  };
  const double overshoot = nimbarSpringOvershoot(0.8);
  for (const auto& c : cases) {
    NimbarPlacementInput in;
    in.screen = screen(0);
    in.metrics = nimbarScreenMetrics(in.screen, c.anchor);
    in.anchor = c.anchor;
    in.open = c.open;
    in.wings = {37, 37};
    in.expandedHeight = c.expandedHeight;
    in.eventPeek = c.eventPeek;
    auto p = nimbarPlacement(in);
    EXPECT_EQ(p.bodyTarget, c.body) << c.name;
    EXPECT_EQ(p.expandedOffset, c.expandedOffset) << c.name;
    EXPECT_EQ(p.bodyOffset, c.open ? c.expandedOffset : 0) << c.name;

    // The window does not depend on the open state or the tab.
    const double shift = std::abs(c.expandedOffset);
    // The spring overshoots in proportion to the distance travelled: 246 to 670 across, 30 to 788
    // down. The window is centred on the anchor, so a sideways shift needs room on both sides, and
    // rounding up the half width keeps both sides whole. The largest height, 788, is used in every
    // case.
    const double width = 2 * std::ceil((670 + (670 - 246) * overshoot) / 2 + shift);
    const double height = std::ceil(788 + overshoot * (788 - 30) + 2);
    const double centre = c.anchor ? c.anchor->center().x() : 640;
    EXPECT_EQ(p.windowFrame, nimbarShellWindowRect(QRectF(centre - width / 2, 0, width, height))) << c.name;
    EXPECT_TRUE(p.windowFrame.contains(p.bodyTarget)) << c.name;
  }
}

TEST(Placement, WindowArithmeticForTheDefaultSpring) {
  NimbarPlacementInput in;
  in.screen = screen(0);
  in.metrics = nimbarScreenMetrics(in.screen, std::nullopt);
  in.wings = {37, 37};
  // With an overshoot of about 0.015 the formula in the test above gives 678 by 802. A further 32
  // on the left, right and bottom makes 742 by 834, starting at 640 - 371 = 269.
  EXPECT_EQ(nimbarPlacement(in).windowFrame, QRectF(269, 0, 742, 834));
}

TEST(Placement, UnequalWingsShiftTheBarSoTheAnchorStaysBetweenThem) {
  NimbarPlacementInput in;
  in.screen = screen(0);
  in.metrics = nimbarScreenMetrics(in.screen, std::nullopt);
  in.wings = {160, 100};
  auto p = nimbarPlacement(in);
  // The shift is half the difference, (100 - 160) / 2 = -30. The bar then runs from 480 to 740,
  // which leaves 160 to the left of the anchor at 640 and 100 to its right.
  EXPECT_EQ(p.compactShift, -30);
  EXPECT_EQ(p.bodyTarget, QRectF(640 - 30 - 130, 0, 260, 30));
}

TEST(Placement, ExpandedHeightPerTab) {
  struct Case {
    const char* name;
    NimbarExpandedHeightInput in;
    double height;
  };
  // Starts from a default input, so each case names only the fields that matter to it.
  auto with = [](auto change) {
    NimbarExpandedHeightInput in;
    change(in);
    return in;
  };
  const Case cases[] = {
      {"git with a message", with([](auto& i) { i.tab = 8; i.gitPanelHeight = 300; i.message = true; }), 398},
      {"measured content", with([](auto& i) { i.tab = 4; i.measured = 200.0; }), 232},
      {"map with a message", with([](auto& i) { i.tab = 0; i.message = true; }), 386},
      {"journal", with([](auto& i) { i.tab = 2; }), 380},
      {"cat chat", with([](auto& i) { i.tab = 3; i.catChatOpen = true; }), 163},
      {"agents", with([](auto& i) { i.tab = 4; i.agentEstimatedHeight = 250; }), 298},
      {"keep awake, simple", with([](auto& i) { i.tab = 5; i.message = true; }), 64},
      {"keep awake, advanced", with([](auto& i) { i.tab = 5; i.coffeeAdvanced = true; i.message = true; }), 328},
      {"menu bar", with([](auto& i) { i.tab = 6; i.menuBarPanelHeight = 200; }), 270},
      {"focus with the swap chooser and two cards", with([](auto& i) { i.tab = 1; i.swap = true; i.pluginCards = 2; }), 630},
      {"calendar at the end of a round", with([](auto& i) { i.tab = 7; i.phase = "end"; }), 264},
      {"at most four cards", with([](auto& i) { i.tab = 1; i.pluginCards = 6; }), 164 + 640 + 50},
  };
  for (const auto& c : cases) EXPECT_EQ(nimbarExpandedHeight(c.in), c.height) << c.name;
}

TEST(Placement, TargetScreenStaysUntilItsDisplayIsGone) {
  const std::vector<NimbarScreenChoice> screens = {{1, QRectF(0, 0, 1280, 800)},
                                                   {2, QRectF(1280, 0, 1920, 1080)}};
  struct Case {
    const char* name;
    std::optional<size_t> anchor;
    std::optional<uint32_t> remembered;
    QPointF pointer;
    std::optional<size_t> index;
    std::optional<uint32_t> id;
  };
  // The item docked under comes first, then the remembered display if it is still connected, then
  // the screen below the pointer, then the primary. Index and id differ: index 1 is display 2.
  // Docking picks the screen at index 1 but still returns the remembered id 1, so the remembered
  // display survives being docked elsewhere.
  const Case cases[] = {
      {"remembered display", std::nullopt, 2u, {10, 10}, 1, 2u},
      {"remembered display unplugged: the one under the pointer", std::nullopt, 9u, {100, 100}, 0, 1u},
      {"first placement under the pointer", std::nullopt, std::nullopt, {2000, 10}, 1, 2u},
      {"pointer off every screen: the primary", std::nullopt, std::nullopt, {-50, -50}, 0, 1u},
      {"docked: the status item's screen", 1, 1u, {10, 10}, 1, 1u},
  };
  for (const auto& c : cases) {
    auto t = nimbarTargetScreen(screens, c.anchor, c.remembered, c.pointer, 0);
    EXPECT_EQ(t.index, c.index) << c.name;
    EXPECT_EQ(t.displayID, c.id) << c.name;
  }
  // With no screens at all there is no index to return, even though a display is remembered.
  EXPECT_EQ(nimbarTargetScreen({}, std::nullopt, 3u, {0, 0}, std::nullopt).index, std::nullopt);
}

}  // namespace
}  // namespace nimbar
