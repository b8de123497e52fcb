#pragma once

#include "core/preferences.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace nimbar {

class DefaultsStore;

// Keys of earlier layouts of the stored preferences, newest first. They are
// read by the migration only, never written or removed.
inline constexpr std::array<const char*, 7> nimbarOlderPreferencesKeys{
    "ZarnNimbar.preferences.v7", "ZarnNimbar.preferences.v6", "ZarnNimbar.preferences.v5",
    "ZarnNimbar.preferences.v4", "ZarnNimbar.preferences.v3", "ZarnNimbar.preferences.v2",
    "ZarnNimbar.preferences.v1"};

// Lenient reading of a stored record: a JSON object, or a text holding one.
// Missing keys take their defaults; one value of the wrong JSON type (null
// included) makes the whole record unreadable (none). Two old compact-layout
// defaults are upgraded.
std::optional<NimbarPreferences> decodeNimbarPreferences(const nlohmann::json& stored);

// Upgrades a record read under an older key (`from`, compared exactly).
NimbarPreferences migrateNimbarPreferences(NimbarPreferences prefs, const std::string& from);

// The record stored under nimbarPreferencesKey, else the first older key
// that holds data, migrated and written under the current key. None when
// nothing usable is stored: the defaults stay in force and nothing is
// written (a first older key that is unreadable stops the search). Stored
// data under the current key that cannot be read is kept aside under a
// suffixed key (logged) before anything may overwrite it.
std::optional<NimbarPreferences> loadNimbarPreferences(DefaultsStore& store);

// The Codex history folder setting: empty (the default folder), "~", or at
// most 4,096 characters without NUL that begin with "~/" or "/".
bool agentValidCodexHistoryHome(const std::string& value);

// The text under `key` of the record stored under nimbarPreferencesKey,
// read straight from the store (any thread); none when the record is
// missing or unreadable or the value is not text.
std::optional<std::string> storedNimbarPreferenceText(DefaultsStore& store, const std::string& key);

// Stores the encoded record under nimbarPreferencesKey; false, storing
// nothing, for a record that cannot be written as JSON (text that is not
// UTF-8).
bool saveNimbarPreferences(DefaultsStore& store, const NimbarPreferences& prefs);

// Why a validated edit was refused.
using NimbarPreferenceRefusal = std::variant<NimbarPreferenceError, NimbarPreferenceDecodingError>;

// A validated edit of `current`: every patch key must name a field, the
// merged record must decode strictly, and the whole record must pass every
// rule. Gives the new record or the refusal.
std::variant<NimbarPreferences, NimbarPreferenceRefusal> applyNimbarPreferencesPatch(
    const NimbarPreferences& current, const nlohmann::json& patch);

// The preferences object sent to the host: the 97 keys, "available": true,
// and every key of the agent hook status (which wins a clash).
nlohmann::json nimbarPreferencesObject(const NimbarPreferences& prefs,
                                       const nlohmann::json& agentHookStatus);

}  // namespace nimbar
