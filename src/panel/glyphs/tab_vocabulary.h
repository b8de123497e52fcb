#pragma once

#include "panel/glyphs/symbol_ink.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// The nine tabs' names and symbols, and the widths the header measures
// their icons with. Tab indexes lie in 0...8; any other index is a caller
// error and throws std::out_of_range.

// The tab's name in the interface language.
QString nimbarTabName(int tab);
// The tab's symbol; none for the journal tab, drawn as the pencil.
std::optional<std::string> nimbarTabSymbol(int tab);
// The focus tab's symbol for the focus timer's level: "hourglass" without
// a level, the top half filled from 0.5 up, else the bottom half filled.
std::string nimbarFocusSymbol(std::optional<double> level);

// Widths of the nine tab glyphs, built once: the agents tab's pixel cat is
// 22 wide; a symbol tab takes its symbol's image width at 14 points,
// rounded up to a whole point; a tab without a usable symbol takes 14.
const std::array<double, 9>& nimbarTabGlyphWidths();
double nimbarTabGlyphWidth(int tab);

// The ink of a tab's icon at 14 points, medium: of `symbol` when given,
// else of the tab's own symbol. The agents tab (drawn as the cat) and a
// tab with neither symbol have no measured ink: their glyph width, offset 0.
NimbarSymbolInk nimbarTabInk(int tab, const std::optional<std::string>& symbol = std::nullopt);
// The ink of a header button's symbol (14 points, regular).
NimbarSymbolInk nimbarHeaderButtonInk(const std::string& symbol);

// The widest gap between the header's right-side icons for which the wing
// still holds their total width: 20, 19.5, ... down to 12.5, the first with
// wing >= width(gap). When none fits, 12, which is not tried.
double nimbarHeaderTabGap(double wing, const std::function<double(double)>& width);

}  // namespace nimbar
