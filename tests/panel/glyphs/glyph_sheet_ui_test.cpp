// Draws every symbol, tab icon and pixel glyph onto one sheet under
// <build>/renders/glyphs/ for a person to look at.
#include "core/gui/pixels.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/hourglass.h"
#include "panel/glyphs/journal_pencil.h"
#include "panel/glyphs/pixel_glyph.h"
#include "panel/glyphs/symbols.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <string>
#include <vector>

using namespace nimbar;

namespace {

// Fills one tall image from the top down with strips of labelled cells, saved as a PNG. Each strip
// but the last comes from drawRow, which lays out the grid and calls back for the picture and the
// name of each cell. The variable top carries the position: drawRow returns where the next strip
// starts, and the final value is the height kept in the file. The test itself checks only the
// symbol count and the writing of the file; how the glyphs look is left to the viewer.
constexpr int kSheetWidth = 1500;
constexpr double kCell = 100;
const std::vector<std::string> kPixelKinds{"pause",       "cup",          "clock",   "check",   "tab-map",
                                           "tab-focus",   "tab-journal",  "tab-cat", "tab-coffee",
                                           "tab-menubar", "tab-calendar", "tab-git", "bot"};

struct Band {
  QColor ink;
  QColor paper;
};
// The order matters: the hourglasses take kBands[1] because their outline is painted white and
// needs the black paper.
const std::vector<Band> kBands{{Qt::black, Qt::white}, {Qt::white, Qt::black}};

void label(QPainter& p, const QRectF& cell, const QString& text, const QColor& ink) {
  p.setPen(ink);
  p.setFont(nimbarFont(9));
  p.drawText(cell.adjusted(2, 0, -2, -2), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, text);
}

// One row of cells, each painted at `zoom` around its centre.
double drawRow(QPainter& p, double top, int count, double zoom, const Band& band,
               const std::function<void(QPainter&, int, QPointF)>& paintCell,
               const std::function<QString(int)>& name) {
  // 1500 / 100 gives 15 cells a line, and the division below rounds up: 43 symbols need (43 + 14)
  // / 15 = 3 lines, so 300 pixels.
  const int perRow = static_cast<int>(kSheetWidth / kCell);
  const int lines = (count + perRow - 1) / perRow;
  p.fillRect(QRectF(0, top, kSheetWidth, lines * kCell), band.paper);
  for (int i = 0; i < count; ++i) {
    const QRectF cell((i % perRow) * kCell, top + (i / perRow) * kCell, kCell, kCell);
    p.save();
    // Moves the origin to 10 pixels above the cell's centre, leaving room for the label below.
    // This is why paintCell is handed (0, 0) as its centre.
    p.translate(cell.center() - QPointF(0, 10));
    p.scale(zoom, zoom);
    paintCell(p, i, QPointF(0, 0));
    // Drops the zoom before the label is drawn, so text keeps its size, and undoes any pen or
    // render hint the callback set.
    p.restore();
    label(p, cell, name(i), band.ink);
  }
  return top + lines * kCell;
}

QRectF around(QPointF centre, double w, double h) {
  return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

}  // namespace

TEST(GlyphSheet, RendersEverySymbolIconAndPixelGlyph) {
  const auto& symbols = nimbarSymbolNames();
  // The sheet's fixed height depends on this count. A 46th symbol would add a line to each of the
  // four symbol strips, 400 pixels in all.
  ASSERT_EQ(symbols.size(), 43u);
  // The strips take 1200 for symbols, 200 for tab icons, 200 for pixel glyphs, 100 for hourglasses
  // and 128 for the pencil: 1828 of the 1900.
  QImage sheet(kSheetWidth, 1900, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(128, 128, 128));
  QPainter p(&sheet);
  p.setRenderHint(QPainter::Antialiasing);
  double top = 0;
  const auto symbolName = [&](int i) { return QString::fromStdString(symbols[i]); };
  for (const Band& band : kBands) {
    // Each symbol at 14 points, zoomed 4x, with its image box outlined.
    top = drawRow(p, top, static_cast<int>(symbols.size()), 4, band,
                  [&](QPainter& q, int i, QPointF c) {
                    // Dereferenced without a check, so each listed name must have a size.
                    const QSizeF size = *nimbarSymbolSize(symbols[i], 14);
                    // A pen of width 0 stays one pixel wide under the 4x zoom.
                    q.setPen(QPen(QColor(128, 128, 128, 120), 0));
                    q.drawRect(around(c, size.width(), size.height()));
                    nimbarPaintSymbol(q, symbols[i], around(c, 14, 14), 14, QFont::Medium, band.ink);
                  },
                  symbolName);
  }
  for (const Band& band : kBands) {
    // The same at their real size.
    top = drawRow(p, top, static_cast<int>(symbols.size()), 1, band,
                  [&](QPainter& q, int i, QPointF c) {
                    nimbarPaintSymbol(q, symbols[i], around(c, 14, 14), 14, QFont::Medium, band.ink);
                  },
                  symbolName);
  }
  for (const Band& band : kBands) {
    // Tab icons 0...8 and the focus tab by level, zoomed 3x.
    const std::vector<std::optional<std::string>> given{
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, nimbarFocusSymbol(0.8),    nimbarFocusSymbol(0.2)};
    top = drawRow(p, top, static_cast<int>(given.size()), 3, band,
                  [&](QPainter& q, int i, QPointF c) {
                    // Cells 9 and 10 draw tab 1 again, this time with the focus symbols for levels
                    // 0.8 and 0.2.
                    const int tab = i < 9 ? i : 1;
                    nimbarPaintTabIcon(q, tab, band.ink, given[i], around(c, 30, 14));
                  },
                  [&](int i) { return i < 9 ? nimbarTabName(i) : QString::fromStdString(*given[i]); });
  }
  for (const Band& band : kBands) {
    // Pixel glyphs at 2 points a pixel, zoomed 3x.
    top = drawRow(p, top, static_cast<int>(kPixelKinds.size()), 3, band,
                  [&](QPainter& q, int i, QPointF c) {
                    const QSizeF size = pixelGlyphSize(kPixelKinds[i], 2);
                    // Smoothing would blur the edges of the square pixels; the restore in drawRow
                    // turns it back on for the next cell.
                    q.setRenderHint(QPainter::Antialiasing, false);
                    // The painter takes a top-left corner, so half the size is subtracted to
                    // centre the glyph: a 20 by 24 glyph starts at (-10, -12).
                    const QPointF origin = c - QPointF(size.width(), size.height()) / 2;
                    paintPixelGlyph(q, kPixelKinds[i], band.ink, 2, origin);
                  },
                  [&](int i) { return QString::fromStdString(kPixelKinds[i]); });
  }
  {
    // Hourglasses by level, zoomed 3x.
    const std::vector<std::optional<double>> levels{std::nullopt, 1.0, 0.9, 0.5, 0.2, 0.0};
    top = drawRow(p, top, static_cast<int>(levels.size()), 3, kBands[1],
                  [&](QPainter& q, int i, QPointF c) {
                    q.setRenderHint(QPainter::Antialiasing, false);
                    const QHash<QString, QColor> palette{{"#", Qt::white}, {"s", nimbarSandColor()}};
                    // At 2 points a pixel, an offset of (7, 9) centres a grid 7 pixels wide and 9
                    // high.
                    drawPixels(q, nimbarHourglassRows(levels[i], true), palette, c - QPointF(7, 9), 2);
                  },
                  [&](int i) {
                    return levels[i] ? QString::number(*levels[i]) : QStringLiteral("no level");
                  });
  }
  {
    // The journal pencil at 8x, its 13.5-point square outlined.
    constexpr double zoom = 8;
    const double side = nimbarJournalPencilSide * zoom;
    p.fillRect(QRectF(0, top, kSheetWidth, side + 20), Qt::white);
    p.save();
    p.translate(10, top + 10);
    p.setPen(QPen(QColor(128, 128, 128), 0));
    p.drawRect(QRectF(0, 0, side, side));
    // Scaled only after the outline, whose side already includes the zoom. The path is in unscaled
    // points and needs the zoom to fill that square.
    p.scale(zoom, zoom);
    p.fillPath(nimbarJournalPencilPath(), Qt::black);
    p.restore();
    top += side + 20;
  }
  p.end();
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/glyphs");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Cuts off the unused grey below the last strip.
  EXPECT_TRUE(sheet.copy(0, 0, kSheetWidth, static_cast<int>(top)).save(folder + "/glyphs.png"));
}
