#include "panel/views/view_helpers.h"

#include <QPainter>
#include <QRectF>

namespace nimbar {

void nimbarApplyDragLook(QPainter& painter, const QRectF& bounds) {
  painter.setOpacity(0.85);
  painter.translate(bounds.center());
  painter.scale(1.18, 1.18);
  painter.translate(-bounds.center());
}

}  // namespace nimbar
