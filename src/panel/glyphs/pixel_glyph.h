#pragma once

#include <QColor>
#include <QHash>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

class QPainter;
class QPointF;

namespace nimbar {

// Named pixel icons, one character a square pixel, top row first. Palette:
// "#" the ink, "+" the ink at 0.42 of its opacity, "-" at 0.16; every other
// character stays empty.

// The named row lists, built once.
const QStringList& nimbarHourglassFrame();  // the empty hourglass, 7 x 9
const QStringList& nimbarCoffeeCupRows();
const QStringList& nimbarMenuBarGlyphRows();
const QStringList& nimbarCalendarGlyphRows();
const QStringList& nimbarGitGlyphRows();

// The rows of an icon kind: "pause", "cup", "clock", "check", "tab-map",
// "tab-focus", "tab-journal", "tab-cat", "tab-coffee", "tab-menubar",
// "tab-calendar", "tab-git"; any other kind gives the default 9 x 8 icon.
const QStringList& pixelGlyphRows(const std::string& kind);

// The palette of an icon in `color`.
QHash<QString, QColor> pixelGlyphPalette(const QColor& color);

// The size of pixel rows at px points a pixel: px x columns (the first
// row's, 9 without rows) by px x rows.
QSizeF pixelRowsSize(const QStringList& rows, double px);
// The icon's size: pixelRowsSize of its rows.
QSizeF pixelGlyphSize(const std::string& kind, double px);

// Fixes a widget's size to `size` rounded up to whole points.
void setPixelWidgetSize(QWidget& widget, QSizeF size);

// Paints the icon with its top-left corner at `origin`.
void paintPixelGlyph(QPainter& painter, const std::string& kind, const QColor& color, double px,
                     QPointF origin);

// A pixel icon as a widget of its own size, hidden from assistive
// technology (it has no name and never takes focus).
class PixelGlyph : public QWidget {
  Q_OBJECT

 public:
  PixelGlyph(std::string kind, QColor color, double px, QWidget* parent = nullptr);

  const std::string& kind() const { return kind_; }
  void setKind(std::string kind);
  QColor color() const { return color_; }
  void setColor(QColor color);
  double px() const { return px_; }
  const QStringList& rows() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applySize();

  std::string kind_;
  QColor color_;
  double px_;
};

}  // namespace nimbar
