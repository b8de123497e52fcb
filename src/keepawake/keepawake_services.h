#pragma once

#include "keepawake/awake_decision.h"
#include "keepawake/coffee_session.h"
#include "platform/power_assertions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace nimbar {

class DefaultsStore;

// Keep-awake's run-time state: the held power assertions, lid-closed
// operation and the manual session. Main thread only; the model's
// keep-awake actions are the only writers.
class KeepAwakeServices {
 public:
  // `defaults` records lid-closed operation (null: nothing is recorded);
  // `later` runs work on the main queue after a delay in seconds.
  KeepAwakeServices(std::unique_ptr<PowerAssertions> power, DefaultsStore* defaults,
                    std::function<void(double seconds, std::function<void()>)> later);
  ~KeepAwakeServices();
  KeepAwakeServices(const KeepAwakeServices&) = delete;
  KeepAwakeServices& operator=(const KeepAwakeServices&) = delete;

  bool keepingAwake = false;
  uint32_t sleepAssertion = 0;    // the power layer's handle, 0: none
  uint32_t displayAssertion = 0;  // the same for the display
  std::optional<NimbarCoffeeSession> coffee;
  NimbarAwakeDecision::Reason awakeReason;
  bool keepingLid = false;
  // Switches lid-closed operation on (true) or off; success. On Linux it
  // takes or gives back the power layer's lid hold.
  std::function<bool(bool disabled)> setClamshellSleep;
  // The power manager refused the last request for the system hold. Cleared
  // by a grant and when nothing is wanted awake any more.
  bool refused = false;
  // Runs when an answer of the power layer arrives after `setAwake` has
  // returned (a hold granted or refused later): the owner evaluates again
  // and redraws. A hold refused is not asked for again inside that
  // evaluation, only at the next one.
  std::function<void()> answered;

  bool keepingDisplay() const { return displayAssertion != 0; }
  // None without a session; the end for a time session; infinity otherwise.
  std::optional<double> manualAwakeUntil() const;

  // Applies a verdict: lid first, then the system hold, then the display
  // hold (never without the system one). Holds are asked for without
  // waiting; a flag is set only once its hold was granted, and a refused
  // hold is asked for again at the next call.
  void setAwake(bool awake, bool display, bool lid);
  // Registers the re-assertion triggers once: after a wake, a new power
  // source or a screen change, lid-closed operation is asked for again
  // 0.5 s and 2.0 s later while it is on.
  void watchLid();
  // The start-up repair of a lid-closed operation an earlier run left on.
  void restoreLid();
  // Releases everything and stops the triggers.
  void stop();

  PowerAssertions& power() { return *power_; }

 private:
  // One hold: none (no handle), asked for (a handle, not granted) or held.
  struct Slot {
    uint32_t handle = 0;
    bool asking = false;  // asked for; the handle may not be known yet
    bool granted = false;
    bool refused = false;  // the last answer was no
    uint64_t ticket = 0;   // answers to an older request are ignored
  };
  bool lidHold(bool on);
  void ask(Slot& slot, PowerAssertions::Hold hold);
  void answer(Slot& slot, PowerAssertions::Hold hold, bool granted);
  void drop(Slot& slot);
  void mirror();

  Slot system_, display_, lid_;
  int applying_ = 0;      // inside setAwake
  bool reacting_ = false;  // inside the owner's answered()

  std::unique_ptr<PowerAssertions> power_;
  DefaultsStore* defaults_;
  std::function<void(double, std::function<void()>)> later_;
  bool watching_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbar
