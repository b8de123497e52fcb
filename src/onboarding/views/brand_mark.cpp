#include "onboarding/views/brand_mark.h"

#include "onboarding/views/onboarding_access_views.h"

#include <QElapsedTimer>

#include "companion/water/water.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace nimbar {

namespace {

constexpr const char* kRows[] = {"W.....W..", "WW...WW..", "WWWWWWW..", "W.WWW.W..",
                                 "BBBBBBB..", ".BBBBB..B", ".BBBBB.B.", ".BBBBBB.."};
constexpr int kWaterline = 4;

QPainterPath pixelPath(double px) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 9; ++k)
      if (kRows[r][k] != '.') path.addRect(k * px, r * px, px + 0.5, px + 0.5);
  return path;
}

}  // namespace

void nimbarPaintBrandMark(QPainter& p, const QRectF& frame, double time, bool animated) {
  const double s = std::min(frame.width(), frame.height());
  const QRectF square(frame.center().x() - s / 2, frame.center().y() - s / 2, s, s);
  const double u = s / 1024, px = 80 * u;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(6, 6, 6));
  p.drawRoundedRect(square, 0.2237 * s, 0.2237 * s);
  const QPointF o(square.left() + 152 * u, square.top() + 192 * u);
  p.translate(o);
  const QPainterPath cat = pixelPath(px);
  p.fillPath(cat, QColor(247, 247, 249));
  p.save();
  p.setClipPath(cat);
  p.fillPath(nimbarWaterPath(kWaterline, 9, 8, px, time, animated), QColor(89, 182, 255));
  const auto curve = nimbarWaterCurve(kWaterline, 9, px, time, animated);
  p.setPen(QPen(QColor(158, 213, 255), 0.16 * px, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(curve.data(), int(curve.size()));
  p.restore();
  const QPointF caret[] = {{3.04 * px, 4.72 * px}, {3.5 * px, 4.14 * px}, {3.96 * px, 4.72 * px}};
  p.setPen(QPen(Qt::black, 0.2 * px, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPolyline(caret, 3);
  p.restore();
}

NimbarBrandMark::NimbarBrandMark(QWidget* parent) : QWidget(parent) {
  setObjectName("nimbar-brand-mark");
  setFixedSize(88, 88);
  animated_ = !nimbarOnboardingReducesMotion();
  timer_.setInterval(1000 / 60);
  connect(&timer_, &QTimer::timeout, this, [this] {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    setTime(clock.nsecsElapsed() / 1e9);
  });
}

void NimbarBrandMark::setReduceMotion(bool on) {
  animated_ = !on;
  updateTimer();
  update();
}

void NimbarBrandMark::updateTimer() {
  if (isVisible() && animated_) timer_.start();
  else timer_.stop();
}

void NimbarBrandMark::showEvent(QShowEvent*) { updateTimer(); }
void NimbarBrandMark::hideEvent(QHideEvent*) { updateTimer(); }

void NimbarBrandMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  nimbarPaintBrandMark(p, QRectF(rect()), time_, animated_);
}

}  // namespace nimbar
