#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace nimbar {

// The panel's small indeterminate progress wheel: twelve spokes, the leading
// one darkest, fading behind it. It is `side` points across, centred in the
// widget, and turns only while shown. Clicks pass through it.
class NimbarSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarSpinner(double side, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QSize sizeHint() const override;
  bool turning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double side_;
  QColor color_ = Qt::gray;
  int phase_ = 0;
  QTimer* timer_;
};

}  // namespace nimbar
