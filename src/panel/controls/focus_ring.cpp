#include "panel/controls/focus_ring.h"

#include <QColor>
#include <algorithm>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace nimbar {

namespace {

// The accent of keyboard focus, which reads on the dark and the light body.
constexpr QColor kFocusRing(10, 132, 255);
constexpr double kRingWidth = 2;

}  // namespace

void nimbarPaintFocusRing(QPainter& painter, const QWidget& control, const QRectF& box, double radius) {
  if (!control.hasFocus()) return;
  painter.save();
  painter.setOpacity(1);
  painter.setClipping(false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kFocusRing, kRingWidth));
  const double inset = kRingWidth / 2;
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                          std::max(0.0, radius - inset));
  painter.restore();
}

}  // namespace nimbar
