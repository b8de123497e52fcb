#pragma once

#include <QWidget>

class QPainter;

namespace nimbar {

// The product's mark: a white pixel cat in water up to its chest on a dark
// rounded square, the water surface waving unless reduce motion is on.
// Drawn into the largest centred square; hidden from accessibility.
void nimbarPaintBrandMark(QPainter& painter, const QRectF& frame, double time, bool animated);

class NimbarBrandMark : public QWidget {
 public:
  explicit NimbarBrandMark(QWidget* parent = nullptr);
  void setTime(double time) { time_ = time; update(); }
  void setReduceMotion(bool on) { animated_ = !on; update(); }
  QSize sizeHint() const override { return {88, 88}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double time_ = 0;
  bool animated_ = true;
};

}  // namespace nimbar
