#pragma once

#include <QFont>
#include <QImage>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

class QColor;
class QPainter;
class QRectF;

namespace nimbar {

// The panel's symbol art: our own monochrome vector drawings, one per
// symbol name ("map.fill", "hourglass", ...). Each is drawn on a design
// grid where 20 units are one point size; its image at size pt is the
// grid's box scaled by pt / 20, so symbols keep their natural aspect.
// Heavier weights draw thicker strokes; the image size does not change.
// Main thread only.

// Every symbol name the art holds, sorted.
const std::vector<std::string>& nimbarSymbolNames();

// The image size of a symbol at pt points; none for an unknown symbol or
// a point size that is not positive.
std::optional<QSizeF> nimbarSymbolSize(const std::string& symbol, double pt);

// The symbol drawn in opaque black to fill a bitmap of its image size at
// pt times `scale`, each side rounded up to whole pixels. A null image for
// an unknown symbol or a bitmap that cannot be made.
QImage nimbarSymbolImage(const std::string& symbol, double pt, QFont::Weight weight, double scale,
                         QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// Paints the symbol's image at pt points in `color`, centred in `frame`
// (it may overflow a smaller frame). Draws nothing for an unknown symbol.
void nimbarPaintSymbol(QPainter& painter, const std::string& symbol, const QRectF& frame, double pt,
                       QFont::Weight weight, const QColor& color);

}  // namespace nimbar
