/*
 * Draws two small buttons by hand on top of `QAbstractButton`, which supplies the click handling.
 * The setters of the text button store a value and then ask for a repaint, or for a new layout
 * where the size depends on it; `sizeHint()` and `paintEvent()` share the same font and padding.
 * Neither button takes the keyboard focus, so a click leaves it in the text being written.
 */
#include "tabs/journal/journal_controls.h"

#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace nimbar {

JournalPlainButton::JournalPlainButton(const QString& text, double pt, QWidget* parent)
    : QAbstractButton(parent), pt_(pt) {
  setText(text);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFont(nimbarFont(pt_));
}

void JournalPlainButton::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void JournalPlainButton::setHighlight(const QColor& fill) {
  highlight_ = fill;
  update();
}

void JournalPlainButton::setPadding(int padding) {
  padding_ = padding;
  updateGeometry();
}

void JournalPlainButton::setLeftAligned(bool left) { left_ = left; }

// Rounds up before adding the padding, so the text is not elided at its own hint: a text 30.2 wide
// with padding 4 asks for 31 + 8 = 39.
QSize JournalPlainButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * padding_,
          int(std::ceil(metrics.height())) + 2 * padding_};
}

void JournalPlainButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (highlight_.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(highlight_);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  p.setPen(colour_);
  p.setFont(font());
  // The padding narrows only the sides, as the text is centred vertically anyway.
  const QRectF inner = QRectF(rect()).adjusted(padding_, 0, -padding_, 0);
  p.drawText(inner, (left_ ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
             QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, inner.width()));
}

JournalScissorsButton::JournalScissorsButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(20, 20);
}

void JournalScissorsButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Centres the drawing in whatever size the layout gives: at a width of 20 the box runs from 1 to
  // 19.
  const QRectF box(QPointF((width() - 18) / 2.0, (height() - 18) / 2.0), QSizeF(18, 18));
  QPen pen(QColor(128, 128, 128), 1.4);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Two rings for the handles, two blades crossing above them.
  const double r = 2.6;
  const QPointF left(box.left() + 5, box.bottom() - 4);
  const QPointF right(box.right() - 5, box.bottom() - 4);
  p.drawEllipse(left, r, r);
  p.drawEllipse(right, r, r);
  p.drawLine(left + QPointF(1.6, -2), QPointF(box.right() - 4, box.top() + 2));
  p.drawLine(right + QPointF(-1.6, -2), QPointF(box.left() + 4, box.top() + 2));
}

}  // namespace nimbar
