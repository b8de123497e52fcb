#pragma once

#include "core/defaults_store.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// "ZarnNimbar.interface.language": "en" or "zh"; absent follows the
// companion's last locale, else the system.
inline constexpr const char* nimbarLanguageKey = "ZarnNimbar.interface.language";

// true for "en", false for "zh", none for anything else or no value.
std::optional<bool> nimbarLanguageOverride(const DefaultsStore& defaults);

// What a change of language reaches in the running application.
struct NimbarLanguageTargets {
  std::function<void()> languageChanged;  // menus, settings title, panel views
  std::function<void()> bumpSettingsRevision;
};

// Stores "en" or "zh" (any other text removes the override, back to the
// automatic choice) and applies the result at once: when the language
// changes, setNimbarEnglish and languageChanged; in every case the settings
// revision goes up.
void nimbarSetLanguage(const std::string& language, DefaultsStore& defaults,
                       const QStringList& preferredLanguages, const NimbarLanguageTargets& targets);

}  // namespace nimbar
