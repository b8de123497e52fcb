/*
 * Stores the shell's published fields and supplies the animation values and spring arithmetic used
 * to move them. A setter assigns its field and then emits the field's name, so listeners already
 * read the new value. The spring functions give overshoot and rest time in closed form, and the
 * haptic gate keeps its own small state between pointer moves.
 */
#include "panel/shell_state.h"

#include "core/preferences.h"
#include "panel/compact_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nimbar {

NimbarShellState::NimbarShellState(QObject* parent)
    : QObject(parent),
      bodySize_(NimbarShared::Layout::compactMinWidth, NimbarShared::Layout::compactMinHeight) {}

// The signal goes out even when the value is unchanged, so listeners must cope with repeats.
#define NIMBAR_SHELL_SETTER(Name, member, field) \
  void NimbarShellState::set##Name(decltype(member) v) { \
    member = v;                                             \
    emit fieldChanged(field);                               \
  }
NIMBAR_SHELL_SETTER(BodySize, bodySize_, "bodySize")
NIMBAR_SHELL_SETTER(BodyOffset, bodyOffset_, "bodyOffset")
NIMBAR_SHELL_SETTER(Expanded, expanded_, "expanded")
NIMBAR_SHELL_SETTER(ContentShown, contentShown_, "contentShown")
NIMBAR_SHELL_SETTER(Closing, closing_, "closing")
NIMBAR_SHELL_SETTER(ContentMounted, contentMounted_, "contentMounted")
NIMBAR_SHELL_SETTER(CompactShown, compactShown_, "compactShown")
#undef NIMBAR_SHELL_SETTER

NimbarAnimation NimbarAnimation::spring(double response, double damping) {
  NimbarAnimation a;
  a.kind = Kind::Spring;
  a.response = response;
  a.damping = damping;
  return a;
}

NimbarAnimation NimbarAnimation::easeOut(double duration, double delay) {
  NimbarAnimation a;
  a.kind = Kind::EaseOut;
  a.duration = duration;
  a.delay = delay;
  return a;
}

NimbarAnimation NimbarAnimation::easeIn(double duration, double delay) {
  NimbarAnimation a = easeOut(duration, delay);
  a.kind = Kind::EaseIn;
  return a;
}

NimbarAnimation NimbarAnimation::curve(double duration, double delay, QPointF c1, QPointF c2) {
  NimbarAnimation a = easeOut(duration, delay);
  a.kind = Kind::Curve;
  a.control1 = c1;
  a.control2 = c2;
  return a;
}

double nimbarSpringOvershoot(double damping) {
  // From 1 upwards a spring does not pass its target, and the root below would be zero or
  // undefined. At 0.8 the result is about 0.015.
  if (damping >= 1) return 0;
  const double z = std::max(damping, 0.05);
  return std::exp(-std::numbers::pi * z / std::sqrt(1 - z * z));
}

double nimbarSpringDuration(double response, double damping) {
  // Responses under 0.01 are treated as 0.01, which avoids dividing by zero.
  const double omega = response >= 0.01 ? 2 * std::numbers::pi / response : 628.3185307179587;
  if (damping >= 1) return 9.233413476451586 / omega;
  const double z = std::max(damping, 0.05);
  // Solves for the moment the decaying envelope reaches one thousandth. Response 0.42 and damping
  // 0.8 give about 0.62 s.
  return std::log(1000 / std::sqrt(1 - z * z)) / (z * omega);
}

QRectF nimbarShellWindowRect(const QRectF& body) {
  const double c = nimbarShadowClearance;
  return QRectF(body.x() - c, body.y(), body.width() + 2 * c, body.height() + c);
}

bool NimbarHapticGate::moved(const QPointF& point, const QRectF& body, double now) {
  const QRectF grown = body.adjusted(-margin, -margin, margin, margin);
  if (body.isEmpty() || !nimbarPointer(point, grown)) {
    armed = true;
    return false;
  }
  // When only the cooldown fails, the gate stays armed, so a later move on the body can still
  // tick. In the ring between body and margin nothing changes.
  if (armed && nimbarPointer(point, body) && now - last >= cooldown) {
    armed = false;
    last = now;
    return true;
  }
  return false;
}

}  // namespace nimbar
