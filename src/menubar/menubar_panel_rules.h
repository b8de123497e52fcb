#pragma once

#include "menubar/menubar_records.h"

#include <QColor>

#include <optional>
#include <string>

namespace nimbar {

class NimbarMenuBar;

// The measures and texts of the menu-bar panel (points).
inline constexpr double nimbarMenuBarIconHeight = 24;
inline constexpr double nimbarMenuBarIconSpacing = 4;
inline constexpr double nimbarMenuBarCaptionHeight = 16;
// The height the "no status icon service" line takes in place of the strips.
inline constexpr double nimbarMenuBarNoServiceHeight = 38;

// The panel's text when the desktop runs no status icon service.
std::string nimbarMenuBarNoServiceText();

// An icon's width in a strip: its frame scaled to the icon height, at
// least 24 and at most `limit` (none: no upper limit).
double nimbarMenuBarIconWidth(const NimbarMenuBarItem& item, std::optional<double> limit);

// The fill behind the icon strips: a dark strip for light glyphs and a
// light one for dark glyphs, tuned to the panel's appearance.
QColor nimbarMenuBarStripColor(bool lightGlyphs, bool lightPanel);

// The caption line under the sections.
std::string nimbarMenuBarCaption(const NimbarMenuBar& bar, std::optional<uint32_t> hovered);

// The panel content's height for a row width (the panel's width less its
// insets and the strip's 12).
double nimbarMenuBarContentHeight(const NimbarMenuBar& bar, double rowWidth);

// The accessible name of an icon.
std::string nimbarMenuBarIconName(const NimbarMenuBarItem& item);

}  // namespace nimbar
