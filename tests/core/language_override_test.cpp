/*
 * Covers the language choice kept in a defaults store: reading it as an override, and setting it
 * so that the shown language follows at once. Each test has its own store in a temporary home, but
 * the shown language is shared by the whole process. Two counters stand in for the targets that
 * are told of a change.
 */
#include "core/language.h"
#include "core/language_override.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(LanguageOverride, AcceptsOnlyExactCodes) {
  test::TempHome home;
  DefaultsStore store(home / "defaults.json");
  struct Case {
    nlohmann::json stored;  // null: key absent
    std::optional<bool> english;
  };
  const Case cases[] = {
      {nullptr, std::nullopt}, {"en", true},              {"zh", false},
      {"EN", std::nullopt},    {"English", std::nullopt}, {"zh-Hans", std::nullopt},
      {true, std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share one store, so absence has to be made by removing the key.
    if (c.stored.is_null()) {
      store.remove(nimbarLanguageKey);
    } else {
      store.set(nimbarLanguageKey, c.stored);
    }
    EXPECT_EQ(nimbarLanguageOverride(store), c.english) << c.stored.dump();
  }
}

TEST(LanguageOverride, SettingAppliesAtOnceAndAlwaysBumpsTheSettingsRevision) {
  test::TempHome home;
  DefaultsStore store(home / "defaults.json");
  // An English setting left by an earlier test would make the first switch below count as no
  // change.
  setNimbarEnglish(false);
  int changed = 0, revision = 0;
  NimbarLanguageTargets targets{[&] { ++changed; }, [&] { ++revision; }};
  const QStringList chinese{"zh-Hans"}, english{"en-US"}, none;

  nimbarSetLanguage("en", store, chinese, targets);
  EXPECT_TRUE(nimbarEnglish());
  EXPECT_EQ(store.string(nimbarLanguageKey), "en");
  EXPECT_EQ(L("退出", "Quit"), "Quit");
  EXPECT_EQ(changed, 1);

  nimbarSetLanguage("en", store, chinese, targets);  // already shown: only the revision
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(revision, 2);

  // "system": the companion's last locale decides, else the system's list.
  store.set(nimbarLastLocaleKey, "zh_CN");
  nimbarSetLanguage("system", store, english, targets);
  EXPECT_FALSE(store.contains(nimbarLanguageKey));
  EXPECT_FALSE(nimbarEnglish());
  store.remove(nimbarLastLocaleKey);
  nimbarSetLanguage("system", store, english, targets);
  EXPECT_TRUE(nimbarEnglish());
  nimbarSetLanguage("system", store, none, targets);  // no preferred language: Chinese
  EXPECT_FALSE(nimbarEnglish());
  // The changes are to English by "en", to Chinese by zh_CN, to English by the system's list and
  // to Chinese for the empty list.
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(revision, 5);
}

}  // namespace
}  // namespace nimbar
