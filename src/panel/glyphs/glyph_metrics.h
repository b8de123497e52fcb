#pragma once

#include <QFont>

namespace nimbar {

// Fixed sizes of the tab icons and header buttons, in points.

// The agents' cat glyph: 11 pixel columns of 2 points.
inline constexpr double nimbarCompactCatWidth = 22;
// Width of a tab icon without a measurable symbol; the fallback of every
// glyph width.
inline constexpr double nimbarTabIconWidth = 14;
// Point size and weight of tab symbols.
inline constexpr double nimbarTabSymbolPt = 14;
inline constexpr QFont::Weight nimbarTabSymbolWeight = QFont::Medium;
// Point size of header button symbols (drawn at regular weight).
inline constexpr double nimbarHeaderButtonPt = 14;
// Between neighbouring tab glyphs on the header's left side, and the
// largest gap on its right side; the collapsed bar spaces its tabs so too.
inline constexpr double nimbarTabIconGap = 20;
// The smallest gap on the header's right side.
inline constexpr double nimbarTabIconMinGap = 12;
// Default width of the keep-awake button.
inline constexpr double nimbarHeaderButtonWidth = 34;
// Trailing inset of the right side on a wide header.
inline constexpr double nimbarHeaderEdgeInset = 20;
// Room the header keeps between the left side's content and the notch.
inline constexpr double nimbarTabNotchGap = 8;
// Height of a header button's frame.
inline constexpr double nimbarHeaderButtonHeight = 26;

}  // namespace nimbar
