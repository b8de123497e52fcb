/*
 * Returns the scripted full-screen answer while counting queries, and lets change() call the
 * callback last given to watch().
 */
#include "platform/window_probe_fake.h"

namespace nimbar {

std::optional<bool> FakeWindowProbe::fullscreenOn(const QRect&) {
  ++fullscreenQueries;
  return fullscreen;
}

bool FakeWindowProbe::watch(std::function<void()> changed) {
  changed_ = std::move(changed);
  return true;
}

void FakeWindowProbe::change() {
  if (changed_) changed_();
}

}  // namespace nimbar
