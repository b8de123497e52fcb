/*
 * Paints the application's mark, a pixel figure partly filled with water on a dark rounded square,
 * and can lay a glow beneath it. nimbarPaintBrandMark does the drawing from a given time, and the
 * widget supplies that time from a timer that runs only while it is visible and animated. The glow
 * is rendered once to an image, which an event filter then paints on the widget underneath.
 */
#include "onboarding/views/brand_mark.h"

#include "onboarding/views/onboarding_access_views.h"

#include <QElapsedTimer>

#include "companion/water/water.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// Eight rows of nine cells; every character but '.' is filled, and W and B are drawn alike. The B
// rows begin at row 4, the value of kWaterline.
constexpr const char* kRows[] = {"W.....W..", "WW...WW..", "WWWWWWW..", "W.WWW.W..",
                                 "BBBBBBB..", ".BBBBB..B", ".BBBBB.B.", ".BBBBBB.."};
constexpr int kWaterline = 4;

QPainterPath pixelPath(double px) {
  QPainterPath path;
  // Cells are 0.5 larger than their pitch to hide antialiased seams; winding fill keeps those
  // overlaps solid, where the default odd-even rule would cut them out.
  path.setFillRule(Qt::WindingFill);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 9; ++k)
      if (kRows[r][k] != '.') path.addRect(k * px, r * px, px + 0.5, px + 0.5);
  return path;
}

QPainterPath squarePath(const QRectF& frame) {
  const double s = std::min(frame.width(), frame.height());
  const QRectF square(frame.center().x() - s / 2, frame.center().y() - s / 2, s, s);
  QPainterPath path;
  path.addRoundedRect(square, 0.2237 * s, 0.2237 * s);
  return path;
}

// The shadow of the mark's square as the drop-shadow effect draws it, with
// room for the blur on every side.
QImage glowImage(QSize mark, QColor color, double radius) {
  // Rounded up so the blur is not cropped: an 88 px mark with radius 20.5 gets 21 on each side, a
  // 130 px image.
  const int room = static_cast<int>(std::ceil(radius));
  QGraphicsScene scene;
  auto* square = scene.addPath(squarePath(QRectF(QPointF(0, 0), QSizeF(mark))), Qt::NoPen, QColor(6, 6, 6));
  auto* glow = new QGraphicsDropShadowEffect;
  glow->setColor(color);
  glow->setBlurRadius(radius);
  glow->setOffset(0, 0);
  // The item takes ownership of the effect and the scene owns the item, so both go when the scene
  // does.
  square->setGraphicsEffect(glow);
  const QRectF area(-room, -room, mark.width() + 2 * room, mark.height() + 2 * room);
  QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  scene.render(&p, QRectF(QPointF(0, 0), area.size()), area);
  return image;
}

// A child of the mark, so it is deleted with it, and Qt then drops it from the watched widget's
// filters.
class BrandGlow : public QObject {
 public:
  BrandGlow(QWidget& mark, QImage image) : QObject(&mark), mark_(mark), image_(std::move(image)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && mark_.isVisible()) {
      QPainter p(static_cast<QWidget*>(watched));
      // geometry() is in the coordinates of the mark's parent, so the watched widget must be that
      // parent or share its origin.
      const QPointF centre = QRectF(mark_.geometry()).center();
      p.drawImage(centre - QPointF(image_.width() / 2.0, image_.height() / 2.0), image_);
    }
    // Letting the event continue makes the widget paint itself over the glow; an opaque background
    // there would cover it.
    return false;
  }

 private:
  QWidget& mark_;
  QImage image_;
};

}  // namespace

void nimbarGlowUnderBrandMark(QWidget& mark, QWidget& under, QColor color, double radius) {
  // The image takes the mark's size at this moment, so the mark needs its final size before the
  // call.
  under.installEventFilter(new BrandGlow(mark, glowImage(mark.size(), color, radius)));
}

void nimbarPaintBrandMark(QPainter& p, const QRectF& frame, double time, bool animated) {
  const double s = std::min(frame.width(), frame.height());
  const QRectF square(frame.center().x() - s / 2, frame.center().y() - s / 2, s, s);
  // Lengths are on a 1024-unit grid: at 88 px a cell is 80 * 88 / 1024 = 6.875 px.
  const double u = s / 1024, px = 80 * u;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(6, 6, 6));
  p.drawRoundedRect(square, 0.2237 * s, 0.2237 * s);
  // Centres the 9 by 8 cells: 152 + 720 + 152 and 192 + 640 + 192 both make 1024.
  const QPointF o(square.left() + 152 * u, square.top() + 192 * u);
  p.translate(o);
  const QPainterPath cat = pixelPath(px);
  p.fillPath(cat, QColor(247, 247, 249));
  // The inner save confines the clip to the water, so the caret below is drawn unclipped.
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
  // Integer division gives 16 ms, slightly over 60 ticks a second.
  timer_.setInterval(1000 / 60);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // One clock for all marks keeps them in phase, and it runs on while a mark is hidden.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    setTime(clock.nsecsElapsed() / 1e9);
  });
}

void NimbarBrandMark::setReduceMotion(bool on) {
  animated_ = !on;
  updateTimer();
  // With the timer stopped no tick would repaint, so the change needs its own update.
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
