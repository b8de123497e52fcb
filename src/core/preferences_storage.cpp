#include "core/preferences_storage.h"

#include "core/defaults_store.h"
#include "core/json/json_read.h"
#include "core/language.h"
#include "core/log.h"

namespace nimbar {

namespace {

namespace defaults = NimbarShared::Preferences;

// The stored object itself, or the object held as JSON text.
std::optional<nlohmann::json> storedObject(const nlohmann::json& stored) {
  if (stored.is_object()) return stored;
  if (!stored.is_string()) return std::nullopt;
  auto parsed = parseJson(stored.get_ref<const std::string&>());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

bool textIs(const nlohmann::json& object, const char* key, std::string_view text) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

// Compact-layout defaults of earlier versions, judged on what was stored.
void upgradeCompactLayout(const nlohmann::json& stored, NimbarPreferences& prefs) {
  if (textIs(stored, "layoutCompactLeft", "map") &&
      textIs(stored, "layoutCompactRight", "focus,journal,cat")) {
    prefs.layoutCompactLeft = "";
    prefs.layoutCompactRight = "coffee,git";
  }
  if (textIs(stored, "layoutCompactExtras", "attention,usage,count"))
    prefs.layoutCompactExtras = std::string(defaults::layoutCompactExtras);
}

void resetAnimationTuning(NimbarPreferences& p) {
  p.openSpring = defaults::openSpring;
  p.openDamping = defaults::openDamping;
  p.closeSpring = defaults::closeSpring;
  p.closeDamping = defaults::closeDamping;
  p.hoverScale = defaults::hoverScale;
  p.hoverCooldown = defaults::hoverCooldown;
  p.leaveDelay = defaults::leaveDelay;
  p.contentDelay = defaults::contentDelay;
  p.contentIn = defaults::contentIn;
  p.contentOut = defaults::contentOut;
  p.contentScale = defaults::contentScale;
  p.exitBlur = defaults::exitBlur;
}

// Unreadable data under the current key is never overwritten unseen: it
// moves to the first free key of the form "<key>.unreadable[.N]" and leaves
// the current key, so the next start neither reads nor copies it again. A
// value already kept aside is not kept twice.
void moveUnreadableAside(DefaultsStore& store, const nlohmann::json& stored) {
  std::string aside = std::string(nimbarPreferencesKey) + ".unreadable";
  for (int n = 2;; ++n) {
    const auto kept = store.value(aside);
    if (!kept) break;
    if (*kept == stored) {
      aside.clear();
      break;
    }
    aside = std::string(nimbarPreferencesKey) + ".unreadable." + std::to_string(n);
  }
  // The copy and the removal go into the same write of the file.
  if (!aside.empty()) store.set(aside, stored);
  store.remove(nimbarPreferencesKey);
  logLine(logCore(), "stored preferences unreadable, kept aside under " +
                         (aside.empty() ? std::string("an earlier key") : aside));
}

}  // namespace

std::optional<NimbarPreferences> decodeNimbarPreferences(const nlohmann::json& stored) {
  auto object = storedObject(stored);
  if (!object) return std::nullopt;
  auto merged = encodeNimbarPreferences(NimbarPreferences());
  for (const auto& [key, value] : object->items()) merged[key] = value;
  // The alternative cue set was once stored as "vibe".
  if (merged["tone"] == "vibe") merged["tone"] = "classic";
  auto decoded = decodeNimbarPreferencesStrict(merged);
  auto* prefs = std::get_if<NimbarPreferences>(&decoded);
  if (!prefs) return std::nullopt;
  upgradeCompactLayout(*object, *prefs);
  return *prefs;
}

NimbarPreferences migrateNimbarPreferences(NimbarPreferences prefs, const std::string& from) {
  if (from == "ZarnNimbar.preferences.v7") {
    if (prefs.delay == 0.2) prefs.delay = defaults::delay;
    return prefs;
  }
  prefs.delay = defaults::delay;
  resetAnimationTuning(prefs);
  if (from == "ZarnNimbar.preferences.v6") return prefs;
  prefs.enabled = true;
  if (from == "ZarnNimbar.preferences.v5") return prefs;
  prefs.width = 670;
  return prefs;
}

std::optional<std::string> storedNimbarPreferenceText(DefaultsStore& store, const std::string& key) {
  auto current = store.value(nimbarPreferencesKey);
  auto object = current ? storedObject(*current) : std::nullopt;
  if (!object) return std::nullopt;
  auto it = object->find(key);
  if (it == object->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<NimbarPreferences> loadNimbarPreferences(DefaultsStore& store) {
  if (auto current = store.value(nimbarPreferencesKey)) {
    if (auto prefs = decodeNimbarPreferences(*current)) return nimbarPreferencesWithinRules(*prefs);
    moveUnreadableAside(store, *current);
  }
  for (const char* key : nimbarOlderPreferencesKeys) {
    auto stored = store.value(key);
    if (!stored) continue;
    auto prefs = decodeNimbarPreferences(*stored);
    if (!prefs) return std::nullopt;
    auto migrated = nimbarPreferencesWithinRules(migrateNimbarPreferences(*prefs, key));
    saveNimbarPreferences(store, migrated);
    return migrated;
  }
  return std::nullopt;
}

bool saveNimbarPreferences(DefaultsStore& store, const NimbarPreferences& prefs) {
  auto encoded = encodeNimbarPreferences(prefs);
  // A text that is not UTF-8 cannot be written as JSON; storing it would
  // make every later write of the whole store fail, so the save is skipped.
  try {
    (void)encoded.dump();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  store.set(nimbarPreferencesKey, std::move(encoded));
  return true;
}

std::variant<NimbarPreferences, NimbarPreferenceRefusal> applyNimbarPreferencesPatch(
    const NimbarPreferences& current, const nlohmann::json& patch) {
  if (!patch.is_object()) return NimbarPreferenceRefusal{NimbarPreferenceError::invalid};
  auto merged = encodeNimbarPreferences(current);
  for (const auto& [key, value] : patch.items()) {
    if (!merged.contains(key)) return NimbarPreferenceRefusal{NimbarPreferenceError::invalid};
    merged[key] = value;
  }
  auto decoded = decodeNimbarPreferencesStrict(merged);
  if (auto* error = std::get_if<NimbarPreferenceDecodingError>(&decoded))
    return NimbarPreferenceRefusal{*error};
  auto& candidate = std::get<NimbarPreferences>(decoded);
  if (!nimbarPreferencesValid(candidate))
    return NimbarPreferenceRefusal{NimbarPreferenceError::invalid};
  return candidate;
}

nlohmann::json nimbarPreferencesObject(const NimbarPreferences& prefs,
                                       const nlohmann::json& agentHookStatus) {
  auto object = encodeNimbarPreferences(prefs);
  object["available"] = true;
  if (agentHookStatus.is_object())
    for (const auto& [key, value] : agentHookStatus.items()) object[key] = value;
  return object;
}

}  // namespace nimbar
