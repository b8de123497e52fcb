#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace nimbar {

// An animation the views apply when the fields it goes with change.
struct NimbarAnimation {
  enum class Kind { Spring, EaseOut, EaseIn, Curve };
  Kind kind = Kind::Spring;
  double response = 0;  // spring
  double damping = 0;   // spring
  double duration = 0;  // the others
  double delay = 0;
  QPointF control1, control2;  // curve
  bool operator==(const NimbarAnimation&) const = default;

  static NimbarAnimation spring(double response, double damping);
  static NimbarAnimation easeOut(double duration, double delay = 0);
  static NimbarAnimation easeIn(double duration, double delay = 0);
  static NimbarAnimation curve(double duration, double delay, QPointF c1, QPointF c2);
};

// The shell: the visible body that grows from the collapsed bar into the
// expanded panel. The window does not resize during the motion; the body
// moves inside it. Each animation field is assigned before the published
// fields it goes with, so views find the right animation when they react.
class NimbarShellState : public QObject {
  Q_OBJECT
 public:
  explicit NimbarShellState(QObject* parent = nullptr);

  std::optional<NimbarAnimation> motionAnimation;
  std::optional<NimbarAnimation> compactAnimation;
  std::optional<NimbarAnimation> contentAnimation;

  QSizeF bodySize() const { return bodySize_; }
  double bodyOffset() const { return bodyOffset_; }
  bool expanded() const { return expanded_; }
  bool contentShown() const { return contentShown_; }
  bool closing() const { return closing_; }
  bool contentMounted() const { return contentMounted_; }
  bool compactShown() const { return compactShown_; }

  void setBodySize(QSizeF v);
  void setBodyOffset(double v);
  void setExpanded(bool v);
  void setContentShown(bool v);
  void setClosing(bool v);
  void setContentMounted(bool v);
  void setCompactShown(bool v);

 signals:
  // A published field was assigned (its name).
  void fieldChanged(const char* field);

 private:
  QSizeF bodySize_;
  double bodyOffset_ = 0;
  bool expanded_ = false;
  bool contentShown_ = false;
  bool closing_ = false;
  bool contentMounted_ = false;
  bool compactShown_ = true;
};

// Relative overshoot of a spring with this damping fraction.
double nimbarSpringOvershoot(double damping);
// Time after which a spring stays within 0.1 % of its target, seconds.
double nimbarSpringDuration(double response, double damping);

inline constexpr double nimbarShadowClearance = 32;

// The window frame for a body frame (y grows downwards): room for the shadow
// on the left, right and below, never above (the body hangs from the top).
QRectF nimbarShellWindowRect(const QRectF& bodyRect);

// Decides when the pointer crossing onto the body gives a haptic tick: once
// on entering after having been at least `margin` away, at most every
// `cooldown` seconds. Starts unarmed.
struct NimbarHapticGate {
  static constexpr double margin = 8;
  static constexpr double cooldown = 0.1;
  bool armed = false;
  double last = -1e300;

  bool moved(const QPointF& point, const QRectF& body, double now);
};

}  // namespace nimbar
