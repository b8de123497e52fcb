#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbar {

class DefaultsStore;

// User-defaults keys of keep-awake.
inline constexpr const char* nimbarCoffeeKey = "ZarnNimbar.coffee";
inline constexpr const char* nimbarCoffeeAdvancedKey = "ZarnNimbar.coffee.advanced";
inline constexpr const char* nimbarLidKey = "ZarnNimbar.lidAwake";

// Seconds between 1970-01-01 and 2001-01-01 (UTC): the stored date numbers
// count from the later one.
inline constexpr double nimbarSeconds1970To2001 = 978307200.0;

// When a manual keep-awake session ends. Times are ms since 1970.
struct NimbarCoffeeUntil {
  enum class Kind { Time, Forever, FocusEnd, AgentsDone };
  Kind kind = Kind::Forever;
  double timeMs = 0;  // only for Time

  static NimbarCoffeeUntil time(double ms) { return {Kind::Time, ms}; }
  static NimbarCoffeeUntil untilStopped() { return {Kind::Forever, 0}; }
  static NimbarCoffeeUntil focusEnd() { return {Kind::FocusEnd, 0}; }
  static NimbarCoffeeUntil agentsDone() { return {Kind::AgentsDone, 0}; }
  bool operator==(const NimbarCoffeeUntil&) const = default;
};

// One manual keep-awake session.
struct NimbarCoffeeSession {
  NimbarCoffeeUntil until;
  double startedMs = 0;
  // The calendar event whose end the session waits for (then `until` is
  // its end time).
  std::optional<std::string> event;
  bool operator==(const NimbarCoffeeSession&) const = default;
};

// The stored JSON form: {"until": {"<case>": {...}}, "started": <seconds
// since 2001>, "event": "..."}; no "event" key without an event.
nlohmann::json nimbarCoffeeJson(const NimbarCoffeeSession& session);

// Decodes the stored form; on refusal the session is empty and `error`
// says why (a wrong number of case keys reads "Invalid number of keys
// found, expected one.").
struct NimbarCoffeeDecoding {
  std::optional<NimbarCoffeeSession> session;
  std::string error;
};
NimbarCoffeeDecoding decodeNimbarCoffee(const nlohmann::json& value);

// Stores the session under nimbarCoffeeKey; none removes the key.
void saveNimbarCoffee(const std::optional<NimbarCoffeeSession>& session, DefaultsStore& defaults);

// The stored session: none when nothing is stored or it does not decode
// (the stored value stays then); a time session whose end is at or before
// `nowMs` is removed and none returned.
std::optional<NimbarCoffeeSession> loadNimbarCoffee(DefaultsStore& defaults, double nowMs);

}  // namespace nimbar
