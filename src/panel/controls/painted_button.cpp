/*
 * Sizes and paints a button from the look() its subclass returns, asked for afresh each time so
 * that it follows the pressed, hover and setting state. Setters store a value and ask for a new
 * layout or a repaint; painting then scales, clips to the rounded background, fills, draws the
 * label and lays the focus ring on top. A look() must not call scale() or sizeHint(), which call
 * look() themselves.
 */
#include "panel/controls/painted_button.h"

#include "panel/controls/focus_ring.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace nimbar {

NimbarPaintedButton::NimbarPaintedButton(QWidget* parent) : QAbstractButton(parent) {
  // Makes Qt send the HoverEnter and HoverLeave events that event() relies on.
  setAttribute(Qt::WA_Hover);
  // Clicking does not move the keyboard focus (a field being typed in keeps it).
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NimbarPaintedButton::setLight(bool light) {
  if (light_ == light) return;
  light_ = light;
  restyle();
}

void NimbarPaintedButton::setFontPt(double pt) {
  if (fontPt_ == pt) return;
  fontPt_ = pt;
  restyle();
}

void NimbarPaintedButton::setReduceMotion(bool on) {
  if (reduceMotion_ == on) return;
  reduceMotion_ = on;
  // Affects painting alone, so no new layout is needed.
  update();
}

void NimbarPaintedButton::restyle() {
  updateGeometry();
  update();
}

double NimbarPaintedButton::scale() const {
  if (!isDown() || reduceMotion_) return 1;
  return look().pressedScale;
}

QSize NimbarPaintedButton::sizeHint() const {
  const NimbarButtonLook l = look();
  double width = l.width;
  // The advance is rounded up before the padding is added: 40.3 with padding 12 gives 41 + 24 =
  // 65.
  if (width <= 0) width = std::ceil(QFontMetricsF(l.font).horizontalAdvance(text())) + 2 * l.padding;
  return QSize(int(std::ceil(width)), int(std::ceil(l.height)));
}

bool NimbarPaintedButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
      hovering_ = event->type() == QEvent::HoverEnter;
      update();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

void NimbarPaintedButton::paintEvent(QPaintEvent*) {
  const NimbarButtonLook l = look();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF bounds = rect();
  const double s = scale();
  if (s != 1) {
    // Moves the centre to the origin for scaling and back again, so the button shrinks in place.
    painter.translate(bounds.center());
    painter.scale(s, s);
    painter.translate(-bounds.center());
  }
  QPainterPath shape;
  shape.addRoundedRect(bounds, l.radius, l.radius);
  painter.setClipPath(shape);
  if (l.fill.alpha() > 0) painter.fillPath(shape, l.fill);
  paintLabel(painter, bounds.adjusted(l.padding, 0, -l.padding, 0), l);
  // Drawn last, over the label, and with the painter still scaled, so the ring shrinks with the
  // button.
  nimbarPaintFocusRing(painter, *this, bounds, l.radius);
}

namespace {

// The icon's shape filled with one colour, as a template image is.
QImage tinted(const QIcon& icon, const QSize& size, qreal ratio, const QColor& color) {
  QImage image = icon.pixmap(size, ratio).toImage().convertToFormat(
      QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // SourceIn keeps the icon's alpha and replaces its colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

}  // namespace

void NimbarPaintedButton::paintLabel(QPainter& painter, const QRectF& content,
                                     const NimbarButtonLook& look) {
  if (look.width > 0 && !icon().isNull()) {
    const QSizeF size = iconSize();
    const QImage image = tinted(icon(), iconSize(), devicePixelRatioF(), look.text);
    const QRectF target(content.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.drawImage(target, image);
    return;
  }
  painter.setFont(look.font);
  painter.setPen(look.text);
  // The half pixel of slack keeps rounding from eliding a label that just fits.
  const QString label =
      QFontMetricsF(look.font).elidedText(text(), Qt::ElideRight, content.width() + 0.5);
  painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, label);
}

}  // namespace nimbar
