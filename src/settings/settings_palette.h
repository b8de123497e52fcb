#pragma once

#include "settings/settings_section.h"

#include <QColor>
#include <QImage>

#include <optional>

class QPainter;
class QRectF;

namespace nimbar {

// The settings window's own colours in the present colour scheme.
struct NimbarSettingsColors {
  QColor window;
  QColor sidebar;
  QColor search;
  QColor selected;
  QColor card;
  QColor primary;
  QColor secondary;
  QColor accent;
};

// Dark when forced (tests), else as the desktop's portal wishes, else when
// the application palette's window colour is dark.
bool nimbarSettingsDark();
void setNimbarSettingsDarkOverride(std::optional<bool> dark);
NimbarSettingsColors nimbarSettingsColors();

// The companion's own icon (the Icon of its desktop entry) while it is
// installed, else none.
std::optional<QImage> nimbarFenwaAppIcon();

// The section badge (the companion's section: its own icon where it is
// installed): a rounded square in the section's tint with its symbol
// in white (the title's first letter when the symbol set lacks it).
void nimbarPaintSettingsIcon(QPainter& painter, const QRectF& frame, NimbarSettingsSection section);

}  // namespace nimbar
