#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace nimbar {

// Holds against idle sleep for keep-awake.
//
// System: logind's "idle" inhibitor, plus the desktop's automatic-suspend
// inhibitor where the desktop offers one. Never a "sleep" lock: a suspend
// the user asks for always goes ahead. Display: the screen saver's inhibit.
// Lid: logind's "handle-lid-switch" inhibitor. A hold lives as long as its
// handle (or the process): nothing outlives the process.
//
// Every call waits at most 1 s for a service; a service that stayed silent
// is not asked again for 15 s. A missing service never blocks or crashes:
// the hold is simply refused.
class PowerAssertions {
 public:
  enum class Hold { System, Display, Lid };

  virtual ~PowerAssertions() = default;

  // Takes one hold: its handle (above 0) when granted, 0 when refused or
  // when nothing here offers it.
  virtual uint32_t take(Hold hold) = 0;
  // Gives a hold back; 0 and unknown handles do nothing.
  virtual void release(uint32_t handle) = 0;
  // Calls `changed` on the main thread after a wake from sleep, a change of
  // the power source or of the screens; replaces an earlier handler, an
  // empty one stops watching.
  virtual void watchChanges(std::function<void()> changed) = 0;
};

// The desktop's holds on the system and session buses.
std::unique_ptr<PowerAssertions> makePowerAssertions();

}  // namespace nimbar
