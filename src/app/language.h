#pragma once

#include "core/defaults_store.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// "ZarnNimbar.interface.language": "en" or "zh"; absent follows the system.
inline constexpr const char* kNimbarLanguageKey = "ZarnNimbar.interface.language";
// The locale the companion application reported last.
inline constexpr const char* kNimbarLastLocaleKey = "ZarnNimbar.interface.lastLocale";

// true for "en", false for "zh", none for anything else or no value.
std::optional<bool> nimbarLanguageOverride(const DefaultsStore& defaults);

// The language without an override: the companion's last locale, else the
// first preferred system language, else "zh"; English unless it begins "zh".
bool nimbarAutomaticEnglish(const DefaultsStore& defaults,
                            const std::vector<std::string>& systemLanguages);

// The system's preferred languages, most preferred first ($LANGUAGE, then
// the locale Qt reports).
std::vector<std::string> nimbarSystemLanguages();

// What a change of language reaches in the running application.
struct NimbarLanguageTargets {
  std::function<bool()> english;            // the language shown now
  std::function<void(bool)> setEnglish;     // switches every later text
  std::function<void()> languageChanged;    // menus, settings title, panel views
  std::function<void()> bumpSettingsRevision;
};

// Stores "en" or "zh" (any other text removes the override, back to the
// automatic choice) and applies the result at once.
void nimbarSetLanguage(const std::string& language, DefaultsStore& defaults,
                       const std::vector<std::string>& systemLanguages,
                       const NimbarLanguageTargets& targets);

}  // namespace nimbar
