#pragma once

// Layout sizes of the panel's views, in points (one point is one
// device-independent pixel).

#include "cat/cat_sprite.h"  // agentCatColumns: the cat's width in sprite pixels

namespace nimbar {

// Largest shoulder of the expanded outline; header and content insets add it.
inline constexpr double nimbarExpandedShoulder = 12;
inline constexpr double nimbarHeaderHeight = 32;
inline constexpr double nimbarNarrowSide = 220;  // a header side under this is narrow

inline constexpr double nimbarExpandedContentInset = nimbarExpandedShoulder + 20;
inline constexpr double nimbarAgentContentInset = nimbarExpandedShoulder + 12;
inline constexpr double nimbarCatContentInset = 20;
// nimbarExpandedBottomPadding and nimbarAgentBottomPadding: panel/placement.h.

inline constexpr double nimbarCompactLeadingInset = 12.5;
inline constexpr double nimbarCompactTrailingInset = 12.5;
inline constexpr double nimbarCompactGlyphPx = 2;
inline constexpr double nimbarCompactNotchGap = 2;
inline constexpr double nimbarCompactMinWidth = 246;
inline constexpr double nimbarCompactMinHeight = 30;

inline constexpr double nimbarJournalListHeight = 236;

}  // namespace nimbar
