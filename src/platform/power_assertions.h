#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace nimbar {

// Holds against idle sleep for keep-awake.
//
// System: logind's "idle" inhibitor and the desktop's automatic-suspend
// inhibitor, asked for together; the hold is granted when either is (a
// desktop session without logind still holds through its own power
// manager). Never a "sleep" lock: a suspend the user asks for always goes
// ahead. Display: the screen saver's inhibit, on the session bus.
// Lid: logind's "handle-lid-switch" inhibitor. A hold lives as long as its
// handle (or the process): nothing outlives the process.
//
// Nothing here waits for a service: a hold is asked for and its answer
// arrives later on the main thread. A service gets at most 1 s to answer;
// one that stayed silent is not asked again for 15 s. A missing service
// never blocks or crashes: the hold is simply refused.
class PowerAssertions {
 public:
  enum class Hold { System, Display, Lid };

  virtual ~PowerAssertions() = default;

  // Asks for one hold and returns its handle (above 0) at once. `answered`
  // runs once, on the main thread, with whether the hold was granted; it
  // may run before `take` returns, and never runs after the handle was
  // released. A refused hold is gone: its handle needs no release.
  virtual uint32_t take(Hold hold, std::function<void(bool granted)> answered) = 0;
  // Gives a hold back, also one still waiting for its answer (what the
  // answer grants later is given back at once); 0 and unknown handles do
  // nothing.
  virtual void release(uint32_t handle) = 0;
  // Calls `changed` on the main thread after a wake from sleep, a change of
  // the power source or of the screens; replaces an earlier handler, an
  // empty one stops watching.
  virtual void watchChanges(std::function<void()> changed) = 0;
};

// The desktop's holds on the system and session buses.
std::unique_ptr<PowerAssertions> makePowerAssertions();

}  // namespace nimbar
