#pragma once

#include "model/tabs.h"

#include <cstdint>
#include <string>

namespace nimbar {

class NimbarModel;


// The fixed round lengths the duration chips offer, in minutes.
inline constexpr std::int64_t nimbarDurationChoices[] = {5, 15, 25, 45};

// The custom length field's text as minutes: an optional sign and decimal
// digits and nothing else, else `selected`; then limited to 1...120.
std::int64_t nimbarCustomMinutes(const std::string& text, std::int64_t selected);

// Starts the timer display: plans the display timer and draws the display
// once.
void installFocusFlow(NimbarModel& model);

}  // namespace nimbar
