#pragma once

#include <functional>
#include <memory>

namespace nimbar {

class NimbarScheduler;
class NimbarWorkItem;

// The pace of a motion: even, slow at both ends, or slow at the end.
enum class NimbarTweenCurve { linear, easeInOut, easeOut };

// A number that moves to a target over a time on a scheduler's clock. It is
// sampled about 60 times a second (and once more at the end), and `apply`
// gets every sample. A new target starts from where the number stands; the
// end step of a motion that was replaced or cut short never runs.
class NimbarTween {
 public:
  NimbarTween(NimbarScheduler& clock, std::function<void(double)> apply, double value = 0);
  ~NimbarTween();
  NimbarTween(const NimbarTween&) = delete;
  NimbarTween& operator=(const NimbarTween&) = delete;

  // Moves to `target` over `seconds` (at once for 0 or less); `done` runs
  // after the last sample.
  void animate(double target, double seconds, NimbarTweenCurve curve = NimbarTweenCurve::linear,
               std::function<void()> done = {});
  // Sets the number at once, dropping a motion underway.
  void jump(double value);
  double value() const { return value_; }
  bool moving() const { return frame_ != nullptr; }

  // Where a motion of this curve stands after the fraction `u` of its time.
  static double progress(NimbarTweenCurve curve, double u);

 private:
  void plan();
  void sample();
  void cancel();

  NimbarScheduler& clock_;
  std::function<void(double)> apply_;
  double value_;
  double from_ = 0, to_ = 0, start_ = 0, seconds_ = 0;
  NimbarTweenCurve curve_ = NimbarTweenCurve::linear;
  std::function<void()> done_;
  std::shared_ptr<NimbarWorkItem> frame_;
};

}  // namespace nimbar
