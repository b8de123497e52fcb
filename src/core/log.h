#pragma once

#include <string_view>

namespace nimbar {

// Writes one line to the log. Every line begins with "Zarn Nimbar".
void logLine(std::string_view text);

}  // namespace nimbar
