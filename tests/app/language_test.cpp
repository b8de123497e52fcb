/*
 * Checks which language the app shows and how a choice is stored, using a DefaultsStore on a
 * temporary home. An override counts only when the stored value is exactly "en" or "zh"; the
 * automatic choice asks the companion's last locale before the system's language list. Setting a
 * language writes or removes the stored code and reports through callbacks, which the last test
 * replaces with a flag and two counters.
 */
#include "app/language.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(Language, OverrideAcceptsOnlyExactCodes) {
  test::TempHome home;
  DefaultsStore store(home / "defaults.json");
  struct Case {
    nlohmann::json stored;  // null: key absent
    std::optional<bool> english;
  };
  const Case cases[] = {
      {nullptr, std::nullopt}, {"en", true},         {"zh", false},
      {"EN", std::nullopt},    {"English", std::nullopt}, {"zh-Hans", std::nullopt},
      {true, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.stored.is_null()) {
      store.remove(kNimbarLanguageKey);
    } else {
      store.set(kNimbarLanguageKey, c.stored);
    }
    EXPECT_EQ(nimbarLanguageOverride(store), c.english) << c.stored.dump();
  }
}

TEST(Language, AutomaticChoiceFollowsCompanionLocaleThenSystem) {
  test::TempHome home;
  DefaultsStore store(home / "defaults.json");
  struct Case {
    std::optional<std::string> lastLocale;
    std::vector<std::string> system;
    bool english;
  };
  const Case cases[] = {
      {"zh_CN", {"en-US"}, false},
      {"en_GB", {"zh-Hans"}, true},
      {std::nullopt, {"en-US", "zh"}, true},
      {std::nullopt, {"zh-TW"}, false},
      {std::nullopt, {}, false},  // no preferred language at all: Chinese
  };
  for (const auto& c : cases) {
    if (c.lastLocale) {
      store.set(kNimbarLastLocaleKey, *c.lastLocale);
    } else {
      // The cases share one store, so the locale of an earlier case must go. Otherwise the zh-TW
      // case would still find "en_GB" and answer English.
      store.remove(kNimbarLastLocaleKey);
    }
    EXPECT_EQ(nimbarAutomaticEnglish(store, c.system), c.english);
  }
}

TEST(Language, SettingStoresAppliesAndAlwaysBumpsTheSettingsRevision) {
  test::TempHome home;
  DefaultsStore store(home / "defaults.json");
  bool english = false;
  int changed = 0, revision = 0;
  NimbarLanguageTargets targets{
      .english = [&] { return english; },
      .setEnglish = [&](bool e) { english = e; },
      .languageChanged = [&] { ++changed; },
      .bumpSettingsRevision = [&] { ++revision; },
  };
  // A Chinese system list, so that going from "en" back to "system" really flips the shown
  // language and counts as a second change.
  const std::vector<std::string> system{"zh-Hans"};

  nimbarSetLanguage("en", store, system, targets);
  EXPECT_TRUE(english);
  EXPECT_EQ(store.string(kNimbarLanguageKey), "en");
  EXPECT_EQ(changed, 1);

  nimbarSetLanguage("en", store, system, targets);  // already shown: only the revision
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(revision, 2);

  nimbarSetLanguage("system", store, system, targets);
  EXPECT_FALSE(store.contains(kNimbarLanguageKey));
  EXPECT_FALSE(english);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(revision, 3);
}

}  // namespace
}  // namespace nimbar
