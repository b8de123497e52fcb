/*
 * Decides between English and Chinese and applies a change of that choice. A stored "en" or "zh"
 * wins; otherwise the automatic choice takes the companion's last locale before the system list.
 * nimbarSetLanguage updates the store first and then resolves through the same two functions, so
 * what is shown agrees with what a later read of the store gives.
 */
#include "app/language.h"

#include <QLocale>

#include <cstdlib>
#include <sstream>

namespace nimbar {

std::optional<bool> nimbarLanguageOverride(const DefaultsStore& defaults) {
  auto value = defaults.string(kNimbarLanguageKey);
  if (value == "en") return true;
  if (value == "zh") return false;
  return std::nullopt;
}

bool nimbarAutomaticEnglish(const DefaultsStore& defaults,
                            const std::vector<std::string>& systemLanguages) {
  std::string chosen;
  if (auto locale = defaults.string(kNimbarLastLocaleKey)) {
    chosen = *locale;
  } else if (!systemLanguages.empty()) {
    chosen = systemLanguages.front();
  } else {
    chosen = "zh";
  }
  // rfind with position 0 matches at the start only: "zh-Hans-CN" gives false, "en-US" gives true,
  // as does any third language.
  return chosen.rfind("zh", 0) != 0;
}

std::vector<std::string> nimbarSystemLanguages() {
  std::vector<std::string> out;
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ':'))
      if (!item.empty()) out.push_back(item);
  }
  for (const auto& name : QLocale::system().uiLanguages()) {
    auto text = name.toStdString();
    if (text != "C") out.push_back(text);
  }
  return out;
}

void nimbarSetLanguage(const std::string& language, DefaultsStore& defaults,
                       const std::vector<std::string>& systemLanguages,
                       const NimbarLanguageTargets& targets) {
  if (language == "en" || language == "zh") {
    defaults.set(kNimbarLanguageKey, language);
  } else {
    defaults.remove(kNimbarLanguageKey);
  }
  bool english = nimbarLanguageOverride(defaults).value_or(
      nimbarAutomaticEnglish(defaults, systemLanguages));
  // The texts switch only on a real change, but the settings revision below rises each time: going
  // from "en" to automatic may leave English showing while the stored choice differs.
  if (targets.english && english != targets.english()) {
    if (targets.setEnglish) targets.setEnglish(english);
    if (targets.languageChanged) targets.languageChanged();
  }
  if (targets.bumpSettingsRevision) targets.bumpSettingsRevision();
}

}  // namespace nimbar
