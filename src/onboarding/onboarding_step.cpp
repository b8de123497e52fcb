/*
 * Checks stored step numbers and gives the play time of each demo scene.
 */
#include "onboarding/onboarding_step.h"

#include <algorithm>

namespace nimbar {

std::optional<NimbarOnboardingStep> nimbarOnboardingStepFrom(int raw) {
  // The range is tested before the cast: 4 gives `first`, 5 gives nullopt.
  if (raw < 0 || raw >= nimbarOnboardingStepCount) return std::nullopt;
  return static_cast<NimbarOnboardingStep>(raw);
}

double nimbarOnboardingSceneSeconds(int scene) {
  static constexpr double seconds[] = {4.0, 5.0, 5.5, 5.5};
  // A scene of 9 is clamped to 3 and plays 5.5 seconds.
  return seconds[std::clamp(scene, 0, 3)];
}

}  // namespace nimbar
