#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace nimbar {

// The ring the panel's controls draw around themselves while they have the
// keyboard focus, so that someone working the panel with Tab sees where
// they are. Drawn just inside `box` (the control's rectangle), following
// its corner radius; nothing when `control` lacks the focus.
void nimbarPaintFocusRing(QPainter& painter, const QWidget& control, const QRectF& box, double radius);

}  // namespace nimbar
