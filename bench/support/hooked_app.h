#pragma once

#include "app_process.h"

#include <filesystem>

namespace nimbar::bench {

// The built application with Claude Code's hooks installed and the first-run
// tour done, once it serves its agent socket and has written its pid file
// (aborts when it never does: there is nothing to measure then).
struct HookedApp {
  explicit HookedApp(const std::filesystem::path& program);
  // Fills a home so: for an AppProcess that needs more in its home.
  static void prepare(const std::filesystem::path& home);
  AppProcess process;
  std::filesystem::path socket;
};

}  // namespace nimbar::bench
