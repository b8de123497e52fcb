/*
 * Turns the host's JSON into plugin cards, holds them in one shared model, and sends button
 * presses back as JSON. An update is decoded in full before the model is touched, so a bad list
 * changes nothing; a good one replaces the cards, emits changed() and then runs the extra hook. A
 * press goes the opposite way, from send() to the callback that pluginSurfacesInstall stored.
 * Sleep and wake notices are a separate path that shares no state with the cards.
 */
#include "companion/plugins/plugin_surfaces.h"

#include "core/json/json_read.h"
#include "platform/session_watch.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace nimbar {

using nlohmann::json;

namespace {

// Thrown by the helpers below at the first bad member and caught in decodePluginCards, so nested
// decoding needs no error checks at each level.
struct Reject {};

const json& need(const json& object, const char* key) {
  const json* member = jsonMember(object, key);
  if (!member) throw Reject{};
  return *member;
}

std::string text(const json& object, const char* key) {
  const json& v = need(object, key);
  if (!v.is_string()) throw Reject{};
  return v.get<std::string>();
}

// An unsigned 64-bit integer as the parser read it: never through a double.
uint64_t counter(const json& object, const char* key) {
  const json& v = need(object, key);
  if (!v.is_number_unsigned()) throw Reject{};
  return v.get<uint64_t>();
}

PluginProjection projection(const json& p) {
  if (!p.is_object()) throw Reject{};
  PluginProjection out{text(p, "surface"), text(p, "title"), text(p, "text"), std::nullopt, {}};
  // A missing or null deadline means no countdown, but any other non-number rejects the list.
  if (const json* d = jsonMember(p, "deadline"); d && !d->is_null()) {
    if (!d->is_number()) throw Reject{};
    out.deadline = d->get<double>();
  }
  const json& actions = need(p, "actions");
  if (!actions.is_array()) throw Reject{};
  for (const auto& a : actions) {
    if (!a.is_object()) throw Reject{};
    out.actions.push_back({text(a, "command"), text(a, "label")});
  }
  return out;
}

PluginSurfaceCallback& callbackSlot() {
  static PluginSurfaceCallback callback = nullptr;
  return callback;
}

std::function<void()>& changedSlot() {
  static std::function<void()> changed;
  return changed;
}

}  // namespace

std::optional<std::vector<PluginSurfaceCard>> decodePluginCards(std::string_view text_) {
  auto parsed = parseJson(text_);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<PluginSurfaceCard> cards;
  try {
    for (const auto& c : *parsed) {
      if (!c.is_object()) return std::nullopt;
      cards.push_back({text(c, "id"), text(c, "instance"), counter(c, "workspaceEpoch"), counter(c, "revision"),
                       projection(need(c, "projection"))});
    }
  } catch (const Reject&) {
    return std::nullopt;
  }
  return cards;
}

std::string pluginActionJson(const PluginSurfaceCard& card, const std::string& command) {
  json action = {{"id", card.id},
                 {"instance", card.instance},
                 {"workspaceEpoch", card.workspaceEpoch},
                 {"revision", card.revision},
                 {"surface", card.projection.surface},
                 {"command", command}};
  // Bytes that are not UTF-8 would make dump() throw by default; replace writes U+FFFD instead.
  return action.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string pluginCountdownText(double deadlineMs, double nowMs) {
  // A deadline of 90500 at time 0 gives 90.5, rounded up to 91 and shown as 01:31. A NaN
  // difference becomes 0 here, because std::max keeps its first argument when the comparison is
  // false.
  const double remaining = std::max(0.0, std::ceil(deadlineMs / 1000.0 - nowMs / 1000.0));
  // Infinity shows as 00:00, and the cap at 1e15 keeps the cast within long long.
  const long long seconds = std::isfinite(remaining) ? static_cast<long long>(std::min(remaining, 1e15)) : 0;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", seconds / 60, seconds % 60);
  return buffer;
}

PluginSurfaceModel& PluginSurfaceModel::shared() {
  static auto* model = new PluginSurfaceModel();
  return *model;
}

std::vector<PluginSurfaceCard> PluginSurfaceModel::cards(const std::string& surface) const {
  std::vector<PluginSurfaceCard> out;
  for (const auto& c : cards_)
    if (c.projection.surface == surface) out.push_back(c);
  return out;
}

void PluginSurfaceModel::setCards(std::vector<PluginSurfaceCard> cards) {
  cards_ = std::move(cards);
  emit changed();
}

void PluginSurfaceModel::send(const PluginSurfaceCard& card, const std::string& command) const {
  // The text lives only until the callback returns, so a callback that needs it later must copy
  // it.
  if (auto callback = callbackSlot()) callback(pluginActionJson(card, command).c_str());
}

void pluginSurfacesInstall(PluginSurfaceCallback callback) { callbackSlot() = callback; }

void pluginSurfacesUpdate(const char* json_) {
  if (!json_) return;
  auto cards = decodePluginCards(json_);
  if (!cards) return;
  PluginSurfaceModel::shared().setCards(std::move(*cards));
  if (changedSlot()) changedSlot()();
}

void setPluginSurfacesChanged(std::function<void()> changed) { changedSlot() = std::move(changed); }

void pluginPowerInstall(PluginPowerCallback callback, std::function<std::unique_ptr<SessionWatch>()> watch) {
  static std::unique_ptr<SessionWatch> installed;
  // Only a watch that was really made blocks later calls; after a null callback or a failed make,
  // another call can still install.
  if (installed || !callback) return;
  installed = watch ? watch() : makeSessionWatch();
  if (!installed) return;
  SessionWatch::Handlers handlers;
  handlers.willSleep = [callback] { callback(true); };
  handlers.didWake = [callback] { callback(false); };
  installed->start(std::move(handlers));
}

}  // namespace nimbar
