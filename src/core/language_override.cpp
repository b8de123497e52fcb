/*
 * Lets a stored choice override the automatic language and carries a change into the running
 * program. The setter writes the store, then reads it back through nimbarLanguageOverride, so the
 * live language follows the same rule as a later read.
 */
#include "core/language_override.h"

#include "core/language.h"

namespace nimbar {

std::optional<bool> nimbarLanguageOverride(const DefaultsStore& defaults) {
  auto value = defaults.string(nimbarLanguageKey);
  if (value == "en") return true;
  if (value == "zh") return false;
  return std::nullopt;
}

void nimbarSetLanguage(const std::string& language, DefaultsStore& defaults,
                       const QStringList& preferredLanguages, const NimbarLanguageTargets& targets) {
  if (language == "en" || language == "zh") {
    defaults.set(nimbarLanguageKey, language);
  } else {
    defaults.remove(nimbarLanguageKey);
  }
  auto override = nimbarLanguageOverride(defaults);
  const bool english = override ? *override
                                : nimbarEnglishFor(defaults.string(nimbarLastLocaleKey), preferredLanguages);
  if (english != nimbarEnglish()) {
    // Set before the callback, so whatever it rebuilds already reads the new language.
    setNimbarEnglish(english);
    if (targets.languageChanged) targets.languageChanged();
  }
  if (targets.bumpSettingsRevision) targets.bumpSettingsRevision();
}

}  // namespace nimbar
