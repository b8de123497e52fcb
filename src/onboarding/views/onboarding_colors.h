#pragma once

#include <QColor>

namespace nimbar {

// The first-run cards' named colours.
inline QColor onboardingCardFill() { return QColor::fromRgbF(0.075, 0.082, 0.106); }
inline QColor onboardingRowFill() { return QColor::fromRgbF(1, 1, 1, 0.045); }
inline QColor onboardingStroke() { return QColor::fromRgbF(1, 1, 1, 0.09); }
inline QColor onboardingSecondary() { return QColor::fromRgbF(1, 1, 1, 0.66); }
inline QColor onboardingTertiary() { return QColor::fromRgbF(1, 1, 1, 0.5); }
// White at the given opacity (0 to 1).
inline QColor onboardingWhite(double alpha) { return QColor::fromRgbF(1, 1, 1, alpha); }

}  // namespace nimbar
