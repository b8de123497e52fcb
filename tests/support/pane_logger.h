#pragma once

#include <string>

namespace nimbar::test {

// A python3 program for a tmux pane: raw mode, prints "ready", then appends
// every byte it reads, as hex, to the file named by its first argument.
extern const char* const kPaneLoggerScript;

// How long a test waits for the pane or for tmux to answer. Starting tmux and
// python3 takes seconds on a machine busy with parallel tests; a wait ends as
// soon as its condition holds, so a generous bound costs nothing when it passes.
constexpr int kPaneWaitMs = 30000;

// The hex form in which the pane logger writes `text`.
std::string paneHex(const std::string& text);

}  // namespace nimbar::test
