/*
 * Moves the shell between its collapsed and expanded states. animate compares the request with the
 * shell's current fields, chooses a spring or an immediate change, stores each animation before
 * the fields that use it, then schedules the settle callback for when both spring and content fade
 * are over. The pending work handle outlives the callback's run until settled or cancel drops it,
 * and settling reports true for that long.
 */
#include "panel/shell_motion.h"

#include "core/preferences.h"

#include <algorithm>

namespace nimbar {

namespace X = NimbarShared::Crossfade;

NimbarShellMotion::NimbarShellMotion(NimbarShellState& shell, NimbarScheduler& scheduler,
                                     std::function<void()> settle)
    : shell_(shell), scheduler_(scheduler), settle_(std::move(settle)) {}

// The flag goes false before the cancel, so a callback the scheduler might still hold finds it and
// leaves this object alone.
NimbarShellMotion::~NimbarShellMotion() {
  *alive_ = false;
  cancel();
}

void NimbarShellMotion::cancel() {
  if (settleWork_) settleWork_->cancel();
  settleWork_.reset();
}

void NimbarShellMotion::settled() { settleWork_.reset(); }

void NimbarShellMotion::animate(QSizeF size, bool expanded, double offset,
                                const NimbarMotionSettings& s) {
  const bool oldExpanded = shell_.expanded();
  const QSizeF oldSize = shell_.bodySize();
  const bool stateChanged = expanded != oldExpanded;
  // The first call goes on even when nothing differs, because it must mark the shell as laid out
  // and run the settle step.
  if (!stateChanged && size == oldSize && offset == shell_.bodyOffset() && laidOut_) return;
  const bool sameWidth = oldSize.width() == size.width();

  bool immediate = s.reduceMotion || !laidOut_;
  laidOut_ = true;
  std::optional<NimbarAnimation> spring;
  if (!immediate) {
    if (oldExpanded || expanded || sameWidth) {
      spring = expanded ? NimbarAnimation::spring(s.openSpring, s.openDamping)
                        : NimbarAnimation::spring(s.closeSpring, s.closeDamping);
    } else {
      immediate = true;  // the collapsed bar changes width at once
    }
  }

  shell_.motionAnimation = spring;
  shell_.setBodySize(size);
  shell_.setBodyOffset(offset);
  shell_.setExpanded(expanded);

  if (stateChanged || immediate) {
    auto unless = [immediate](NimbarAnimation a) {
      return immediate ? std::nullopt : std::optional(a);
    };
    if (expanded) {
      shell_.compactAnimation = unless(NimbarAnimation::easeOut(X::compactOutDuration, X::compactOutDelay));
      shell_.contentAnimation =
          unless(NimbarAnimation::curve(s.contentIn, s.contentDelay, {0.23, 1}, {0.32, 1}));
      shell_.setClosing(false);
      shell_.setContentMounted(true);
      shell_.setCompactShown(false);
      shell_.setContentShown(true);
    } else {
      shell_.compactAnimation = unless(NimbarAnimation::easeOut(X::compactInDuration, X::compactInDelay));
      shell_.contentAnimation = unless(NimbarAnimation::easeIn(s.contentOut));
      shell_.setClosing(true);
      shell_.setCompactShown(true);
      shell_.setContentShown(false);
    }
  } else if (size.height() >= oldSize.height() && size.width() >= oldSize.width() && settleWork_) {
    // Only a body that grows or keeps its size in both directions returns here; a shrinking one
    // cancels the old plan and waits its full time again.
    return;  // a growing body keeps the settle time already planned
  }

  cancel();
  if (immediate) {
    lastSettleDelay_ = 0;
    if (settle_) settle_();
    return;
  }
  // The later end wins. Opening with the default settings, the spring needs about 0.62 s and the
  // content 0.06 + 0.2 = 0.26 s, so settling waits 0.62 s.
  const double d = nimbarSpringDuration(spring->response, spring->damping);
  const double g = expanded ? s.contentDelay + s.contentIn : s.contentOut;
  lastSettleDelay_ = std::max(g, d);
  std::weak_ptr<bool> alive = alive_;
  settleWork_ = scheduler_.after(lastSettleDelay_, [this, alive] {
    if (auto a = alive.lock(); a && *a && settle_) settle_();
  });
}

}  // namespace nimbar
