#pragma once

#include "model/scheduler.h"

#include <cstddef>
#include <functional>

namespace nimbar {

// Gives memory back after a burst: once at least `burst` pieces of work
// were noted since the last give-back and none came for `quiet` seconds,
// `giveBack` runs once. Noting plans at most one timer however many come.
class NimbarBurstRelease {
 public:
  NimbarBurstRelease(NimbarScheduler& scheduler, std::size_t burst, double quiet, std::function<void()> giveBack);

  void note(std::size_t count = 1);

 private:
  std::size_t burst_;
  double quiet_;
  std::function<void()> giveBack_;
  std::size_t noted_ = 0;
  NimbarDeadline drained_;
};

}  // namespace nimbar
