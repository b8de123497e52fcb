#pragma once

#include <string>

namespace nimbar {

// A moment in milliseconds since 1970, told apart from a minute-of-day
// value (calendar_rules.h), whose clock text is another function.
struct NimbarMoment {
  double ms = 0;
};

// The hour and minute of a moment on the local clock, "%02d:%02d": the
// map's caption and the keep-awake texts.
std::string nimbarClockText(NimbarMoment moment);

}  // namespace nimbar
