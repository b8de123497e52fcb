/*
 * Tests the choices behind the tab row: which hourglass symbol stands for a timer level, how wide
 * each tab's glyph is, which ink extent it reports, and how large a gap between tabs fits. Tab 4
 * has a fixed width and tab 2 a drawn pencil; the other tabs with a symbol take their numbers from
 * it. These functions only compute, so nothing is painted.
 */
#include "panel/glyphs/glyph_metrics.h"
#include "panel/glyphs/symbols.h"
#include "panel/glyphs/tab_vocabulary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace nimbar;

TEST(FocusSymbol, FollowsTheTimersLevel) {
  struct Case {
    std::optional<double> level;
    std::string symbol;
  };
  const std::vector<Case> cases{{0.5, "hourglass.tophalf.filled"},
                                {0.49, "hourglass.bottomhalf.filled"},
                                {std::nullopt, "hourglass"},
                                {1.0, "hourglass.tophalf.filled"},
                                {0.0, "hourglass.bottomhalf.filled"}};
  for (const Case& c : cases) {
    EXPECT_EQ(nimbarFocusSymbol(c.level), c.symbol) << c.level.value_or(-1);
  }
}

TEST(TabGlyphWidths, CatIsFixedSymbolsRoundUpAndThePencilFallsBack) {
  const auto& widths = nimbarTabGlyphWidths();
  EXPECT_EQ(widths[4], 22);
  EXPECT_EQ(widths[2], nimbarTabIconWidth);
  for (int tab = 0; tab < 9; ++tab) {
    const auto symbol = nimbarTabSymbol(tab);
    // Tab 4 keeps its fixed width whether or not it has a symbol, and a tab without one has no
    // size to compare.
    if (tab == 4 || !symbol) continue;
    const auto size = nimbarSymbolSize(*symbol, nimbarTabSymbolPt);
    // ASSERT leaves the test here, so the size is not read when there is none.
    ASSERT_TRUE(size) << "no drawing for " << *symbol;
    EXPECT_EQ(widths[tab], std::ceil(size->width())) << *symbol;
    EXPECT_EQ(nimbarTabGlyphWidth(tab), widths[tab]);
  }
  // The folded map is wider than tall, the hourglass narrower.
  EXPECT_GT(widths[0], nimbarTabIconWidth);
  EXPECT_LT(widths[1], nimbarTabIconWidth);
}

// A symbol passed in replaces the pencil of tab 2 but is ignored for tab 4. Tabs measure at medium
// weight, header buttons at normal weight.
TEST(TabInk, CatAndPencilUseTheirGlyphWidthOthersTheirSymbol) {
  EXPECT_EQ(nimbarTabInk(4), (NimbarSymbolInk{22, 0}));
  EXPECT_EQ(nimbarTabInk(4, "calendar"), (NimbarSymbolInk{22, 0}));
  EXPECT_EQ(nimbarTabInk(2), (NimbarSymbolInk{14, 0}));
  EXPECT_EQ(nimbarTabInk(2, "calendar"), nimbarSymbolInk("calendar", 14, QFont::Medium));
  EXPECT_EQ(nimbarTabInk(0), nimbarSymbolInk("map.fill", 14, QFont::Medium));
  EXPECT_EQ(nimbarTabInk(1, nimbarFocusSymbol(0.8)), nimbarSymbolInk("hourglass.tophalf.filled"));
  EXPECT_EQ(nimbarHeaderButtonInk("gearshape.fill"), nimbarSymbolInk("gearshape.fill", 14, QFont::Normal));
}

TEST(HeaderTabGap, WidestGapThatFitsElseTwelveUntried) {
  const auto width = [](double gap) { return 100 + 5 * gap; };  // 200 at a gap of 20
  struct Case {
    double wing;
    double gap;
  };
  for (const Case& c : std::vector<Case>{{500, 20}, {200, 20}, {199.9, 19.5}, {162.5, 12.5}, {162.4, 12}}) {
    EXPECT_EQ(nimbarHeaderTabGap(c.wing, width), c.gap) << c.wing;
  }

  std::vector<double> tried;
  // Nothing fits here, so 20 down to 12.5 gives 16 tries. The final 12 is returned without asking
  // for its width, so a caller can get a gap that does not fit.
  const double gap = nimbarHeaderTabGap(0, [&](double g) {
    tried.push_back(g);
    return 1000.0;
  });
  EXPECT_EQ(gap, 12);
  ASSERT_EQ(tried.size(), 16u);
  EXPECT_EQ(tried.front(), 20);
  EXPECT_EQ(tried.back(), 12.5);
}
