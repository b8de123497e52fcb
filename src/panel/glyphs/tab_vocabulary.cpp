/*
 * Holds the fixed table of tab names and symbols and derives from it the widths and ink the header
 * lays out with. Widths are measured from the symbol art on first use and then kept. A tab's index
 * is its row in the table, so the order of rows must agree with the tab constants.
 */
#include "panel/glyphs/tab_vocabulary.h"

#include "core/language.h"
#include "model/tabs.h"
#include "panel/glyphs/glyph_metrics.h"
#include "panel/glyphs/symbols.h"

#include <cmath>

namespace nimbar {

namespace {

struct TabEntry {
  const char* chinese;
  const char* english;
  const char* symbol;  // null: drawn as the journal pencil
};

const std::array<TabEntry, nimbarTabCount>& tabEntries() {
  // A row too few would still compile and leave null names at the end, so add a row whenever
  // nimbarTabCount grows.
  static const std::array<TabEntry, nimbarTabCount> entries{{
      {"地图", "Map", "map.fill"},
      {"专注", "Focus", "hourglass"},
      {"记录", "Journal", nullptr},
      {"小猫", "Cat", "hand.thumbsup.fill"},
      {"AI 助手", "AI Agents", "sparkles"},
      {"保持唤醒", "Keep awake", "cup.and.saucer.fill"},
      {"菜单栏", "Menu bar", "menubar.rectangle"},
      {"日程", "Calendar", "calendar"},
      {"Git 仓库", "Git repositories", "arrow.triangle.branch"},
  }};
  return entries;
}

double symbolGlyphWidth(const std::optional<std::string>& symbol) {
  if (!symbol) return nimbarTabIconWidth;
  const auto size = nimbarSymbolSize(*symbol, nimbarTabSymbolPt);
  // An image 16.8 wide counts as 17; a symbol whose art cannot be loaded gets the plain icon
  // width.
  return size ? std::ceil(size->width()) : nimbarTabIconWidth;
}

}  // namespace

QString nimbarTabName(int tab) {
  // A negative index becomes a huge size_t, so at() throws for it as well.
  const TabEntry& entry = tabEntries().at(static_cast<size_t>(tab));
  return LQ(entry.chinese, entry.english);
}

std::optional<std::string> nimbarTabSymbol(int tab) {
  const char* symbol = tabEntries().at(static_cast<size_t>(tab)).symbol;
  if (!symbol) return std::nullopt;
  return std::string(symbol);
}

std::string nimbarFocusSymbol(std::optional<double> level) {
  if (!level) return "hourglass";
  return *level >= 0.5 ? "hourglass.tophalf.filled" : "hourglass.bottomhalf.filled";
}

const std::array<double, 9>& nimbarTabGlyphWidths() {
  static const std::array<double, 9> widths = [] {
    std::array<double, 9> table{};
    for (int tab = 0; tab < nimbarTabCount; ++tab) {
      table[static_cast<size_t>(tab)] =
          tab == nimbarAgentsTab ? nimbarCompactCatWidth : symbolGlyphWidth(nimbarTabSymbol(tab));
    }
    return table;
  }();
  return widths;
}

double nimbarTabGlyphWidth(int tab) { return nimbarTabGlyphWidths().at(static_cast<size_t>(tab)); }

NimbarSymbolInk nimbarTabInk(int tab, const std::optional<std::string>& symbol) {
  const auto chosen = symbol ? symbol : nimbarTabSymbol(tab);
  // The agents test comes first, so a symbol passed for that tab does not change its ink.
  if (tab == nimbarAgentsTab || !chosen) return {nimbarTabGlyphWidth(tab), 0};
  return nimbarSymbolInk(*chosen, nimbarTabSymbolPt, nimbarTabSymbolWeight);
}

NimbarSymbolInk nimbarHeaderButtonInk(const std::string& symbol) {
  return nimbarSymbolInk(symbol, nimbarHeaderButtonPt, QFont::Normal);
}

double nimbarHeaderTabGap(double wing, const std::function<double(double)>& width) {
  for (int i = 0;; ++i) {
    // From 20 down to 12 the loop tries i = 0 to 15, and at i = 16 the gap equals the minimum and
    // ends it. The halves are exact in binary, so no rounding error builds up.
    const double gap = nimbarTabIconGap - 0.5 * i;
    if (gap <= nimbarTabIconMinGap) break;
    if (wing >= width(gap)) return gap;
  }
  return nimbarTabIconMinGap;
}

}  // namespace nimbar
