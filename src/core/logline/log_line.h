#pragma once

#include <string_view>

namespace nimbar {

// Writes "Zarn Nimbar <text>" and a line break to standard error in one
// write, so lines of several threads never mix. Any thread. The program
// logs through core/log.h's logLine, which adds a category's switch; a
// program without Qt (the update helper) calls this one.
void writeLogLine(std::string_view text);

}  // namespace nimbar
