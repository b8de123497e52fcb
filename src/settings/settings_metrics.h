/*
 * Gives the fixed sizes and offsets of the settings window, some of which add up and have to
 * change together.
 */
#pragma once

#include <QSize>

namespace nimbar::NimbarSettingsMetrics {

// Layout constants of the settings window, in points.
inline constexpr QSize window{620, 714};
inline constexpr int sidebarWidth = 180;
inline constexpr int sidebarInset = 8;
inline constexpr int sidebarRadius = 18;
inline constexpr int search = 28;
inline constexpr int searchTop = 53;
// The search field ends at 53 + 28 = 81, which leaves 9 above the list.
inline constexpr int listTop = 90;
inline constexpr int navRow = 40;
inline constexpr int navIcon = 26;
inline constexpr int navGroupGap = 13;
inline constexpr int outlineRow = 26;
inline constexpr int outlineRail = 19;
inline constexpr int outlineText = 33;
inline constexpr int toolbar = 52;
// Sidebar 180, inset 8 and pane 432 add up to the window's width of 620.
inline constexpr int pane = 432;
inline constexpr int padding = 20;
// The pane less the padding on both sides: 432 - 2 * 20 = 392.
inline constexpr int card = 392;
inline constexpr int cardRadius = 12;
inline constexpr int cardInset = 10;
inline constexpr int sectionGap = 22;

}  // namespace nimbar::NimbarSettingsMetrics
