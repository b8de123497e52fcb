#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace nimbar {

// The product's mark: a white pixel cat in water up to its chest on a dark
// rounded square, the water surface waving unless reduce motion is on.
// Drawn into the largest centred square; hidden from accessibility.
void nimbarPaintBrandMark(QPainter& painter, const QRectF& frame, double time, bool animated);

// A still glow of `color` blurred over `radius` around the mark's square,
// painted by `under` (the mark's parent) beneath the mark: the glow is
// blurred once, not again with every movement of the water.
void nimbarGlowUnderBrandMark(QWidget& mark, QWidget& under, QColor color, double radius);

// The welcome screen's mark. Its water moves at 60 fps only while it is
// visible and reduce motion is off.
class NimbarBrandMark : public QWidget {
 public:
  explicit NimbarBrandMark(QWidget* parent = nullptr);
  void setTime(double time) { time_ = time; update(); }
  void setReduceMotion(bool on);
  QSize sizeHint() const override { return {88, 88}; }
  bool animating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateTimer();

  QTimer timer_;
  double time_ = 0;
  bool animated_ = true;
};

}  // namespace nimbar
