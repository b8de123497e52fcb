/*
 * Paints a wheel of fading spokes whose leading position a timer advances by one per tick. Show
 * and hide events start and stop the timer, so a hidden wheel asks for no repaints and resumes
 * from the phase it had.
 */
#include "panel/controls/spinner.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {
constexpr int kSpokes = 12;
// Twelve steps of 80 ms make one turn in 960 ms.
constexpr int kStepMs = 80;
}  // namespace

NimbarSpinner::NimbarSpinner(double side, QWidget* parent) : QWidget(parent), side_(side), timer_(new QTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_->setInterval(kStepMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    phase_ = (phase_ + 1) % kSpokes;
    update();
  });
}

void NimbarSpinner::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize NimbarSpinner::sizeHint() const {
  const int side = int(std::ceil(side_));
  return {side, side};
}

bool NimbarSpinner::turning() const { return timer_->isActive(); }

void NimbarSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(QRectF(rect()).center());
  for (int i = 0; i < kSpokes; ++i) {
    // Steps since the lead was at this spoke; adding kSpokes keeps the operand from going
    // negative. At phase 2, spoke 2 has age 0, while spoke 3 has 11 and keeps 1 - 0.77 = 0.23 of
    // the alpha.
    const int age = (phase_ - i + kSpokes) % kSpokes;
    QColor ink = color_;
    ink.setAlphaF(float(color_.alphaF() * (1.0 - age * 0.07)));
    QPen spoke(ink, std::max(1.0, side_ * 0.12));
    spoke.setCapStyle(Qt::RoundCap);
    p.save();
    p.rotate(i * 360.0 / kSpokes);
    p.setPen(spoke);
    p.drawLine(QPointF(0, -side_ * 0.25), QPointF(0, -side_ * 0.46));
    p.restore();
  }
}

void NimbarSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

void NimbarSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

}  // namespace nimbar
