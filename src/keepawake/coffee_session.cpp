/*
 * Converts a manual keep-awake session to and from JSON and keeps it under one defaults key.
 * Saving encodes and writes; loading reads, decodes and then discards a time session that has run
 * out. Both directions share one table of case names, and both shift dates between milliseconds
 * since 1970 in memory and seconds since 2001 in storage.
 */
#include "keepawake/coffee_session.h"

#include "core/defaults_store.h"

#include <array>
#include <utility>

namespace nimbar {

namespace {

using UntilKind = NimbarCoffeeUntil::Kind;

// These names are part of the stored format, so renaming one makes sessions saved under the old
// name fail to decode. A kind without an entry would be written as an empty "until" object, which
// the decoder refuses.
const std::array<std::pair<const char*, UntilKind>, 4> kCases = {{
    {"time", UntilKind::Time},
    {"forever", UntilKind::Forever},
    {"focusEnd", UntilKind::FocusEnd},
    {"agentsDone", UntilKind::AgentsDone},
}};

// A JSON number (not a boolean) as a date number.
std::optional<double> dateNumber(const nlohmann::json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// 978307260000 ms is stored as 978307260 - 978307200 = 60 s, and fromStored(60) gives the same
// milliseconds back. Dates before 2001 are stored as negative numbers.
double toStored(double ms) { return ms / 1000.0 - nimbarSeconds1970To2001; }
double fromStored(double seconds) { return (seconds + nimbarSeconds1970To2001) * 1000.0; }

NimbarCoffeeDecoding refuse(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

nlohmann::json nimbarCoffeeJson(const NimbarCoffeeSession& session) {
  nlohmann::json until = nlohmann::json::object();
  for (const auto& [name, kind] : kCases) {
    if (kind != session.until.kind) continue;
    // Only the time case has a payload, under "_0". The others still need their empty object,
    // since the decoder refuses a case whose value is not an object.
    until[name] = kind == UntilKind::Time ? nlohmann::json{{"_0", toStored(session.until.timeMs)}}
                                     : nlohmann::json::object();
  }
  nlohmann::json out = {{"until", until}, {"started", toStored(session.startedMs)}};
  if (session.event) out["event"] = *session.event;
  return out;
}

NimbarCoffeeDecoding decodeNimbarCoffee(const nlohmann::json& value) {
  if (!value.is_object()) return refuse("Expected to decode a keyed container but found something else.");
  auto until = value.find("until");
  if (until == value.end()) return refuse("No value associated with key \"until\".");
  if (!until->is_object()) return refuse("Expected to decode a keyed container for \"until\".");
  auto started = value.find("started");
  if (started == value.end()) return refuse("No value associated with key \"started\".");
  auto startedSeconds = dateNumber(*started);
  if (!startedSeconds) return refuse("Expected to decode Double for \"started\".");

  // Counting all matches, not stopping at the first, is what refuses an "until" that holds two
  // known cases. Unknown keys are not counted.
  const std::pair<const char*, UntilKind>* found = nullptr;
  int count = 0;
  for (const auto& c : kCases)
    if (until->contains(c.first)) found = &c, ++count;
  if (count != 1) return refuse("Invalid number of keys found, expected one.");

  const auto& inner = (*until)[found->first];
  if (!inner.is_object()) return refuse(std::string("Expected to decode a keyed container for \"") + found->first + "\".");
  NimbarCoffeeSession s;
  s.until.kind = found->second;
  if (found->second == UntilKind::Time) {
    auto it = inner.find("_0");
    auto seconds = it == inner.end() ? std::nullopt : dateNumber(*it);
    if (!seconds) return refuse("Expected to decode Double for \"_0\".");
    s.until.timeMs = fromStored(*seconds);
  }
  s.startedMs = fromStored(*startedSeconds);
  // A null event reads as no event; any other value that is not a string refuses the whole
  // session.
  if (auto ev = value.find("event"); ev != value.end() && !ev->is_null()) {
    if (!ev->is_string()) return refuse("Expected to decode String for \"event\".");
    s.event = ev->get<std::string>();
  }
  return {s, {}};
}

void saveNimbarCoffee(const std::optional<NimbarCoffeeSession>& session, DefaultsStore& defaults) {
  if (!session) {
    if (defaults.contains(nimbarCoffeeKey)) defaults.remove(nimbarCoffeeKey);
    return;
  }
  defaults.set(nimbarCoffeeKey, nimbarCoffeeJson(*session));
}

std::optional<NimbarCoffeeSession> loadNimbarCoffee(DefaultsStore& defaults, double nowMs) {
  auto stored = defaults.value(nimbarCoffeeKey);
  if (!stored) return std::nullopt;
  auto decoded = decodeNimbarCoffee(*stored);
  if (!decoded.session) return std::nullopt;
  if (decoded.session->until.kind == UntilKind::Time && decoded.session->until.timeMs <= nowMs) {
    defaults.remove(nimbarCoffeeKey);
    return std::nullopt;
  }
  return decoded.session;
}

}  // namespace nimbar
