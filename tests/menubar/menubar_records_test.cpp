// The menu-bar icon manager's records and layout rules.
#include "menubar/menubar_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

// Checks the panel's geometry rules on hand-made records, so no desktop is needed. Most tests run
// a table in which a case changes one thing, and a failure prints its `what`. Together the
// functions cover a move from start to end: picking a screen's status windows, pairing them with
// elements, wrapping them into rows, turning a point into a drop target, then judging where the
// item landed and how far it still has to go.
constexpr int kLevel = nimbarStatusWindowLevel;

// The defaults make a window that counts as a status icon, so a case states only what differs. The
// record takes the layer second, before the frame.
NimbarMenuBarWindow window(uint32_t id, QRectF frame, bool onScreen = true, std::string name = {}, int layer = kLevel) {
  return {id, layer, frame, onScreen, std::move(name), 0};
}

std::vector<uint32_t> ids(const std::vector<NimbarMenuBarWindow>& list) {
  std::vector<uint32_t> out;
  for (const auto& w : list) out.push_back(w.id);
  return out;
}

TEST(MenuBarRecords, StatusItemWindowsOfAScreen) {
  // Screen from x 0 to 1000, top at 0.
  struct Case {
    const char* what;
    NimbarMenuBarWindow w;
    bool counts;
  } cases[] = {
      {"plain icon", window(1, {100, 0, 24, 24}), true},
      {"0.9 below the top", window(1, {100, 0.9, 24, 24}), true},
      {"1.0 below the top", window(1, {100, 1.0, 24, 24}), false},
      {"height 50", window(1, {100, 0, 24, 50}), true},
      {"height 50.5", window(1, {100, 0, 24, 50.5}), false},
      {"height 0", window(1, {100, 0, 24, 0}), false},
      {"as wide as the screen", window(1, {0, 0, 1000, 24}), false},
      {"centre 400 left of the screen", window(1, {-412, 0, 24, 24}), true},
      {"centre 401 left of the screen", window(1, {-413, 0, 24, 24}), false},
      {"centre on the right edge", window(1, {988, 0, 24, 24}), false},
      {"drag placeholder", window(1, {100, 0, 24, 24}, true, "DragPlaceholder"), false},
      {"named after the placeholder", window(1, {100, 0, 24, 24}, true, "DragPlaceholder 2"), false},
      {"another layer", window(1, {100, 0, 24, 24}, true, {}, 0), false},
  };
  // An icon's centre may lie from 400 left of the screen up to, but not on, the right edge: -412 +
  // 12 = -400 counts, -413 + 12 = -401 does not, and 988 + 12 = 1000 is already outside.
  for (const auto& c : cases)
    EXPECT_EQ(nimbarMenuBarItemWindows({c.w}, 0, 0, 1000).size(), c.counts ? 1u : 0u) << c.what;
  // Left to right, equal left edges keep their list order.
  const auto sorted = nimbarMenuBarItemWindows(
      {window(3, {300, 0, 20, 20}), window(1, {100, 0, 20, 20}), window(4, {100, 0, 30, 20}), window(2, {200, 0, 20, 20})},
      0, 0, 1000);
  // Windows 1 and 4 both start at 100 and 1 comes first in the input, so the sort has to be
  // stable.
  EXPECT_EQ(ids(sorted), (std::vector<uint32_t>{1, 4, 2, 3}));
}

TEST(MenuBarRecords, AssignsElementsToWindows) {
  const QRectF frame(100, 0, 40, 24);
  struct Case {
    const char* what;
    std::vector<QRectF> frames;
    std::vector<NimbarMenuBarCandidate> candidates;
    // Maps a frame's index to a candidate's index; a frame without an eligible candidate has no
    // entry. The number after a candidate's frame is its rank.
    std::map<int, int> expected;
  } cases[] = {
      {"closer width wins", {frame}, {{{100, 0, 20, 24}, 0}, {{100, 0, 38, 24}, 0}}, {{0, 1}}},
      {"lower rank wins whatever the width", {frame}, {{{100, 0, 40, 24}, 1}, {{110, 0, 16, 24}, 0}}, {{0, 1}}},
      {"untitled control centre loses to titled", {frame}, {{{100, 0, 40, 24}, 2}, {{100, 0, 30, 24}, 1}}, {{0, 1}}},
      {"exactly 0.35 wide is eligible", {frame}, {{{110, 0, 14, 24}, 0}}, {{0, 0}}},
      {"narrower is not", {frame}, {{{110, 0, 13.9, 24}, 0}}, {}},
      {"centre on the right edge", {frame}, {{{130, 0, 20, 24}, 0}}, {{0, 0}}},
      {"centre outside", {frame}, {{{131, 0, 20, 24}, 0}}, {}},
      {"equal candidates: the first", {frame}, {{{100, 0, 40, 24}, 0}, {{100, 0, 40, 24}, 0}}, {{0, 0}}},
      // The first frame takes the candidate that would fit the second better.
      {"taken once", {{100, 0, 40, 24}, {100, 0, 20, 24}}, {{{100, 0, 20, 24}, 0}}, {{0, 0}}},
  };
  // An eligible candidate has its centre within the frame, right edge included (130 + 10 = 140),
  // and at least 0.35 of its width, 0.35 x 40 = 14. At equal rank the smaller width difference
  // wins: 40 - 38 = 2 beats 40 - 20 = 20.
  for (const auto& c : cases) EXPECT_EQ(nimbarMenuBarAssign(c.frames, c.candidates), c.expected) << c.what;
}

TEST(MenuBarRecords, WrapsIconsIntoRows) {
  using Rows = std::vector<std::vector<int>>;
  // The gap counts only between icons: 30 + 4 + 30 = 64 just fits, and one less gives each icon
  // its own row.
  EXPECT_EQ(nimbarMenuBarRows({30, 30, 30}, 64, 4), (Rows{{0, 1}, {2}}));
  EXPECT_EQ(nimbarMenuBarRows({30, 30, 30}, 63, 4), (Rows{{0}, {1}, {2}}));
  // An icon wider than the limit still gets a row instead of being dropped.
  EXPECT_EQ(nimbarMenuBarRows({100, 10}, 50, 4), (Rows{{0}, {1}}));
  EXPECT_EQ(nimbarMenuBarRows({}, 50, 4), Rows{});
}

TEST(MenuBarRecords, DropTargetForAPoint) {
  // The centres are 10, 34 and 58. The drop goes left of the first icon whose centre lies right of
  // the point, so x = 34 passes icon 2 and picks 3; when none is left it goes right of the last.
  const NimbarMenuBarFrames row{{1, {0, 100, 20, 20}}, {2, {24, 100, 20, 20}}, {3, {48, 100, 20, 20}}};
  using S = NimbarMenuBarSide;
  struct Case {
    const char* what;
    QPointF at;
    std::optional<NimbarMenuBarDrop> drop;
  } cases[] = {
      {"left of the first centre", {5, 110}, NimbarMenuBarDrop{1, S::left}},
      {"on a centre is not left of it", {34, 110}, NimbarMenuBarDrop{3, S::left}},
      {"on the last centre", {58, 110}, NimbarMenuBarDrop{3, S::right}},
      {"past the end", {90, 110}, NimbarMenuBarDrop{3, S::right}},
  };
  for (const auto& c : cases) EXPECT_EQ(nimbarMenuBarDrop(c.at, row), c.drop) << c.what;
  EXPECT_EQ(nimbarMenuBarDrop({0, 0}, {}), std::nullopt);
  // Two rows: 5 above the lower row's top is distance 0 from it, 7 above is 1.
  const NimbarMenuBarFrames rows{{1, {0, 0, 20, 20}}, {2, {0, 40, 20, 20}}};
  EXPECT_EQ(nimbarMenuBarDrop({30, 35}, rows), (NimbarMenuBarDrop{2, S::right}));
  EXPECT_EQ(nimbarMenuBarDrop({30, 100}, rows), (NimbarMenuBarDrop{2, S::right}));
  // 33 is 7 above the lower row and 13 below the upper one; 29 is 11 above the lower and 9 below
  // the upper, so the target changes rows.
  EXPECT_EQ(nimbarMenuBarDrop({30, 33}, rows)->target, 2u) << "nearer the lower row";
  EXPECT_EQ(nimbarMenuBarDrop({30, 29}, rows)->target, 1u);
  // The earlier row wins a tie; a frame within 4 of a row's centre joins it.
  const NimbarMenuBarFrames joined{{1, {0, 0, 20, 20}}, {2, {30, 3, 20, 20}}};
  EXPECT_EQ(nimbarMenuBarDrop({0, 10}, joined), (NimbarMenuBarDrop{1, S::left}));
}

TEST(MenuBarRecords, PlacedAndShifted) {
  using S = NimbarMenuBarSide;
  // Takes the order on the bar, the moved item and the wanted drop. A missing target, or the item
  // as its own target, does not count as placed.
  EXPECT_FALSE(nimbarMenuBarPlaced({1, 2}, 2, {3, S::right}));
  EXPECT_TRUE(nimbarMenuBarPlaced({1, 2}, 2, {1, S::right}));
  EXPECT_TRUE(nimbarMenuBarPlaced({1, 2}, 1, {2, S::left}));
  EXPECT_FALSE(nimbarMenuBarPlaced({1, 2}, 1, {2, S::right}));
  EXPECT_FALSE(nimbarMenuBarPlaced({1, 2}, 1, {1, S::left}));

  // Compares visibility before and after a move: 1 went off screen and 3 came on. 2 did not
  // change, 9 is the moved item and 7 has no earlier record, so they are not reported.
  const auto shift = nimbarMenuBarShifted(
      {window(1, {}, true), window(2, {}, true), window(3, {}, false), window(9, {}, true)},
      {window(1, {}, false), window(2, {}, true), window(3, {}, true), window(9, {}, false), window(7, {}, false)}, 9);
  EXPECT_EQ(shift.pushed, (std::vector<uint32_t>{1}));
  EXPECT_EQ(shift.revealed, (std::vector<uint32_t>{3}));
}

TEST(MenuBarRecords, ReleaseOffsets) {
  const double inf = std::numeric_limits<double>::infinity();
  // a (centre 100), x, b (centre 140); released at 130.
  const std::map<uint32_t, QRectF> lifted{{1, {90, 0, 20, 20}}, {2, {130, 0, 20, 20}}};
  // The item landed between its neighbours, so the shift lies between the release point minus each
  // centre: 130 - 140 = -10 and 130 - 100 = 30.
  const auto range = nimbarMenuBarShiftRange({}, 130, {1, 9, 2}, lifted, 9);
  EXPECT_EQ(range, (NimbarMenuBarRange{-10, 30}));
  // A contradicting observation replaces the range.
  const std::map<uint32_t, QRectF> far{{1, {290, 0, 20, 20}}, {2, {330, 0, 20, 20}}};
  EXPECT_EQ(nimbarMenuBarShiftRange(range, 130, {1, 9, 2}, far, 9), (NimbarMenuBarRange{-210, -170}));
  // An inverted replacement keeps the previous range.
  const std::map<uint32_t, QRectF> inverted{{1, {330, 0, 20, 20}}, {2, {290, 0, 20, 20}}};
  EXPECT_EQ(nimbarMenuBarShiftRange(range, 130, {1, 9, 2}, inverted, 9), range);
  EXPECT_EQ(nimbarMenuBarShiftRange(range, 130, {1, 2}, lifted, 9), range) << "item not landed";
  // At the ends one side stays open.
  EXPECT_EQ(nimbarMenuBarShiftRange({}, 130, {9, 1}, lifted, 9), (NimbarMenuBarRange{30, inf}));

  // A half-open range gives a value 2 inside its known end (0 - 2, 3 + 2), a closed one its
  // middle, (-10 + 30) / 2 = 10, even if the present shift already lies within. With both ends
  // open the shift stays.
  EXPECT_EQ(nimbarMenuBarNextShift(5, {-inf, 0}), -2);
  EXPECT_EQ(nimbarMenuBarNextShift(5, {-10, 30}), 10);
  EXPECT_EQ(nimbarMenuBarNextShift(-50, {-10, 30}), 10);
  EXPECT_EQ(nimbarMenuBarNextShift(5, {}), 5);
  EXPECT_EQ(nimbarMenuBarNextShift(0, {3, inf}), 5);
}

TEST(MenuBarRecords, CorrectionStillToTravel) {
  using S = NimbarMenuBarSide;
  const std::vector<std::pair<uint32_t, double>> bar{{1, 20}, {2, 30}, {3, 40}, {4, 50}};  // a b c d
  struct Case {
    const char* what;
    uint32_t item;
    NimbarMenuBarDrop drop;
    std::optional<double> expected;
  } cases[] = {
      {"a to the left of c", 1, {3, S::left}, 30},
      {"a to the right of c", 1, {3, S::right}, 120},
      {"d to the right of b", 4, {2, S::right}, -40},
      {"d to the left of b", 4, {2, S::left}, -90},
      {"already right of its target", 2, {1, S::right}, std::nullopt},
      {"target missing", 1, {7, S::left}, std::nullopt},
      {"item missing", 7, {1, S::left}, std::nullopt},
      // A neighbour past the ends is clamped to the list.
      {"right of the last", 1, {4, S::right}, 120},
      {"left of the first", 4, {1, S::left}, -90},
  };
  // Adds the widths passed, up to and including the target's neighbour on the asked side;
  // rightward is positive. For a to the right of c that neighbour is d: 30 + 40 + 50 = 120. For d
  // to the left of b it is a: -(40 + 30 + 20) = -90. If the neighbour is the item itself, nothing
  // is left to travel.
  for (const auto& c : cases) EXPECT_EQ(nimbarMenuBarCorrection(bar, c.item, c.drop), c.expected) << c.what;
}

TEST(MenuBarRecords, Name) {
  struct Case {
    std::string app, title, name;
  } cases[] = {{"", "Wi-Fi", "Wi-Fi"}, {"Mail", "", "Mail"}, {"Mail", "Mail", "Mail"}, {"Mail", "3 new", "Mail — 3 new"}, {"", "", ""}};
  for (const auto& c : cases) {
    NimbarMenuBarItem item;
    item.app = c.app;
    item.title = c.title;
    EXPECT_EQ(item.name(), c.name) << c.app << "/" << c.title;
  }
}

QImage filled(QColor color, int lit) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Colours the first `lit` pixels row by row: 256 fills the image, 0 leaves it transparent.
  for (int i = 0; i < lit; ++i) image.setPixelColor(i % 16, i / 16, color);
  return image;
}

TEST(MenuBarRecords, GlyphLightness) {
  const QImage light = filled(Qt::white, 256), dark = filled(Qt::black, 256), blank = filled(Qt::white, 0);
  EXPECT_EQ(glyphsAreLight({}), std::nullopt);
  // Fully transparent pictures give no opinion, so the answer is unknown rather than dark.
  EXPECT_EQ(glyphsAreLight({blank, blank}), std::nullopt);
  EXPECT_EQ(glyphsAreLight({light}), true);
  EXPECT_EQ(glyphsAreLight({dark}), false);
  EXPECT_EQ(glyphsAreLight({light, dark}), true) << "a tie is light";
  EXPECT_EQ(glyphsAreLight({light, dark, dark}), false);
  EXPECT_EQ(glyphsAreLight({QImage()}), std::nullopt);
}

}  // namespace
}  // namespace nimbar
