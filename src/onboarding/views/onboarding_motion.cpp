/*
 * Moves a number along an easing curve by rescheduling itself: animate() records the course,
 * plan() books one work item, and sample() applies a value and plans the next. Values come from
 * elapsed time and not from a frame count, so a late callback skips ahead without stretching the
 * motion.
 */
#include "onboarding/views/onboarding_motion.h"

#include "model/scheduler.h"
#include "panel/views/shell_animator.h"

#include <algorithm>
#include <utility>

namespace nimbar {

namespace {

constexpr double frameSeconds = 1.0 / 60;

}  // namespace

NimbarTween::NimbarTween(NimbarScheduler& clock, std::function<void(double)> apply, double value)
    : clock_(clock), apply_(std::move(apply)), value_(value) {}

NimbarTween::~NimbarTween() { cancel(); }

double NimbarTween::progress(NimbarTweenCurve curve, double u) {
  u = std::clamp(u, 0.0, 1.0);
  if (curve == NimbarTweenCurve::linear) return u;
  static const auto easeInOut = NimbarAnimation::curve(1, 0, {0.42, 0}, {0.58, 1});
  static const auto easeOut = NimbarAnimation::easeOut(1);
  return nimbarAnimationProgress(curve == NimbarTweenCurve::easeOut ? easeOut : easeInOut, u);
}

void NimbarTween::animate(double target, double seconds, NimbarTweenCurve curve, std::function<void()> done) {
  cancel();
  if (seconds <= 0) {
    jump(target);
    if (done) done();
    return;
  }
  from_ = value_;
  to_ = target;
  start_ = clock_.uptime();
  seconds_ = seconds;
  curve_ = curve;
  done_ = std::move(done);
  plan();
}

void NimbarTween::jump(double value) {
  cancel();
  value_ = value;
  if (apply_) apply_(value_);
}

void NimbarTween::cancel() {
  if (frame_) frame_->cancel();
  frame_ = nullptr;
  done_ = nullptr;
}

void NimbarTween::plan() {
  // The last wait shrinks to what remains: with 5 ms left it is 5 ms and not a full frame, and an
  // overdue end gives 0.
  const double left = start_ + seconds_ - clock_.uptime();
  frame_ = clock_.after(std::clamp(left, 0.0, frameSeconds), [this] { sample(); });
}

void NimbarTween::sample() {
  const double now = clock_.uptime();
  value_ = from_ + (to_ - from_) * progress(curve_, (now - start_) / seconds_);
  // A microsecond short of the end counts as the end: a clock that cannot
  // move by less must not sample forever.
  if (now < start_ + seconds_ - 1e-6) {
    if (apply_) apply_(value_);
    plan();
    return;
  }
  value_ = to_;
  // Cleared before the callbacks run, with done_ moved to a local, so that `done` can call
  // animate() without this function undoing the new motion.
  frame_ = nullptr;
  auto done = std::exchange(done_, nullptr);
  if (apply_) apply_(value_);
  if (done) done();
}

}  // namespace nimbar
