#pragma once

#include <QFont>

namespace nimbar {

// The panel's typefaces: the system face, a monospaced one and a rounded
// one (Linux has no rounded system face; the system face stands in).
enum class NimbarFontDesign { Standard, Monospaced, Rounded };

// Every font of the panel comes from here. Sizes are in points, and a panel
// point is one device-independent pixel, whatever the screen's DPI setting.
// The faces are DejaVu Sans (its digits are all equally wide) and DejaVu
// Sans Mono; Chinese text falls back to WenQuanYi Micro Hei.
QFont nimbarFont(double pt, QFont::Weight weight = QFont::Normal,
                 NimbarFontDesign design = NimbarFontDesign::Standard);

}  // namespace nimbar
