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
  stop();
}

std::optional<double> KeepAwakeServices::manualAwakeUntil() const {
  if (!coffee) return std::nullopt;
  if (coffee->until.kind == NimbarCoffeeUntil::Kind::Time) return coffee->until.timeMs;
  return std::numeric_limits<double>::infinity();
}

// The lid hold lives while it is held: asking again while held succeeds
// without a second hold; giving it back always succeeds.
bool KeepAwakeServices::lidHold(bool on) {
  if (!on) {
    power_->release(lidAssertion_);
    lidAssertion_ = 0;
    return true;
  }
  if (!lidAssertion_) lidAssertion_ = power_->take(Hold::Lid);
  return lidAssertion_ != 0;
}

void KeepAwakeServices::setAwake(bool awake, bool display, bool lid) {
  const bool want = awake && lid;
  if ((want || keepingLid) && setClamshellSleep && setClamshellSleep(want)) {
    if (want && !keepingLid && defaults_) defaults_->set(nimbarLidKey, true);
    if (!want && keepingLid && defaults_) defaults_->remove(nimbarLidKey);
    keepingLid = want;
    if (want) watchLid();
  }
  if (!awake) {
    if (keepingAwake) power_->release(sleepAssertion);
    sleepAssertion = 0;
    keepingAwake = false;
  } else if (!keepingAwake) {
    sleepAssertion = power_->take(Hold::System);
    keepingAwake = sleepAssertion != 0;
  }
  if (keepingAwake && display) {
    if (!displayAssertion) displayAssertion = power_->take(Hold::Display);
    return;
  }
  if (displayAssertion) power_->release(displayAssertion);
  displayAssertion = 0;
}

void KeepAwakeServices::watchLid() {
  if (watching_) return;
  watching_ = true;
  std::weak_ptr<bool> alive = alive_;
  power_->watchChanges([this, alive] {
    for (double delay : {0.5, 2.0}) {
      if (!later_) break;
      later_(delay, [this, alive] {
        if (!alive.expired() && *alive.lock() && keepingLid && setClamshellSleep) setClamshellSleep(true);
      });
    }
  });
}

void KeepAwakeServices::restoreLid() {
  if (keepingLid || !defaults_) return;
  if (defaults_->boolean(nimbarLidKey) != true) return;
  if (setClamshellSleep && setClamshellSleep(false)) defaults_->remove(nimbarLidKey);
}

void KeepAwakeServices::stop() {
  setAwake(false, false, false);
  if (watching_) power_->watchChanges({});
  watching_ = false;
}

}  // namespace nimbar
