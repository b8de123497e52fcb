#pragma once

#include "model/scheduler.h"
#include "panel/shell_state.h"

#include <functional>

namespace nimbar {

// The preferences the shell motion reads.
struct NimbarMotionSettings {
  bool reduceMotion = false;  // the preference or the desktop's setting
  double openSpring = 0.42;
  double openDamping = 0.8;
  double closeSpring = 0.45;
  double closeDamping = 1.0;
  double contentDelay = 0.06;
  double contentIn = 0.2;
  double contentOut = 0.2;
};

// The one writer of the shell in normal operation: picks the spring, switches
// the content and compact flags and plans the settle step for the moment the
// motion has come to rest.
class NimbarShellMotion {
 public:
  // `settle` runs when the motion is at rest (right away when immediate).
  NimbarShellMotion(NimbarShellState& shell, NimbarScheduler& scheduler, std::function<void()> settle);
  ~NimbarShellMotion();

  void animate(QSizeF size, bool expanded, double offset, const NimbarMotionSettings& settings);
  // Clears the pending settle step; called by the settle step itself.
  void settled();
  void cancel();

  bool laidOut() const { return laidOut_; }
  bool settling() const { return static_cast<bool>(settleWork_); }
  // The delay of the settle step last planned, seconds.
  double lastSettleDelay() const { return lastSettleDelay_; }

 private:
  NimbarShellState& shell_;
  NimbarScheduler& scheduler_;
  std::function<void()> settle_;
  NimbarWork settleWork_;
  bool laidOut_ = false;
  double lastSettleDelay_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbar
