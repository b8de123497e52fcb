/*
 * Small buttons painted by hand for use inside a session row: one draws an archive box or a
 * chevron, the other a line of coloured text. Neither takes the keyboard focus, so clicking one
 * leaves it where it was. Both lighten their colour while held down.
 */
#include "panel/agents/agent_row_controls.h"

#include "agents/list/agent_status_text.h"
#include "panel/controls/panel_font.h"

#include <QPainter>
#include <QPainterPath>

namespace nimbar {

AgentGlyphButton::AgentGlyphButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  resize(sizeHint());
}

void AgentGlyphButton::setGlyph(Glyph glyph) {
  // The row sets the glyph at each placement, so an unchanged one must not cause a repaint.
  if (glyph_ == glyph) return;
  glyph_ = glyph;
  update();
}

void AgentGlyphButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor color = agentGray();
  if (isDown()) color = color.lighter(130);
  const QPointF c(width() / 2.0, height() / 2.0);
  if (glyph_ == Glyph::archive) {
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(c.x() - 5.5, c.y() - 4.5, 11, 3), 0.8, 0.8);
    p.drawRoundedRect(QRectF(c.x() - 4.5, c.y() - 1.5, 9, 6.5), 1, 1);
    p.drawLine(QPointF(c.x() - 1.5, c.y() + 1), QPointF(c.x() + 1.5, c.y() + 1));
    return;
  }
  // Flips the chevron about the centre: in a button 18 high the ends lie at 7 and the tip at 11,
  // or the reverse for up.
  const double dir = glyph_ == Glyph::chevronUp ? -1 : 1;
  QPainterPath chevron;
  chevron.moveTo(c.x() - 4, c.y() - 2 * dir);
  chevron.lineTo(c.x(), c.y() + 2 * dir);
  chevron.lineTo(c.x() + 4, c.y() - 2 * dir);
  p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(chevron);
}

AgentTextButton::AgentTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setText(text);
  setAccessibleName(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  resize(sizeHint());
}

void AgentTextButton::setColor(const QColor& color) {
  color_ = color;
  update();
}

// The row sizes and places its step buttons by this; the extra 4 leaves 2 on each side of the
// centred text.
QSize AgentTextButton::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 4};
}

void AgentTextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(isDown() ? color_.lighter(130) : color_);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace nimbar
