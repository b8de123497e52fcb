/*
 * Draws the drag look and runs fades through an opacity effect, whose enabled state
 * nimbarSetFadeOpacity() keeps in line with its opacity.
 */
#include "panel/views/view_helpers.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

#include <QPainter>
#include <QRectF>

namespace nimbar {

void nimbarApplyDragLook(QPainter& painter, const QRectF& bounds) {
  painter.setOpacity(0.85);
  // Moving the centre to the origin and back makes the scaling leave it in place. The painter
  // stays changed, so a caller drawing more must save and restore it.
  painter.translate(bounds.center());
  painter.scale(1.18, 1.18);
  painter.translate(-bounds.center());
}

void nimbarFade(QWidget* view, bool in, bool reduceMotion, std::function<void()> done) {
  if (reduceMotion) {
    view->setGraphicsEffect(nullptr);
    if (!in) view->hide();
    if (done) done();
    return;
  }
  auto* effect = new QGraphicsOpacityEffect(view);
  nimbarSetFadeOpacity(*effect, in ? 0 : 1);
  // The animation sets the property directly, so this handler is what switches the effect on and
  // off as the opacity moves.
  QObject::connect(effect, &QGraphicsOpacityEffect::opacityChanged, effect,
                   [effect](qreal opacity) { nimbarSetFadeOpacity(*effect, opacity); });
  view->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", view);
  animation->setDuration(200);
  animation->setStartValue(in ? 0.0 : 1.0);
  animation->setEndValue(in ? 1.0 : 0.0);
  QObject::connect(animation, &QPropertyAnimation::finished, view, [view, in, done] {
    // A view faded in loses its effect; one faded out stays shown at zero opacity, and hiding it
    // is left to `done`.
    if (in) view->setGraphicsEffect(nullptr);
    if (done) done();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void nimbarSetFadeOpacity(QGraphicsOpacityEffect& fade, double opacity) {
  fade.setOpacity(opacity);
  // What Qt keeps: a change within a rounding error is not taken.
  fade.setEnabled(!qFuzzyIsNull(fade.opacity() - 1));
}

}  // namespace nimbar
