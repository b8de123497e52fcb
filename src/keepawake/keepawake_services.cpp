/*
 * Turns a keep-awake verdict into system, display and lid holds of the power layer. setAwake asks
 * for holds or drops them, the answers arrive through a callback at once or later, and mirror
 * copies what was granted into the public fields. An answer that comes after setAwake has returned
 * is passed on to the owner, who may call setAwake again from there.
 */
#include "keepawake/keepawake_services.h"

#include "core/defaults_store.h"
#include "platform/power_assertions.h"

#include <limits>

namespace nimbar {

using Hold = PowerAssertions::Hold;

KeepAwakeServices::KeepAwakeServices(std::unique_ptr<PowerAssertions> power, DefaultsStore* defaults,
                                     std::function<void(double, std::function<void()>)> later)
    : power_(std::move(power)), defaults_(defaults), later_(std::move(later)) {
  setClamshellSleep = [this](bool disabled) { return lidHold(disabled); };
}

KeepAwakeServices::~KeepAwakeServices() {
  *alive_ = false;
  // Callbacks test alive_ before they touch this object, so it is cleared first and no answer
  // reaches the owner during the teardown.
  stop();
}

std::optional<double> KeepAwakeServices::manualAwakeUntil() const {
  if (!coffee) return std::nullopt;
  if (coffee->until.kind == NimbarCoffeeUntil::Kind::Time) return coffee->until.timeMs;
  return std::numeric_limits<double>::infinity();
}

void KeepAwakeServices::ask(Slot& slot, Hold hold) {
  if (slot.handle || slot.asking || (reacting_ && slot.refused)) return;
  // drop raises the ticket as well, so an answer to a request that was dropped meanwhile finds
  // another number and is ignored.
  const uint64_t ticket = ++slot.ticket;
  slot.asking = true;
  std::weak_ptr<bool> alive = alive_;
  // The slot is captured by reference and is a member of this object, so alive has to be tested
  // before the ticket is read.
  const uint32_t handle = power_->take(hold, [this, alive, &slot, ticket, hold](bool granted) {
    if (!alive.expired() && *alive.lock() && slot.ticket == ticket) answer(slot, hold, granted);
  });
  // The answer may have come inside take: a refusal leaves no handle.
  if (slot.ticket == ticket && (slot.asking || slot.granted)) slot.handle = handle;
  // A grant given inside take ran mirror before the handle was known; this second run publishes
  // the handle.
  mirror();
}

void KeepAwakeServices::answer(Slot& slot, Hold hold, bool granted) {
  slot.asking = false;
  slot.granted = granted;
  slot.refused = !granted;
  if (!granted) slot.handle = 0;
  if (hold == Hold::System) refused = !granted;
  mirror();
  // Inside setAwake the verdict is still being applied, so telling the owner here would start a
  // nested evaluation.
  if (applying_ || !answered) return;
  reacting_ = true;
  answered();
  reacting_ = false;
}

void KeepAwakeServices::drop(Slot& slot) {
  ++slot.ticket;
  if (slot.handle) power_->release(slot.handle);
  slot.handle = 0;
  slot.asking = slot.granted = slot.refused = false;
  mirror();
}

// The published fields follow the granted holds.
void KeepAwakeServices::mirror() {
  keepingAwake = system_.granted;
  sleepAssertion = system_.granted ? system_.handle : 0;
  displayAssertion = display_.granted ? display_.handle : 0;
}

// The lid hold lives while it is held: asking again while held succeeds
// without a second hold; giving it back always succeeds. While the answer
// is still out, lid-closed operation is not on yet.
bool KeepAwakeServices::lidHold(bool on) {
  if (!on) {
    drop(lid_);
    return true;
  }
  ask(lid_, Hold::Lid);
  return lid_.granted;
}

void KeepAwakeServices::setAwake(bool awake, bool display, bool lid) {
  ++applying_;
  const bool want = awake && lid;
  if ((want || keepingLid) && setClamshellSleep && setClamshellSleep(want)) {
    // The key is written only when lid-closed operation changes to on, and it outlives the
    // process. restoreLid finds it if the earlier run ended without switching off.
    if (want && !keepingLid && defaults_) defaults_->set(nimbarLidKey, true);
    if (!want && keepingLid && defaults_) defaults_->remove(nimbarLidKey);
    keepingLid = want;
    if (want) watchLid();
  }
  if (!awake) {
    drop(system_);
    refused = false;
  } else {
    ask(system_, Hold::System);
  }
  // While the system answer is still out, keepingAwake is false, so the display hold waits for a
  // later call.
  if (keepingAwake && display) ask(display_, Hold::Display);
  else drop(display_);
  --applying_;
}

void KeepAwakeServices::watchLid() {
  if (watching_) return;
  watching_ = true;
  std::weak_ptr<bool> alive = alive_;
  power_->watchChanges([this, alive] {
    for (double delay : {0.5, 2.0}) {
      if (!later_) break;
      later_(delay, [this, alive] {
        // The state is tested when the delay ends, because lid-closed operation may have been
        // switched off or the object destroyed since the trigger.
        if (!alive.expired() && *alive.lock() && keepingLid && setClamshellSleep) setClamshellSleep(true);
      });
    }
  });
}

void KeepAwakeServices::restoreLid() {
  if (keepingLid || !defaults_) return;
  if (defaults_->boolean(nimbarLidKey) != true) return;
  // The key goes only after the switch-off succeeded, so a failure leaves it in place for another
  // try at the next start.
  if (setClamshellSleep && setClamshellSleep(false)) defaults_->remove(nimbarLidKey);
}

void KeepAwakeServices::stop() {
  setAwake(false, false, false);
  if (watching_) power_->watchChanges({});
  watching_ = false;
}

}  // namespace nimbar
