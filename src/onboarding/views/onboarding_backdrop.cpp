/*
 * Draws an animated sky in two layers: a still image of the base colour and glows, rebuilt when
 * the widget's size changes, and stars painted over it. A timer step asks the star field for the
 * next frame, compares it with the one last shown and requests a repaint of the region that
 * differs. The paint event then restores the image there and draws the stored frame, so both work
 * from the same stars.
 */
#include "onboarding/views/onboarding_backdrop.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

namespace nimbar {

namespace {

// `x`, `y`, `w` and `h` are fractions of the widget's size, `x` and `y` being the top left corner
// before rotation. `rotation` is in degrees and `blur` in points, so the soft edge does not grow
// with the window.
struct Glow {
  double r, g, b, opacity, w, h, rotation, blur, x, y;
};

constexpr Glow kGlows[] = {
    {0.07, 0.18, 0.46, 0.42, 0.8, 0.85, 0, 110, -0.18, -0.16},
    {0.36, 0.22, 0.72, 0.26, 0.95, 0.3, -20, 90, 0.04, 0.32},
    {0.16, 0.30, 0.75, 0.18, 0.5, 0.5, 0, 120, 0.62, 0.05},
};

// An ellipse whose edge fades over `blur` points, as a radial gradient.
void paintGlow(QPainter& p, const Glow& glow, QSizeF size) {
  const QRectF box(glow.x * size.width(), glow.y * size.height(), glow.w * size.width(), glow.h * size.height());
  p.save();
  p.translate(box.center());
  p.rotate(glow.rotation);
  const double rx = box.width() / 2 + glow.blur, ry = box.height() / 2 + glow.blur;
  p.scale(rx, ry);
  QRadialGradient gradient(QPointF(0, 0), 1);
  QColor colour = QColor::fromRgbF(glow.r, glow.g, glow.b, glow.opacity);
  gradient.setColorAt(0, colour);
  colour.setAlphaF(glow.opacity * 0.5);
  // With rx at 470 as the larger radius and a blur of 110, the half-opacity stop falls at 1 - 220
  // / 470 = 0.53. In a small widget the result would turn negative, and gradient stops must lie
  // between 0 and 1.
  gradient.setColorAt(std::max(0.0, 1 - 2 * glow.blur / std::max(rx, ry)), colour);
  colour.setAlphaF(0);
  gradient.setColorAt(1, colour);
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawEllipse(QPointF(0, 0), 1, 1);
  p.restore();
}

double monotonicSeconds() {
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.nsecsElapsed() / 1e9;
}

}  // namespace

NimbarOnboardingBackdrop::NimbarOnboardingBackdrop(QWidget* parent) : QWidget(parent), clock_(monotonicSeconds) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName("nimbar-onboarding-backdrop");
  timer_.setInterval(1000 / 60);
  connect(&timer_, &QTimer::timeout, this, &NimbarOnboardingBackdrop::step);
}

// The new speed shows on the next steps as the stars ease to it.
void NimbarOnboardingBackdrop::setWelcome(bool welcome) { welcome_ = welcome; }

void NimbarOnboardingBackdrop::setReduceMotion(bool on) {
  reduceMotion_ = on;
  updateTimer();
  step();
}

double NimbarOnboardingBackdrop::speed() const { return reduceMotion_ ? 0 : welcome_ ? 1.0 : 0.35; }

void NimbarOnboardingBackdrop::step() {
  if (shown_.discs.empty()) {
    update();  // nothing shown yet: the first paint draws everything
    return;
  }
  NimbarStarfield::Frame next = field_.frame(QSizeF(size()), clock_(), speed());
  // Needs the old and the new frame together, so it comes before `shown_` is replaced.
  const QRegion region = NimbarStarfield::changed(shown_, next, size());
  shown_ = std::move(next);
  if (!region.isEmpty()) update(region);
}

void NimbarOnboardingBackdrop::resizeEvent(QResizeEvent*) {
  // Stars laid out for the old size are dropped; the next paint asks for a frame that fits the new
  // one.
  shown_ = {};
  update();
}

void NimbarOnboardingBackdrop::updateTimer() {
  if (isVisible() && !reduceMotion_) timer_.start();
  else timer_.stop();
}

void NimbarOnboardingBackdrop::showEvent(QShowEvent*) { updateTimer(); }
void NimbarOnboardingBackdrop::hideEvent(QHideEvent*) { updateTimer(); }

const QImage& NimbarOnboardingBackdrop::glows() {
  if (glows_.size() == size()) return glows_;
  glows_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  // Without a compositor the backdrop is opaque: the base goes under the
  // glows once, and each frame starts from this image.
  glows_.fill(QColor::fromRgbF(0.012, 0.016, 0.035));
  QPainter p(&glows_);
  p.setRenderHint(QPainter::Antialiasing);
  for (const Glow& glow : kGlows) paintGlow(p, glow, QSizeF(size()));
  return glows_;
}

void NimbarOnboardingBackdrop::paintEvent(QPaintEvent* event) {
  if (shown_.discs.empty()) shown_ = field_.frame(QSizeF(size()), clock_(), speed());
  QPainter p(this);
  // Source mode overwrites the pixels instead of blending, which wipes the previous stars before
  // the new ones are drawn.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  const QImage& base = glows();
  for (const QRect& r : event->region()) p.drawImage(r, base, r);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  NimbarStarfield::paint(p, shown_);
}

}  // namespace nimbar
