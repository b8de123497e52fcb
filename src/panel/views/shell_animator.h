#pragma once

#include "panel/shell_state.h"

#include <QObject>
#include <QSizeF>

#include <functional>
#include <optional>

class QTimer;

namespace nimbar {

// The progress (0 → 1) of an animation `t` seconds after it started,
// delay included: the analytic spring, the eases and the cubic curve.
double nimbarAnimationProgress(const NimbarAnimation& animation, double t);
// When that animation has come to rest, seconds after its start.
double nimbarAnimationEnd(const NimbarAnimation& animation);

// An open quota detail and the header's button row it replaces move on one
// spring.
inline const NimbarAnimation nimbarQuotaDetailMotion = NimbarAnimation::spring(0.32, 0.86);

// What the body looks like at this instant of the shell's motion.
struct NimbarShellFrame {
  double expansion = 0;  // 0 collapsed, 1 expanded
  QSizeF bodySize;
  double bodyOffset = 0;
  double compactOpacity = 1;
  double contentOpacity = 0;
  bool operator==(const NimbarShellFrame&) const = default;
};

// Plays the shell's changes with the animations assigned alongside them, so
// body, outline, content and riders all move in step. A change without an
// animation lands at once; a change during a motion starts from where the
// body is.
class NimbarShellAnimator : public QObject {
  Q_OBJECT
 public:
  // `clock` gives seconds of a monotonic clock (the process's by default).
  explicit NimbarShellAnimator(NimbarShellState& shell, std::function<double()> clock = {},
                               QObject* parent = nullptr);
  ~NimbarShellAnimator() override;

  const NimbarShellFrame& frame() const { return frame_; }
  bool moving() const;
  // Samples the clock once more (tests move their clock, then step).
  void step();
  // Jumps every value to its target.
  void finish();

 signals:
  void frameChanged();

 private:
  struct Channel {
    double from = 0, to = 0, start = 0;
    std::optional<NimbarAnimation> animation;
    double value(double now) const;
    bool done(double now) const;
  };
  void retarget(Channel& channel, double target, const std::optional<NimbarAnimation>& animation);
  void shellChanged(const char* field);
  void sample();

  NimbarShellState& shell_;
  std::function<double()> clock_;
  QTimer* ticker_;
  Channel expansion_, width_, height_, offset_, compact_, content_;
  NimbarShellFrame frame_;
};

}  // namespace nimbar
