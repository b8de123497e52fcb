#pragma once

#include <functional>
#include <utility>

namespace nimbar {

// Adds `added` to a seam that several layers may fill: when the seam
// already holds work, both run, the earlier first. A layer never drops the
// work of the one before it, and the order of filling decides only the
// order of running.
template <class... Args>
void chainSeam(std::function<void(Args...)>& seam, std::function<void(Args...)> added) {
  if (!added) return;
  if (!seam) {
    seam = std::move(added);
    return;
  }
  seam = [before = std::move(seam), after = std::move(added)](Args... args) {
    before(args...);
    after(args...);
  };
}

}  // namespace nimbar
