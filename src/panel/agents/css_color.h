#pragma once

#include <QColor>
#include <QString>

namespace nimbar {

// A colour as a style sheet writes it: "#AARRGGBB".
inline QString css(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace nimbar
