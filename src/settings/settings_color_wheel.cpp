/*
 * Lets the user pick a colour as hue, saturation and brightness, and hands each change on as
 * "#rrggbb" text. NimbarColorWheel holds the three values; the disc, the brightness bar and the
 * screen picker feed changes into it, and changed then refreshes the display before it calls the
 * callback. The bar keeps its own copy of the colour, which refresh overwrites, while the disc and
 * the swatch read the wheel when they paint. The constructor ends with refresh alone, so opening
 * the picker reports nothing.
 */
#include "settings/settings_color_wheel.h"

#include "core/language.h"
#include "panel/controls/panel_font.h"
#include "settings/settings_kit.h"
#include "settings/settings_palette.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

constexpr double twoPi = 2 * M_PI;
constexpr double brightnessBarHeight = 22;
constexpr double thumbWidth = 10;

QColor hsb(double hue, double saturation, double brightness) {
  return QColor::fromHsvF(float(std::clamp(hue, 0.0, 1.0)), float(std::clamp(saturation, 0.0, 1.0)),
                          float(std::clamp(brightness, 0.0, 1.0)));
}

QColor faded(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

// The hue and saturation disc.
class WheelDisc : public QWidget {
 public:
  explicit WheelDisc(NimbarColorWheel* wheel) : QWidget(wheel), wheel_(wheel) {
    const int side = int(2 * NimbarColorWheel::radius);
    setFixedSize(side, side);
    setObjectName("nimbar-color-wheel-disc");
    setAccessibleName(LQ("色盘", "Colour wheel"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = NimbarColorWheel::radius;
    const QPointF c(r, r);
    const QRectF disc(0, 0, 2 * r, 2 * r);
    // Qt's conical gradient runs counter-clockwise on screen from its angle,
    // so a stop at t carries hue t.
    QConicalGradient hues(c, 0);
    // At full saturation and brightness, RGB changes linearly between sixths of the hue circle,
    // and twelfths include every sixth, so the gradient's interpolation gives the true hues. The
    // last stop repeats hue 0 to close the ring without a seam.
    for (int i = 0; i <= 12; ++i) hues.setColorAt(i / 12.0, hsb(i == 12 ? 0 : i / 12.0, 1, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(hues);
    p.drawEllipse(disc);
    // White with alpha 1 - s at relative distance s mixes to the HSV colour of saturation s. The
    // black layer drawn next scales the result by the brightness: at 0.75 it has alpha 0.25.
    QRadialGradient white(c, r);
    white.setColorAt(0, Qt::white);
    white.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(white);
    p.drawEllipse(disc);
    p.setBrush(faded(Qt::black, 1 - wheel_->brightness()));
    p.drawEllipse(disc);
    const QPointF knob = nimbarWheelPoint(wheel_->hue(), wheel_->saturation(), r);
    p.setBrush(faded(Qt::black, 0.35));
    p.drawEllipse(knob, 8.5, 8.5);
    p.setBrush(wheel_->color());
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(knob, 7, 7);
  }

  void mousePressEvent(QMouseEvent* event) override {
    const QPointF d = event->position() - QPointF(NimbarColorWheel::radius, NimbarColorWheel::radius);
    // The widget is a square, so a press in a corner outside the circle must not start a drag.
    // Once started, a drag may leave the circle; nimbarWheelValue then holds the saturation at 1.
    dragging_ = std::hypot(d.x(), d.y()) <= NimbarColorWheel::radius;
    if (dragging_) wheel_->pointAt(event->position());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragging_) wheel_->pointAt(event->position());
  }
  void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

 private:
  NimbarColorWheel* wheel_;
  bool dragging_ = false;
};

class Swatch : public QWidget {
 public:
  explicit Swatch(NimbarColorWheel* wheel) : QWidget(wheel), wheel_(wheel) { setFixedSize(36, 28); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(path, wheel_->color());
    p.setPen(QPen(faded(nimbarSettingsColors().primary, 0.2), 1));
    p.drawPath(path);
  }

 private:
  NimbarColorWheel* wheel_;
};

// A full-screen window showing the screen as it was; a click reads the
// pixel under the pointer, Escape gives up.
class PickWindow : public QWidget {
 public:
  PickWindow(QScreen* screen, std::function<void(QColor)> done)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), done_(std::move(done)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("nimbar-color-pick-window");
    // Grabbed before the window is shown, or the picture could contain the window itself.
    shot_ = screen->grabWindow(0).toImage();
    setGeometry(screen->geometry());
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(rect(), shot_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Widget positions are logical while the image holds device pixels: at a ratio of 2, a click
    // at (100, 50) reads pixel (200, 100). Rounding can land just past the edge, which the bounds
    // test catches; the window then closes without a pick.
    const QPoint at = (event->position() * shot_.devicePixelRatio()).toPoint();
    if (shot_.rect().contains(at) && done_) done_(shot_.pixelColor(at));
    close();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) close();
  }

 private:
  QImage shot_;
  std::function<void(QColor)> done_;
};

// The screen can be read on X11 only; Wayland and the offscreen platform
// give nothing to pick from.
bool screenReadable() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

// Screen y grows downwards, so the sine is subtracted. Hue 0.25 at saturation 0.5 and radius 84
// gives an angle of 90 degrees and the point (84, 42), halfway from the centre to the top.
QPointF nimbarWheelPoint(double hue, double saturation, double radius) {
  const double angle = (hue + hue) * M_PI;
  return {radius + radius * (saturation * std::cos(angle)), radius - radius * (saturation * std::sin(angle))};
}

std::pair<double, double> nimbarWheelValue(QPointF point, double radius) {
  const double dx = point.x() - radius, dy = point.y() - radius;
  double angle = std::atan2(-dy, dx);
  // atan2 returns -pi to pi, so the lower half needs a full turn added: at (84, 168) with radius
  // 84, -pi/2 becomes 3pi/2 and the hue 0.75.
  if (angle < 0) angle += twoPi;
  return {angle / twoPi, std::min(std::hypot(dx, dy) / radius, 1.0)};
}

std::optional<std::string> nimbarHexString(const QColor& color) {
  if (!color.isValid()) return std::nullopt;
  const QColor rgb = color.toRgb();
  // Rounds to the nearest byte instead of cutting off: 0.5 gives 127.5 and so 128, written as 80.
  auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
  return std::string(text);
}

NimbarBrightnessBar::NimbarBrightnessBar(QWidget* parent) : QAbstractSlider(parent) {
  setObjectName("nimbar-color-wheel-brightness");
  setAccessibleName(LQ("亮度", "Brightness"));
  setOrientation(Qt::Horizontal);
  setRange(0, 100);
  setSingleStep(5);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(int(2 * NimbarColorWheel::radius), int(brightnessBarHeight));
  // An assistive tool sets the value in whole percent.
  connect(this, &QAbstractSlider::valueChanged, this, [this](int v) {
    // setColor moves the slider too; without the flag its whole percent would come back as a pick,
    // lose the exact brightness and be reported to the wheel.
    if (!syncing_) pick(v / 100.0);
  });
}

void NimbarBrightnessBar::setColor(double hue, double saturation, double brightness) {
  hue_ = hue;
  saturation_ = saturation;
  brightness_ = std::clamp(brightness, 0.0, 1.0);
  syncing_ = true;
  // The slider holds whole percent, cut down from the exact brightness_. The small addend keeps
  // floating-point error from costing a percent: 0.29 * 100 comes out just below 29 and would be
  // cut to 28.
  setValue(int(brightness_ * 100 + 1e-9));
  setAccessibleDescription(QString::number(value()) + "%");
  syncing_ = false;
  update();
}

void NimbarBrightnessBar::step(double delta) { pick(brightness_ + delta); }

// Mouse, keys and assistive tools all end here. brightnessPicked carries the clamped value, and
// setColor by itself does not emit it, so the wheel can refresh the bar without a loop.
void NimbarBrightnessBar::pick(double brightness) {
  setColor(hue_, saturation_, brightness);
  emit brightnessPicked(brightness_);
}

void NimbarBrightnessBar::pickAt(double x) {
  // The thumb's centre travels from 5 to width - 5, so those ends map to brightness 1 and 0. With
  // a width of 168, x = 84 gives 79 / 158 and brightness 0.5.
  const double t = (x - thumbWidth / 2) / (width() - thumbWidth);
  pick(1 - std::clamp(t, 0.0, 1.0));
}

void NimbarBrightnessBar::mousePressEvent(QMouseEvent* event) { pickAt(event->position().x()); }

void NimbarBrightnessBar::mouseMoveEvent(QMouseEvent* event) { pickAt(event->position().x()); }

void NimbarBrightnessBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right: step(0.05); break;
    case Qt::Key_Down:
    case Qt::Key_Left: step(-0.05); break;
    // Other keys, such as Home and End, move the base slider in whole percent; valueChanged then
    // passes the value to pick.
    default: QAbstractSlider::keyPressEvent(event); return;
  }
}

void NimbarBrightnessBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(bar.topLeft(), bar.topRight());
  fill.setColorAt(0, hsb(hue_, saturation_, 1));
  fill.setColorAt(1, Qt::black);
  QPainterPath capsule;
  capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
  p.fillPath(capsule, fill);
  p.setPen(QPen(faded(nimbarSettingsColors().primary, 0.2), 1));
  p.drawPath(capsule);
  // The inverse of pickAt: brightness 0.25 puts the left edge at 0.75 * 158 = 118.5.
  const QRectF thumb((1 - brightness_) * (width() - thumbWidth), 0, thumbWidth, brightnessBarHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(faded(Qt::black, 0.3));
  p.drawRoundedRect(thumb.adjusted(-1, -0.5, 1, 1), 6, 6);
  p.setBrush(Qt::white);
  p.drawRoundedRect(thumb, thumbWidth / 2, thumbWidth / 2);
}

NimbarColorWheel::NimbarColorWheel(const QString& hex, std::function<void(const std::string&)> apply, QWidget* parent)
    : QWidget(parent), hex_(hex), apply_(std::move(apply)) {
  setObjectName("nimbar-color-wheel");
  setFixedWidth(int(radius * 2 + 28));
  // The opening colour; a text that does not read as a number changes nothing.
  bool ok = false;
  // mid(1) drops the leading #. For "#3478f6" the shifts below then give red 0x34, green 0x78 and
  // blue 0xf6.
  const uint rgb = hex.mid(1).toUInt(&ok, 16);
  if (ok) {
    const QColor start = QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    float h = 0, s = 0, v = 1;
    start.getHsvF(&h, &s, &v);
    hue_ = std::max(0.0f, h);  // grey reads as hue -1
    saturation_ = s;
    brightness_ = v;
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);
  disc_ = new WheelDisc(this);
  column->addWidget(disc_, 0, Qt::AlignHCenter);
  bar_ = new NimbarBrightnessBar(this);
  connect(bar_, &NimbarBrightnessBar::brightnessPicked, this, [this](double b) {
    brightness_ = b;
    changed();
  });
  column->addWidget(bar_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  swatch_ = new Swatch(this);
  row->addWidget(swatch_);
  auto* dropper = new NimbarSettingsIconButton("eyedropper", LQ("从屏幕取色", "Pick a colour from the screen"), {},
                                               [this] {
                                                 // The pick window has no parent and can outlive this
                                                 // picker, so its callback checks a guarded pointer
                                                 // before use.
                                                 QPointer<NimbarColorWheel> self(this);
                                                 auto* pick = new PickWindow(screen(), [self](QColor c) {
                                                   if (self) self->picked(c);
                                                 });
                                                 pick->show();
                                                 pick->activateWindow();
                                               },
                                               this);
  dropper->setObjectName("nimbar-color-wheel-eyedropper");
  dropper->setVisible(screenReadable());
  row->addWidget(dropper);
  row->addStretch(1);
  text_ = new QLabel(this);
  text_->setObjectName("nimbar-color-wheel-text");
  text_->setFont(nimbarFont(12, QFont::Normal, NimbarFontDesign::Monospaced));
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPalette pal = text_->palette();
  pal.setColor(QPalette::WindowText, nimbarSettingsColors().secondary);
  text_->setPalette(pal);
  row->addWidget(text_);
  column->addLayout(row);
  refresh();
}

QColor NimbarColorWheel::color() const { return hsb(hue_, saturation_, brightness_); }

void NimbarColorWheel::pointAt(QPointF point) {
  std::tie(hue_, saturation_) = nimbarWheelValue(point, radius);
  changed();
}

// Grey has no hue, so picking it sets the hue to 0; its saturation is 0 as well, which puts the
// knob at the centre.
void NimbarColorWheel::picked(const QColor& color) {
  if (!color.isValid()) return;
  float h = 0, s = 0, v = 1;
  color.toRgb().getHsvF(&h, &s, &v);
  hue_ = std::max(0.0f, h);
  saturation_ = s;
  brightness_ = v;
  changed();
}

void NimbarColorWheel::changed() {
  refresh();
  // An empty callback is allowed and skipped; calling it would throw.
  if (const auto text = nimbarHexString(color()); text && apply_) apply_(*text);
}

void NimbarColorWheel::refresh() {
  bar_->setColor(hue_, saturation_, brightness_);
  text_->setText(QString::fromStdString(nimbarHexString(color()).value_or(hex_.toStdString())));
  text_->setAccessibleName(text_->text());
  disc_->update();
  swatch_->update();
}

}  // namespace nimbar
