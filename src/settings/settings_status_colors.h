#pragma once

#include <map>
#include <optional>
#include <string>

class QColor;

namespace nimbar {

// The theme's colour of each agent status key ("working", "ready", ...).
const std::map<std::string, std::string>& nimbarStatusDefaultColors();

// Reads the status-colour text "key=#rrggbb,...": unknown keys, malformed
// pairs and invalid colours are skipped; a later pair for a key wins. Keys
// and colours come back lower-case.
std::map<std::string, std::string> nimbarStatusColors(const std::string& text);
// Writes the map in status-key order; entries under other keys are dropped.
std::string nimbarStatusColorsText(const std::map<std::string, std::string>& colors);
// "#rrggbb" of a colour in sRGB, each channel rounded and held to 0-255;
// none when the colour cannot be converted.
std::optional<std::string> nimbarHexString(const QColor& color);

}  // namespace nimbar
