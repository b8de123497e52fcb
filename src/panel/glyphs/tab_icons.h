#pragma once

#include <QSizeF>

#include <optional>
#include <string>

class QColor;
class QPainter;
class QRectF;

namespace nimbar {

// A tab's icon centred in `frame`: `symbol` when given, else the tab's own
// symbol, at 14 points, medium, in a box of the tab's glyph width x 14;
// without either (the journal tab) the journal pencil filled with `color`,
// its 13.5-point square centred in that box.
void nimbarPaintTabIcon(QPainter& painter, int tab, const QColor& color,
                        const std::optional<std::string>& symbol, const QRectF& frame);

// A header button's label: the symbol at 14 points, regular, centred in
// `frame` and then shifted by minus its ink offset, so that its visible
// ink sits in the middle.
void nimbarPaintHeaderButtonSymbol(QPainter& painter, const std::string& symbol, const QRectF& frame,
                                   const QColor& color);

}  // namespace nimbar
