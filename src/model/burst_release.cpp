/*
 * Adds up noted work and arms the deadline only once the total reaches the burst size.
 */
#include "model/burst_release.h"

namespace nimbar {

NimbarBurstRelease::NimbarBurstRelease(NimbarScheduler& scheduler, std::size_t burst, double quiet,
                                       std::function<void()> giveBack)
    : burst_(burst), quiet_(quiet), giveBack_(std::move(giveBack)), drained_(scheduler, [this] {
        // Cleared first, so work noted inside the callback counts toward the next burst.
        noted_ = 0;
        giveBack_();
      }) {}

void NimbarBurstRelease::note(std::size_t count) {
  noted_ += count;
  if (noted_ >= burst_) drained_.after(quiet_);
}

}  // namespace nimbar
