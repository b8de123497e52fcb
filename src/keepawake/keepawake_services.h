#pragma once

#include "keepawake/awake_decision.h"
#include "keepawake/coffee_session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace nimbar {

class DefaultsStore;
class PowerAssertions;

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

  bool keepingDisplay() const { return displayAssertion != 0; }
  // None without a session; the end for a time session; infinity otherwise.
  std::optional<double> manualAwakeUntil() const;

  // Applies a verdict: lid first, then the system hold, then the display
  // hold (never without the system one). A flag is set only when its hold
  // was granted; a refused hold is asked for again at the next call.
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
  bool lidHold(bool on);

  std::unique_ptr<PowerAssertions> power_;
  DefaultsStore* defaults_;
  std::function<void(double, std::function<void()>)> later_;
  uint32_t lidAssertion_ = 0;
  bool watching_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbar
