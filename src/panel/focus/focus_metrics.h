#pragma once

// Sizes of the focus tab, in points.

namespace nimbar {

inline constexpr int nimbarFocusSpacing = 12;          // between the tab's children
inline constexpr int nimbarFocusClockRowSpacing = 16;
inline constexpr int nimbarFocusSegments = 30;         // the round's progress bar
inline constexpr double nimbarFocusSegmentHeight = 5;
inline constexpr double nimbarFocusSegmentGap = 2;
inline constexpr int nimbarFocusControlSpacing = 8;
inline constexpr int nimbarFocusMaxMarks = 12;         // round marks of the today row
inline constexpr double nimbarFocusMarkSize = 8;
inline constexpr double nimbarFocusMarkGap = 3;
inline constexpr double nimbarFocusSwatchSize = 6;
inline constexpr int nimbarFocusCardPadding = 10;      // the starting-step card
inline constexpr int nimbarFocusCardSpacing = 6;
inline constexpr double nimbarFocusCardRadius = 9;
inline constexpr int nimbarFocusSlotPadding = 8;       // the calendar slot's dashed box
inline constexpr double nimbarFocusSlotRadius = 8;
inline constexpr int nimbarFocusSwapSpacing = 8;
inline constexpr int nimbarFocusSwapRows = 3;
inline constexpr int nimbarFocusFieldPadding = 8;
inline constexpr double nimbarFocusFieldRadius = 8;
inline constexpr double nimbarChipHeight = 22;         // duration chips
inline constexpr double nimbarChipPadding = 8;
inline constexpr double nimbarChipCustomWidth = 36;
inline constexpr double nimbarChipRadius = 5;
inline constexpr double nimbarChipRowRadius = 7;
inline constexpr int nimbarChipRowPadding = 2;
inline constexpr int nimbarChipSpacing = 2;
inline constexpr int nimbarChipFieldWidth = 30;
inline constexpr double nimbarChipFadedOpacity = 0.35;

}  // namespace nimbar
