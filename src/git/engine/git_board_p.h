#pragma once

#include "git/engine/git_board.h"

#include <chrono>
#include <map>
#include <mutex>

namespace nimbar {

// What the board's queue owns: the repository root of each agent folder.
// Touched only on the queue.
struct NimbarGitBoard::QueueState {
  struct Root {
    std::string path;    // empty: no repository
    double askedAt = 0;  // uptime when "no repository" was learnt
  };
  std::map<std::string, Root> toplevels;
  std::function<double()> uptime;
};

// The repository root of a working folder (cached; "no repository" is
// asked again after 30 s). Runs on the board's queue.
std::string gitToplevel(NimbarGitBoard::QueueState& state, const std::string& folder);

// The problem text when git is missing.
std::string gitMissingText();

}  // namespace nimbar
