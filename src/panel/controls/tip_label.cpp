/*
 * Measures and paints the hover tip's text on a translucent dark shape. The size hint and the
 * painting use the same helpers and paddings, so these must change together or the text no longer
 * fits. Setting new content only requests a new layout and a repaint; the code that places a
 * top-level label reads the size hint afterwards.
 */
#include "panel/controls/tip_label.h"

#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

constexpr double padX = 8;
constexpr double padYMultiline = 5;
constexpr double spacing = 6;
constexpr double minHeight = 22;

QFont tipFont() { return nimbarFont(12, QFont::Medium); }

double titleWidth(const QFontMetricsF& metrics, const QString& title) {
  double width = 0;
  for (const QString& line : title.split('\n')) width = std::max(width, metrics.horizontalAdvance(line));
  return std::ceil(width);
}

double titleHeight(const QFontMetricsF& metrics, const QString& title) {
  // The first line takes the font's height and each line break adds one line spacing.
  return metrics.height() + metrics.lineSpacing() * double(title.count('\n'));
}

}  // namespace

NimbarTipLabel::NimbarTipLabel(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
  setFont(tipFont());
  // Lets the area outside the rounded shape stay see-through.
  setAttribute(Qt::WA_TranslucentBackground);
}

void NimbarTipLabel::setContent(const QString& title, const QString& key) {
  title_ = title;
  key_ = key;
  updateGeometry();
  update();
}

QSize NimbarTipLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  double width = 2 * padX + titleWidth(metrics, title_);
  if (!key_.isEmpty()) width += spacing + std::ceil(metrics.horizontalAdvance(key_));
  const double padY = multiline() ? padYMultiline : 0;
  const double height = std::max(minHeight, titleHeight(metrics, title_) + 2 * padY);
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QPainterPath NimbarTipLabel::shape() const {
  const QRectF bounds = rect();
  const double radius = multiline() ? 8 : bounds.height() / 2;
  QPainterPath path;
  path.addRoundedRect(bounds, radius, radius);
  return path;
}

void NimbarTipLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillPath(shape(), QColor(0, 0, 0, 204));

  const QFontMetricsF metrics(font());
  const double top = (height() - titleHeight(metrics, title_)) / 2;
  // Text is drawn from its baseline, so the ascent is added to the top of the centred block.
  const double baseline = top + metrics.ascent();
  painter.setFont(font());
  painter.setPen(Qt::white);
  double y = baseline;
  for (const QString& line : title_.split('\n')) {
    painter.drawText(QPointF(padX, y), line);
    y += metrics.lineSpacing();
  }
  if (key_.isEmpty()) return;
  QColor keyColor(Qt::white);
  keyColor.setAlphaF(0.6f);
  painter.setPen(keyColor);
  // The key stays on the first line's baseline, to the right of the widest title line.
  painter.drawText(QPointF(padX + titleWidth(metrics, title_) + spacing, baseline), key_);
}

}  // namespace nimbar
