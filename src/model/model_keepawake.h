#pragma once

#include "keepawake/awake_decision.h"
#include "keepawake/keepawake_services.h"
#include "keepawake/machine_state.h"
#include "model/scheduler.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarModel;
class PowerAssertions;

// The model's keep-awake state: the services, the pending release, the
// 15 s timer and the throttled readers of the machine's state.
struct NimbarKeepAwake {
  NimbarKeepAwake(NimbarModel& model, std::unique_ptr<PowerAssertions> power);

  KeepAwakeServices services;
  NimbarWork awakeRelease;  // the pending delayed release
  NimbarWork coffeeTimer;   // the next 15 s tick; none while stopped
  // The last evaluation wanted the computer awake.
  bool wantsAwake = false;
  // The power manager's refusal has been told to the user.
  bool refusalTold = false;

  // The machine's state; tests replace the readers. Power is read at most
  // once a second, the running applications at most every 2 s.
  std::function<NimbarPowerState()> readPower = [] { return nimbarPowerState(); };
  std::function<std::vector<NimbarRunningApp>()> readApps = [reader = std::make_shared<NimbarRunningAppsReader>()] {
    return reader->read();
  };
  NimbarPowerState power;
  double powerReadAt = -std::numeric_limits<double>::infinity();
  // Where the running applications are read: empty reads them in place;
  // the app reads them off the main thread, so an evaluation never waits
  // for /proc and uses the last list until the next one arrives.
  std::function<void(std::function<void()>)> readAppsOffMain;
  bool appsReading = false;
  bool appsFresh = false;  // a new list arrived: match it again
  std::vector<NimbarRunningApp> apps;
  double appsReadAt = -std::numeric_limits<double>::infinity();
  // The rules as last parsed, from the text they were parsed from, and the
  // matches of the last list against them.
  std::string appsRulesText;
  std::vector<std::string> appsRules;
  std::vector<std::string> appsMatched;
};

// Gives the model keep-awake (the desktop's power holds when `power` is
// null).
void installKeepAwake(NimbarModel& model, std::unique_ptr<PowerAssertions> power = nullptr);

// ---- What the agent services call ----
// At their start: repairs a lid left on, loads the stored session when none
// is held, evaluates once and starts the 15 s timer. Nothing for a preview.
void startKeepAwake(NimbarModel& model);
// The 60 s services tick and the step after every applied agent event.
void keepAwakeTick(NimbarModel& model);
// At their stop: releases every hold and stops the timer and the triggers.
void stopKeepAwake(NimbarModel& model);
// Fills the agent services' keep-awake seams (start, tick, stop, manual
// session) with the functions above; seams already filled stay.
void connectKeepAwakeServices(NimbarModel& model);

// ---- Actions (main thread) ----
NimbarAwakeInputs awakeInputs(NimbarModel& model, double nowMs);
void updateKeepAwake(NimbarModel& model, double nowMs);
// Starts a session (none ends the one held).
void startCoffee(NimbarModel& model, std::optional<NimbarCoffeeUntil> until,
                 std::optional<std::string> event = std::nullopt);
void toggleCoffee(NimbarModel& model);
// None ends; infinity starts a session without end; else until that time.
void setManualAwake(NimbarModel& model, std::optional<double> untilMs);
void setCoffeeAdvanced(NimbarModel& model, bool on);
void coffeeEnded(NimbarModel& model, const NimbarAwakeDecision::Reason& reason);

// ---- What the views read ----
bool coffeeBadge(const NimbarModel& model);
struct NimbarCoffeeStatus {
  std::string title;
  std::string detail;
  bool active = false;
  bool refused = false;  // wanted awake, but the power manager said no
};
NimbarCoffeeStatus coffeeStatus(const NimbarModel& model);
// The keep-awake state, or null before install.
const KeepAwakeServices* keepAwakeServices(const NimbarModel& model);
// Whether the computer is kept awake now, for whatever reason: the on state
// of the keep-awake buttons.
bool keepingAwake(const NimbarModel& model);


}  // namespace nimbar
