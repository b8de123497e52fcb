/*
 * Turns changes of the shell's fields into a frame of interpolated values. Each value has a
 * channel that remembers where it started, where it is heading and with which animation. A field
 * change retargets its channels and calls step(), which samples all channels into the frame,
 * starts or stops the timer and reports a frame that differs. While something moves, the timer
 * keeps calling step().
 */
#include "panel/views/shell_animator.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nimbar {

namespace {

// A unit spring released from rest at 0 towards 1.
double springProgress(double response, double damping, double t) {
  // The response is the period of the undamped spring in seconds. Below 0.01 the frequency stays
  // at 2π / 0.01, about 628.3, which also avoids a division by zero.
  const double omega = response >= 0.01 ? 2 * std::numbers::pi / response : 628.3185307179587;
  // Damping of 1 or more uses the critically damped form; the oscillating form below would divide
  // by a zero wd at exactly 1.
  if (damping >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  const double z = std::max(damping, 0.05);
  const double wd = omega * std::sqrt(1 - z * z);
  return 1 - std::exp(-z * omega * t) * (std::cos(wd * t) + z * omega / wd * std::sin(wd * t));
}

// The y of a cubic timing curve through (0,0), c1, c2, (1,1) at x = u.
double bezierAt(QPointF c1, QPointF c2, double u) {
  auto coord = [](double a, double b, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
  };
  double lo = 0, hi = 1, s = u;
  // The curve gives x and y by a parameter s, so s is found by bisection for x = u before y is
  // read. Forty halvings narrow it to about 1e-12.
  for (int i = 0; i < 40; ++i) {  // x(s) grows monotonically for timing curves
    s = (lo + hi) / 2;
    if (coord(c1.x(), c2.x(), s) < u) lo = s; else hi = s;
  }
  return coord(c1.y(), c2.y(), s);
}

double monotonicSeconds() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

double nimbarAnimationEnd(const NimbarAnimation& a) {
  if (a.kind == NimbarAnimation::Kind::Spring) return a.delay + nimbarSpringDuration(a.response, a.damping);
  return a.delay + a.duration;
}

double nimbarAnimationProgress(const NimbarAnimation& a, double t) {
  const double local = t - a.delay;
  if (local <= 0) return 0;
  // The spring formula only approaches 1, so from the end time on the progress is set to exactly
  // 1.
  if (t >= nimbarAnimationEnd(a)) return 1;
  if (a.kind == NimbarAnimation::Kind::Spring) return springProgress(a.response, a.damping, local);
  const double u = a.duration > 0 ? std::clamp(local / a.duration, 0.0, 1.0) : 1.0;
  switch (a.kind) {
    case NimbarAnimation::Kind::EaseOut: return bezierAt({0, 0}, {0.58, 1}, u);
    case NimbarAnimation::Kind::EaseIn: return bezierAt({0.42, 0}, {1, 1}, u);
    default: return bezierAt(a.control1, a.control2, u);
  }
}

double NimbarShellAnimator::Channel::value(double now) const {
  if (!animation) return to;
  return from + (to - from) * nimbarAnimationProgress(*animation, now - start);
}

bool NimbarShellAnimator::Channel::done(double now) const {
  return !animation || now - start >= nimbarAnimationEnd(*animation);
}

NimbarShellAnimator::NimbarShellAnimator(NimbarShellState& shell, std::function<double()> clock, QObject* parent)
    : QObject(parent), shell_(shell), clock_(clock ? std::move(clock) : monotonicSeconds), ticker_(new QTimer(this)) {
  ticker_->setInterval(16);
  connect(ticker_, &QTimer::timeout, this, &NimbarShellAnimator::step);
  connect(&shell_, &NimbarShellState::fieldChanged, this, &NimbarShellAnimator::shellChanged);
  expansion_.to = shell_.expanded() ? 1 : 0;
  width_.to = shell_.bodySize().width();
  height_.to = shell_.bodySize().height();
  offset_.to = shell_.bodyOffset();
  compact_.to = shell_.compactShown() ? 1 : 0;
  content_.to = shell_.contentShown() ? 1 : 0;
  sample();
}

NimbarShellAnimator::~NimbarShellAnimator() = default;

void NimbarShellAnimator::retarget(Channel& c, double target, const std::optional<NimbarAnimation>& animation) {
  const double now = clock_();
  // A repeated target leaves the running motion alone, even when another animation is passed with
  // it.
  if (c.to == target) return;  // there, or already heading there
  // The present value must be read before the other fields are overwritten. A move from 0 to 100
  // that has reached 50 and is sent to 20 starts again from 50; its speed is not carried over.
  c.from = c.value(now);
  c.to = target;
  c.start = now;
  c.animation = animation;
}

void NimbarShellAnimator::shellChanged(const char* field) {
  const std::string name = field;
  // The animations are read when the signal arrives, so they have to be assigned before the field
  // they belong to changes.
  const auto& motion = shell_.motionAnimation;
  if (name == "bodySize") {
    retarget(width_, shell_.bodySize().width(), motion);
    retarget(height_, shell_.bodySize().height(), motion);
  } else if (name == "bodyOffset") {
    retarget(offset_, shell_.bodyOffset(), motion);
  } else if (name == "expanded") {
    retarget(expansion_, shell_.expanded() ? 1 : 0, motion);
  } else if (name == "compactShown") {
    retarget(compact_, shell_.compactShown() ? 1 : 0, shell_.compactAnimation);
  } else if (name == "contentShown") {
    retarget(content_, shell_.contentShown() ? 1 : 0, shell_.contentAnimation);
  } else {
    return;
  }
  step();
}

bool NimbarShellAnimator::moving() const {
  // A channel still waiting out its delay counts as moving, which keeps the timer running until
  // its motion begins.
  const double now = clock_();
  for (const Channel* c : {&expansion_, &width_, &height_, &offset_, &compact_, &content_})
    if (!c->done(now)) return true;
  return false;
}

void NimbarShellAnimator::sample() {
  const double now = clock_();
  frame_.expansion = expansion_.value(now);
  frame_.bodySize = QSizeF(width_.value(now), height_.value(now));
  frame_.bodyOffset = offset_.value(now);
  // An underdamped spring overshoots its target, which an opacity cannot show. Size, offset and
  // expansion keep the overshoot.
  frame_.compactOpacity = std::clamp(compact_.value(now), 0.0, 1.0);
  frame_.contentOpacity = std::clamp(content_.value(now), 0.0, 1.0);
}

void NimbarShellAnimator::step() {
  const NimbarShellFrame before = frame_;
  sample();
  if (moving()) {
    if (!ticker_->isActive()) ticker_->start();
  } else {
    ticker_->stop();
  }
  // Ticks that change nothing, such as those during a delay, send no signal.
  if (!(frame_ == before)) emit frameChanged();
}

void NimbarShellAnimator::finish() {
  // A channel without an animation reports its target as its value, so dropping the animations is
  // enough to land them all.
  for (Channel* c : {&expansion_, &width_, &height_, &offset_, &compact_, &content_}) c->animation.reset();
  step();
}

}  // namespace nimbar
