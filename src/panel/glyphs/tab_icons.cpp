/*
 * Chooses the symbol and the place for tab and header button icons, then leaves the drawing to
 * nimbarPaintSymbol, or fills the pencil path when a tab has no symbol. Nothing is kept between
 * calls.
 */
#include "panel/glyphs/tab_icons.h"

#include "panel/glyphs/glyph_metrics.h"
#include "panel/glyphs/journal_pencil.h"
#include "panel/glyphs/symbols.h"
#include "panel/glyphs/tab_vocabulary.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace nimbar {

namespace {

QRectF centredBox(const QRectF& frame, double width, double height) {
  QRectF box(0, 0, width, height);
  box.moveCenter(frame.center());
  return box;
}

void paintPencil(QPainter& painter, const QRectF& box, const QColor& color) {
  const QRectF square = centredBox(box, nimbarJournalPencilSide, nimbarJournalPencilSide);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The path's coordinates count from the square's corner, so the painter moves there first and
  // restore undoes the move.
  painter.translate(square.topLeft());
  painter.fillPath(nimbarJournalPencilPath(), color);
  painter.restore();
}

}  // namespace

void nimbarPaintTabIcon(QPainter& painter, int tab, const QColor& color,
                        const std::optional<std::string>& symbol, const QRectF& frame) {
  // Both branches use only the centre of this box; its size clips nothing.
  const QRectF box = centredBox(frame, nimbarTabGlyphWidth(tab), nimbarTabIconWidth);
  const auto chosen = symbol ? symbol : nimbarTabSymbol(tab);
  if (chosen) {
    nimbarPaintSymbol(painter, *chosen, box, nimbarTabSymbolPt, nimbarTabSymbolWeight, color);
  } else {
    paintPencil(painter, box, color);
  }
}

void nimbarPaintHeaderButtonSymbol(QPainter& painter, const std::string& symbol, const QRectF& frame,
                                   const QColor& color) {
  const NimbarSymbolInk ink = nimbarHeaderButtonInk(symbol);
  // An offset of 0.5 moves the frame, and so the symbol, 0.5 to the left.
  nimbarPaintSymbol(painter, symbol, frame.translated(-ink.offset, 0), nimbarHeaderButtonPt, QFont::Normal,
                    color);
}

}  // namespace nimbar
