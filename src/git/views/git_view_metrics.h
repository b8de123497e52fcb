#pragma once

#include <string>

namespace nimbar {

// Sizes of the Git tab, in points.
inline constexpr double gitBarHeight = 24;          // the repository bar
inline constexpr double gitPanelSpacing = 8;        // between bar, card and main area
inline constexpr double gitChipHeight = 22;
inline constexpr double gitChipSpacing = 4;
inline constexpr double gitChipPadding = 8;
inline constexpr double gitChipRadius = 7;
inline constexpr double gitChipDot = 6;
inline constexpr double gitIconButton = 22;         // add, gear, refresh, AI buttons
inline constexpr double gitBranchMaxWidth = 170;
inline constexpr double gitPrimaryPt = 11.5;        // primary text of the Git views
inline constexpr double gitSectionSpacing = 7;      // between the changes section's items
inline constexpr double gitHeaderHeight = 20;
inline constexpr double gitToggleHeight = 22;
inline constexpr double gitGraphHeight = 180;
inline constexpr double gitCommitBoxSpacing = 6;
inline constexpr double gitCommitRowHeight = 27;
inline constexpr double gitMessageMinHeight = 32;
inline constexpr double gitMessageMaxHeight = 82;
// The overlay scroll bar: its thickness is also the gutter a pinned header
// leaves free at its right edge.
inline constexpr double gitOverlayScrollerWidth = 7;
inline constexpr int gitOverlayLingerMs = 1000;     // shown this long after scrolling stops

// The message row's height for a message: 15 a line (lines split at line
// feeds only) plus 14, kept between 32 and 82.
double gitMessageRowHeight(const std::string& message);

}  // namespace nimbar
