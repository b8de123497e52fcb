#pragma once

#include <string>

namespace nimbar::test {

// A python3 program for a tmux pane: raw mode, prints "ready", then appends
// every byte it reads, as hex, to the file named by its first argument.
extern const char* const kPaneLoggerScript;

// The hex form in which the pane logger writes `text`.
std::string paneHex(const std::string& text);

}  // namespace nimbar::test
