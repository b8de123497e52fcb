#pragma once

#include <QAbstractSlider>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class QLabel;

namespace nimbar {

class NimbarSettingsIconButton;

// The point of a hue and saturation on a wheel of `radius`, in the wheel's
// own square (origin top left, y down): hue 0 to the right of the centre,
// rising counter-clockwise; saturation 0 at the centre, 1 on the rim.
QPointF nimbarWheelPoint(double hue, double saturation, double radius);
// The hue and saturation at a point; beyond the rim the saturation is 1.
std::pair<double, double> nimbarWheelValue(QPointF point, double radius);

// "#rrggbb" of a colour's sRGB components; none for an invalid colour.
std::optional<std::string> nimbarHexString(const QColor& color);

// The brightness bar: full brightness at the leading end, black at the
// trailing end. Its value for assistive tools is the brightness in whole
// percent; arrow keys step it by 0.05.
class NimbarBrightnessBar : public QAbstractSlider {
  Q_OBJECT
 public:
  explicit NimbarBrightnessBar(QWidget* parent = nullptr);
  double brightness() const { return brightness_; }
  void setColor(double hue, double saturation, double brightness);
  // Steps by `delta`, clamped to 0...1, and reports the change.
  void step(double delta);

 signals:
  void brightnessPicked(double brightness);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void pickAt(double x);
  void pick(double brightness);
  double hue_ = 0, saturation_ = 0, brightness_ = 1;
  bool syncing_ = false;
};

// The colour picker of a status colour: hue and saturation wheel,
// brightness bar, swatch, eyedropper (where the screen can be read) and
// the colour's text. Opening applies nothing; every change afterwards
// calls `apply` with the new "#rrggbb".
class NimbarColorWheel : public QWidget {
  Q_OBJECT
 public:
  static constexpr double radius = 84;
  NimbarColorWheel(const QString& hex, std::function<void(const std::string&)> apply, QWidget* parent = nullptr);

  double hue() const { return hue_; }
  double saturation() const { return saturation_; }
  double brightness() const { return brightness_; }
  QColor color() const;
  QWidget* disc() const { return disc_; }
  NimbarBrightnessBar* bar() const { return bar_; }
  // The wheel's pointer input at a point of the disc (a press or a drag).
  void pointAt(QPointF point);
  // A colour picked from the screen.
  void picked(const QColor& color);

 private:
  void changed();
  void refresh();

  QString hex_;
  std::function<void(const std::string&)> apply_;
  double hue_ = 0, saturation_ = 0, brightness_ = 1;
  QWidget* disc_;
  NimbarBrightnessBar* bar_;
  QWidget* swatch_;
  QLabel* text_;
};

}  // namespace nimbar
