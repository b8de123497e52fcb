#pragma once

#include "agents/hub/agent_hub.h"
#include "temp_home.h"

#include <memory>
#include <optional>

namespace nimbar::test {

// The hub's start, stop and take-back return at once and run on its queue;
// these run the event loop until the queue has done them.

// Whether the hub listens once started.
inline bool startHub(AgentHub& hub) {
  auto listening = std::make_shared<std::optional<bool>>();
  hub.start([listening](bool on) { *listening = on; });
  return waitUntil([&] { return listening->has_value(); }) && **listening;
}

inline bool stopHub(AgentHub& hub) {
  auto stopped = std::make_shared<bool>(false);
  hub.stop([stopped] { *stopped = true; });
  return waitUntil([&] { return *stopped; });
}

// Whether the hub took its socket back (none when the queue never answered).
inline std::optional<bool> takeSocketBack(AgentHub& hub) {
  auto restarted = std::make_shared<std::optional<bool>>();
  hub.ensureListening([restarted](bool again) { *restarted = again; });
  if (!waitUntil([&] { return restarted->has_value(); })) return std::nullopt;
  return *restarted;
}

}  // namespace nimbar::test
