#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace nimbar {

// User-defaults keys.
inline constexpr const char* nimbarPreferencesKey = "ZarnNimbar.preferences.v8";
inline constexpr const char* nimbarLastLocaleKey = "ZarnNimbar.interface.lastLocale";

// True when the interface speaks English, false for Simplified Chinese.
// The first read decides once, safely from any thread: the locale stored
// under nimbarLastLocaleKey in the shared defaults store, else the first of
// the system's preferred languages, else "zh"; English unless that text
// begins with "zh". Later the start-up, the language setting and each
// workspace snapshot set it.
bool nimbarEnglish();
void setNimbarEnglish(bool english);

// The rule of the first read, on given inputs.
bool nimbarEnglishFor(const std::optional<std::string>& storedLocale,
                      const QStringList& preferredLanguages);

// The English text when nimbarEnglish() is true, else the Chinese text.
// Every user-visible text passes through it.
std::string L(std::string_view chinese, std::string_view english);
// The same as a QString, for views.
QString LQ(std::string_view chinese, std::string_view english);

}  // namespace nimbar
