/*
 * Covers reading, migrating and saving the preferences record in the defaults store. Loading tries
 * the current key first, then the older keys from the newest down; a record from an older key is
 * decoded leniently, migrated according to that key and stored under the current one. A current
 * value that cannot be decoded is set aside under another key. Several tests flush and open a
 * second store on the same file, to check what was written and not just what is in memory.
 */
#include "core/defaults_store.h"
#include "core/language.h"
#include "core/preferences_storage.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

TEST(PreferencesLenientRead, FillsMissingKeysAndUpgradesOldLayouts) {
  struct Case {
    const char* what;
    json stored;
    std::optional<NimbarPreferences> expected;
  };
  // One value of the wrong type, null included, makes the whole record unreadable, while a number
  // outside the edit rules is kept. The old wings are replaced only as a pair: "map" on the left
  // stays when the right side is "git".
  const Case cases[] = {
      {"empty object", json::object(), NimbarPreferences()},
      {"object without light", {{"volume", 30}, {"tone", "soft"}},
       NimbarPreferences{.volume = 30, .tone = "soft"}},
      {"the old name of the classic tone", {{"tone", "vibe"}}, NimbarPreferences{.tone = "classic"}},
      {"the object as JSON text", json(R"({"duration": 45})"), NimbarPreferences{.duration = 45}},
      {"unknown keys are carried and ignored", {{"future", true}, {"rest", 10}},
       NimbarPreferences{.rest = 10}},
      {"values outside the edit rules stay", {{"width", 900}}, NimbarPreferences{.width = 900}},
      {"volume as text", {{"volume", "30"}}, std::nullopt},
      {"a null value", {{"light", nullptr}}, std::nullopt},
      {"an array", json::array({1}), std::nullopt},
      {"text that is not an object", json("[1]"), std::nullopt},
      {"text that is not JSON", json("{oops"), std::nullopt},
      {"a number", json(3), std::nullopt},
      {"old left and right wings",
       {{"layoutCompactLeft", "map"}, {"layoutCompactRight", "focus,journal,cat"}},
       NimbarPreferences{.layoutCompactLeft = "", .layoutCompactRight = "coffee,git"}},
      {"left map with another right side",
       {{"layoutCompactLeft", "map"}, {"layoutCompactRight", "git"}},
       NimbarPreferences{.layoutCompactLeft = "map", .layoutCompactRight = "git"}},
      {"old extras", {{"layoutCompactExtras", "attention,usage,count"}},
       NimbarPreferences{.layoutCompactExtras = "count,awake"}},
      {"both upgrades at once",
       {{"layoutCompactLeft", "map"}, {"layoutCompactRight", "focus,journal,cat"},
        {"layoutCompactExtras", "attention,usage,count"}, {"light", true}},
       NimbarPreferences{.light = true, .layoutCompactLeft = "", .layoutCompactRight = "coffee,git"}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeNimbarPreferences(c.stored), c.expected) << c.what;
}

TEST(PreferencesMigration, EachOlderKey) {
  // Holds a changed value for each field that some migration step resets, and also light, which
  // must come through them all.
  NimbarPreferences tuned{.enabled = false, .delay = 0.2, .width = 600, .light = true, .openSpring = 0.9,
                          .exitBlur = 4};
  struct Case {
    const char* key;
    NimbarPreferences expected;
  };
  // The expectations build on each other, since an older key gets the resets of the newer ones and
  // more: version 6 resets delay, openSpring and exitBlur, version 5 also enabled, and version 4
  // also width. Version 7 resets only the delay, so it starts again from the tuned record.
  auto v6 = tuned;
  v6.delay = 0.15;
  v6.openSpring = 0.42;
  v6.exitBlur = 0;
  auto v5 = v6;
  v5.enabled = true;
  auto v4 = v5;
  v4.width = 670;
  auto v7 = tuned;
  v7.delay = 0.15;
  const Case cases[] = {
      {"ZarnNimbar.preferences.v7", v7}, {"ZarnNimbar.preferences.v6", v6},
      {"ZarnNimbar.preferences.v5", v5}, {"ZarnNimbar.preferences.v4", v4},
      {"ZarnNimbar.preferences.v2", v4}, {"ZarnNimbar.preferences.v1", v4},
  };
  for (const auto& c : cases) EXPECT_EQ(migrateNimbarPreferences(tuned, c.key), c.expected) << c.key;
  // Only a delay of exactly 0.2 moves from the version-7 key.
  auto slow = tuned;
  slow.delay = 0.3;
  EXPECT_EQ(migrateNimbarPreferences(slow, "ZarnNimbar.preferences.v7").delay, 0.3);
}

class PreferencesLoading : public ::testing::Test {
 protected:
  test::TempHome home;
  // Must stay between home and store: it is built from the first and used to build the second.
  std::filesystem::path file = home / "defaults.json";
  DefaultsStore store{file};
};

TEST_F(PreferencesLoading, FreshStoreKeepsDefaultsAndWritesNothing) {
  EXPECT_FALSE(loadNimbarPreferences(store));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PreferencesLoading, CurrentKeyWinsOverOlderKeys) {
  store.set(nimbarPreferencesKey, {{"volume", 20}});
  store.set("ZarnNimbar.preferences.v7", {{"volume", 70}});
  EXPECT_EQ(loadNimbarPreferences(store), NimbarPreferences{.volume = 20});
}

TEST_F(PreferencesLoading, UnreadableCurrentKeyMigratesFromNewestOlderKeyAndKeepsItAside) {
  store.set(nimbarPreferencesKey, {{"volume", "loud"}});
  store.set("ZarnNimbar.preferences.v7", {{"volume", 70}, {"delay", 0.2}});
  store.set("ZarnNimbar.preferences.v3", {{"volume", 10}});
  auto loaded = loadNimbarPreferences(store);
  // The delay of 0.2 becomes 0.15 in migration, which is the default, so only the volume differs.
  // The 10 under version 3 is not used, because version 7 is newer.
  EXPECT_EQ(loaded, NimbarPreferences{.volume = 70});
  ASSERT_TRUE(store.flush());
  DefaultsStore again(file);
  EXPECT_EQ(again.value(std::string(nimbarPreferencesKey) + ".unreadable"), json({{"volume", "loud"}}));
  EXPECT_EQ(decodeNimbarPreferences(*again.value(nimbarPreferencesKey)), loaded);
  // Migration copies the record: the older key keeps its value unchanged.
  EXPECT_EQ(again.value("ZarnNimbar.preferences.v7"), json({{"volume", 70}, {"delay", 0.2}}));
}

TEST_F(PreferencesLoading, SecondUnreadableValueDoesNotReplaceTheFirstAside) {
  const std::string aside = std::string(nimbarPreferencesKey) + ".unreadable";
  store.set(aside, "first");
  store.set(nimbarPreferencesKey, "second");
  EXPECT_FALSE(loadNimbarPreferences(store));
  EXPECT_EQ(store.value(aside), json("first"));
  // With the first name taken, the value goes to a numbered one, so neither unreadable value is
  // lost.
  EXPECT_EQ(store.value(aside + ".2"), json("second"));
}

TEST_F(PreferencesLoading, FirstOlderKeyWithDataStopsTheSearchEvenWhenUnreadable) {
  // Text in light makes this record unreadable. The version-2 record would decode, but the search
  // has already ended here, so nothing is loaded or stored.
  store.set("ZarnNimbar.preferences.v5", {{"light", "yes"}});
  store.set("ZarnNimbar.preferences.v2", {{"width", 600}});
  EXPECT_FALSE(loadNimbarPreferences(store));
  EXPECT_FALSE(store.contains(nimbarPreferencesKey));
}

TEST_F(PreferencesLoading, OldKeyIsMigratedAndStoredUnderTheCurrentKey) {
  store.set("ZarnNimbar.preferences.v2", json(R"({"width": 600, "enabled": false})"));
  auto loaded = loadNimbarPreferences(store);
  EXPECT_EQ(loaded, NimbarPreferences());  // width 670 and enabled again
  auto stored = store.value(nimbarPreferencesKey);
  ASSERT_TRUE(stored);
  // The old record named two fields; the migrated one is written out in full, with all 97.
  EXPECT_EQ(stored->size(), 97u);
  EXPECT_EQ(decodeNimbarPreferences(*stored), loaded);
}

TEST_F(PreferencesLoading, RecordThatCannotBeWrittenIsNotSavedAndTheStoreStaysUsable) {
  ASSERT_TRUE(saveNimbarPreferences(store, NimbarPreferences{.volume = 10}));
  // The byte 0xff is not valid UTF-8, so the record cannot be written as JSON. It has to be
  // refused before it enters the store, or the later flush would fail for the other keys too.
  EXPECT_FALSE(saveNimbarPreferences(store, NimbarPreferences{.awakeApps = "\xff"}));
  store.set("ZarnNimbar.other", 1);
  ASSERT_TRUE(store.flush());
  DefaultsStore again(file);
  EXPECT_EQ(loadNimbarPreferences(again), NimbarPreferences{.volume = 10});
  EXPECT_EQ(again.value("ZarnNimbar.other"), json(1));
}

TEST(PreferencesObject, AddsAvailableAndHookStatusWins) {
  auto object = nimbarPreferencesObject(NimbarPreferences(), {{"agentHooks", true}, {"sound", "hooked"}});
  // The 97 fields plus "available" and "agentHooks" make 99; "sound" is already a field, so the
  // hook status replaces its value and adds no member.
  EXPECT_EQ(object.size(), 99u);
  EXPECT_EQ(object["available"], true);
  EXPECT_EQ(object["agentHooks"], true);
  EXPECT_EQ(object["sound"], "hooked");
}
