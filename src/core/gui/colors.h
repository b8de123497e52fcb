#pragma once

#include "core/snapshot.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbar {

// The sRGB colour of a text made of "#" and six hexadecimal digits (either
// case); none for an absent or malformed text.
std::optional<QColor> nimbarHexColor(const std::optional<std::string>& text);
// The sRGB colour of 0xRRGGBB; bits above 24 are ignored.
QColor colorFromHex(uint32_t rgb);

// The colours of one tone. A required colour whose text does not parse
// takes the fallback tone's colour; fg and surface stay absent then.
struct NimbarColors {
  QColor green;
  QColor blue;
  QColor purple;
  QColor orange;
  QColor red;
  QColor cyan;
  QColor info;
  std::optional<QColor> fg;
  std::optional<QColor> surface;

  explicit NimbarColors(const NimbarTone& tone);
};

// The colours in use, read by views for accent and status colours. Starts
// as the fallback tone's colours; replaced on the main thread only.
const NimbarColors& nimbarColors();
void setNimbarColors(const NimbarColors& colors);

// The tone in force: the theme's light or dark tone, or the fallback tone
// without a theme.
const NimbarTone& nimbarToneFor(const std::optional<NimbarTheme>& theme, bool light);

// Colours derived from the colour table and the light appearance.
QColor nimbarForeground(const NimbarColors& colors, bool light);  // text
QColor nimbarSurface(const NimbarColors& colors, bool light);     // panel surface
QColor nimbarInk(bool light);                                      // black on light
QColor nimbarBackground(bool light);                               // white on light
// The accent of a timer phase: cyan for "rest" and "breakEnd", gray for
// "interrupted", green for every other phase.
QColor nimbarStateColor(const NimbarColors& colors, std::string_view phase);
// A task's colour: red when overdue; otherwise purple, blue, green or orange
// of the colours in use, chosen by the hash of the id (stable across pushes).
QColor nimbarTaskColor(const NimbarTask& task);

// The desktop's named colours, as fixed values for each appearance.
enum class NimbarSystemColor { Label, SecondaryLabel, Blue, Gray, Accent };
QColor nimbarSystemColor(NimbarSystemColor name, bool light);

}  // namespace nimbar
