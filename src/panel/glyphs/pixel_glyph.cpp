/*
 * Keeps pixel icons as rows of text and paints them by name. A kind is looked up in one table, its
 * rows give the size, and a palette derived from a single colour turns their characters into ink.
 * PixelGlyph wraps this as a widget whose fixed size follows its kind. The row lists are
 * function-local statics, so the references handed out stay valid and the lists must not be
 * modified.
 */
#include "panel/glyphs/pixel_glyph.h"

#include "core/gui/pixels.h"

#include <QPainter>
#include <QPointF>

#include <cmath>
#include <unordered_map>
#include <utility>

namespace nimbar {

namespace {

constexpr double kFaint = 0.42;
constexpr double kFainter = 0.16;
constexpr int kColumnsWithoutRows = 9;

const QStringList& defaultGlyphRows() {
  static const QStringList rows{"#.....#..", "##...##..", "#######..", "#.###.#..",
                                "#######..", ".#####..#", ".#####.#.", ".######.."};
  return rows;
}

const std::unordered_map<std::string, QStringList>& glyphTable() {
  // Built on the first lookup. Rows within an icon need equal lengths, because the first one alone
  // decides the width.
  static const std::unordered_map<std::string, QStringList> table{
      {"pause", QStringList(7, QStringLiteral("##.##"))},
      {"cup", {".+..+..", "..+..+.", ".......", "######.", "######+", "######+", "######.", ".####.."}},
      {"clock",
       {"...###...", ".##...##.", ".#..#..#.", "#...#...#", "#...###.#", "#.......#", ".#.....#.",
        ".##...##.", "...###..."}},
      {"check",
       {"........#", ".......##", "......##.", "#....##..", "##..##...", ".####....", "..##.....",
        "........."}},
      {"tab-map", {"##...##", "##...##", "..#.#..", "...#...", "..#.#..", "##...##", "##...##"}},
      {"tab-focus", nimbarHourglassFrame()},
      {"tab-journal",
       {"....##...", "...##.#..", "..##.##..", ".##.##.##", ".#.##.##.", "#.##.##..", "##..##...",
        "###.#....", "####....."}},
      {"tab-cat",
       {"....#....", "...#.#...", "...#.#...", "..#..####", "##......#", "##.....#.", "##......#",
        "##.....#.", "##.####.."}},
      {"tab-coffee", nimbarCoffeeCupRows()},
      {"tab-menubar", nimbarMenuBarGlyphRows()},
      {"tab-calendar", nimbarCalendarGlyphRows()},
      {"tab-git", nimbarGitGlyphRows()},
  };
  return table;
}

QColor faded(QColor color, double share) {
  // Multiplies the colour's own opacity, so translucent ink stays in proportion: 0.5 at a share of
  // 0.42 becomes 0.21.
  color.setAlphaF(static_cast<float>(color.alphaF() * share));
  return color;
}

}  // namespace

// Serves both as the "tab-focus" icon and as the glass the hourglass widget fills. The sand and
// neck cells there are fixed positions in this grid, so a change of shape means moving them too.
const QStringList& nimbarHourglassFrame() {
  static const QStringList rows{"#######", ".#...#.", ".#...#.", "..#.#..", "...#...",
                                "..#.#..", ".#...#.", ".#...#.", "#######"};
  return rows;
}

const QStringList& nimbarCoffeeCupRows() {
  static const QStringList rows{"..#.#.#..", "..#.#.#..", ".........", "#######..", "#.....###",
                                "#.....#.#", "#.....###", "#.....#..", ".#####..."};
  return rows;
}

// One row shorter than the cup, calendar and git icons, so at the same pixel size it comes out one
// pixel less tall.
const QStringList& nimbarMenuBarGlyphRows() {
  static const QStringList rows{"#########", "##.#.#.##", "#########", ".........",
                                "#.......#", "#.#.#.#.#", "#.......#", "#########"};
  return rows;
}

const QStringList& nimbarCalendarGlyphRows() {
  static const QStringList rows{".#.....#.", "#########", "#########", "#.......#", "#.#.#.#.#",
                                "#.......#", "#.#.#.#.#", "#.......#", "#########"};
  return rows;
}

const QStringList& nimbarGitGlyphRows() {
  static const QStringList rows{".###.###.", ".###.###.", "..#...#..", "..#...#..", "..#..#...",
                                "..#.#....", "..##.....", ".###.....", ".###....."};
  return rows;
}

const QStringList& pixelGlyphRows(const std::string& kind) {
  const auto& table = glyphTable();
  // Uses find so that an unknown kind falls back to the default icon without needing an entry.
  const auto it = table.find(kind);
  return it == table.end() ? defaultGlyphRows() : it->second;
}

QHash<QString, QColor> pixelGlyphPalette(const QColor& color) {
  return {{QStringLiteral("#"), color},
          {QStringLiteral("+"), faded(color, kFaint)},
          {QStringLiteral("-"), faded(color, kFainter)}};
}

QSizeF pixelRowsSize(const QStringList& rows, double px) {
  // "cup" has 7 columns and 8 rows, so at 2 points a pixel it measures 14 x 16. An empty list
  // keeps a width of 9 pixels but has no height.
  const qsizetype columns = rows.isEmpty() ? kColumnsWithoutRows : rows.first().size();
  return {px * static_cast<double>(columns), px * static_cast<double>(rows.size())};
}

QSizeF pixelGlyphSize(const std::string& kind, double px) { return pixelRowsSize(pixelGlyphRows(kind), px); }

void setPixelWidgetSize(QWidget& widget, QSizeF size) {
  // Rounding up keeps a fractional icon from being cut off: 7 columns at 1.5 points are 10.5 wide
  // and get 11. The painting code centres the icon in what is left over.
  widget.setFixedSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void paintPixelGlyph(QPainter& painter, const std::string& kind, const QColor& color, double px,
                     QPointF origin) {
  drawPixels(painter, pixelGlyphRows(kind), pixelGlyphPalette(color), origin, px);
}

PixelGlyph::PixelGlyph(std::string kind, QColor color, double px, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), color_(color), px_(px) {
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName({});
  applySize();
}

void PixelGlyph::setKind(std::string kind) {
  kind_ = std::move(kind);
  // Kinds differ in their grids, "clock" being 9 x 9 and "pause" 5 x 7, so the fixed size must be
  // renewed before repainting.
  applySize();
  update();
}

void PixelGlyph::setColor(QColor color) {
  // Colour has no effect on the size, so a repaint is enough.
  color_ = color;
  update();
}

const QStringList& PixelGlyph::rows() const { return pixelGlyphRows(kind_); }

void PixelGlyph::applySize() { setPixelWidgetSize(*this, pixelGlyphSize(kind_, px_)); }

void PixelGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSizeF size = pixelGlyphSize(kind_, px_);
  // Splits the space gained by rounding up evenly: an icon 10.5 wide in an 11-point widget starts
  // at 0.25.
  const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
  paintPixelGlyph(painter, kind_, color_, px_, origin);
}

}  // namespace nimbar
