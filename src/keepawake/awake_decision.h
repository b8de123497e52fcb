#pragma once

#include "keepawake/coffee_session.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

struct NimbarEvent;
struct NimbarPreferences;

// What the keep-awake decision looks at.
struct NimbarAwakeInputs {
  double nowMs = 0;
  bool aiRunning = false;     // a session is busy or needs the user
  bool focusRunning = false;  // the host's timer runs
  std::vector<std::string> appsRunning;  // running apps that match the app list
  bool onBattery = false;
  std::optional<int> batteryPercent;
  bool operator==(const NimbarAwakeInputs&) const = default;
};

// The keep-awake verdict.
struct NimbarAwakeDecision {
  struct Reason {
    enum class Kind { App, LowBattery, Manual, Ai, Focus, None };
    Kind kind = Kind::None;
    std::string app;  // App: the first matching application
    int percent = 0;  // LowBattery: the battery's charge

    static Reason none() { return {}; }
    static Reason of(Kind k) { return {k, {}, 0}; }
    static Reason appRunning(std::string name) { return {Kind::App, std::move(name), 0}; }
    static Reason lowBattery(int p) { return {Kind::LowBattery, {}, p}; }
    bool operator==(const Reason&) const = default;
  };

  bool awake = false;
  bool display = false;
  Reason reason;
  bool manualEnded = false;  // a session exists but no longer holds
  bool lid = false;          // lid-closed operation (active manual sessions only)
  bool operator==(const NimbarAwakeDecision&) const = default;
};

// The full rule set: battery floor, manual session, power only, AI, focus,
// apps; the first that matches wins.
NimbarAwakeDecision nimbarAwakeDecision(const std::optional<NimbarCoffeeSession>& session,
                                        const NimbarPreferences& pref, const NimbarAwakeInputs& inputs);

// Without the advanced switch only a manual session keeps awake, always
// with display and lid, and no battery floor.
NimbarAwakeDecision nimbarCoffeeDecision(const std::optional<NimbarCoffeeSession>& session,
                                         const NimbarPreferences& pref, const NimbarAwakeInputs& inputs,
                                         bool advanced);

// The app list of the preferences: split at commas, full-width commas and
// line breaks, trimmed, empty pieces dropped; order, duplicates and case kept.
std::vector<std::string> nimbarAwakeAppRules(const std::string& text);

struct NimbarRunningApp {
  std::string name;    // the executable's base name
  std::string bundle;  // the desktop-file id, empty when unknown
  bool operator==(const NimbarRunningApp&) const = default;
};

// The names of the running apps whose name or bundle equals a rule (letter
// case ignored), in running order, each once.
std::vector<std::string> nimbarRunningAwakeApps(const std::vector<std::string>& rules,
                                                const std::vector<NimbarRunningApp>& running);

// The event under way at `nowMs` (local clock, whole minutes) that ends
// first; the earliest listed on a tie.
std::optional<NimbarEvent> nimbarCurrentEvent(const std::vector<NimbarEvent>& events, double nowMs);

// The end of an event of today as a local calendar time: `endMin` minutes of
// the local day of `nowMs` (1440 is the next midnight), in ms since 1970.
double nimbarEventEndMs(double endMin, double nowMs);

// The half hours of today's local clock after `nowMs`, up to 23:30.
std::vector<double> nimbarCoffeeClockChoices(double nowMs);

}  // namespace nimbar
