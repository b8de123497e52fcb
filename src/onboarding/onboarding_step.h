#pragma once

#include <optional>

namespace nimbar {

// The five steps of the first-run flow, in the order they are walked.
enum class NimbarOnboardingStep { welcome = 0, demo = 1, connect = 2, access = 3, first = 4 };

inline constexpr int nimbarOnboardingStepCount = 5;

// The step of a stored raw value; none outside 0 to 4.
std::optional<NimbarOnboardingStep> nimbarOnboardingStepFrom(int raw);

// Play time of a demo scene in seconds (scene clamped to 0 to 3).
double nimbarOnboardingSceneSeconds(int scene);

}  // namespace nimbar
