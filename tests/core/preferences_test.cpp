/*
 * Pins how a preferences record travels to and from JSON and when an edit to it is refused. Strict
 * decoding needs a complete object and fails as a whole on one bad key, while a patch overlays a
 * few keys on an existing record and the resulting record is then checked against the rules. The
 * encoded defaults serve as the complete object that the decoding test damages one key at a time.
 * The patch tests reduce a result to one of three outcomes through outcomeOf, which keeps a value
 * of the wrong kind apart from a value the rules forbid.
 */
#include "core/preferences.h"
#include "core/preferences_storage.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

TEST(PreferencesRecord, DefaultsEncodeToAllKeysAndDecodeBack) {
  auto encoded = encodeNimbarPreferences(NimbarPreferences());
  // The round trip below cannot notice a key that encoding and decoding both forget, because the
  // default would come back anyway. The literal count does, so it has to change whenever a key is
  // added or removed.
  EXPECT_EQ(encoded.size(), 97u);
  // Going through text, not just the json value, also checks that doubles such as 0.15 compare
  // equal after being printed and read again.
  auto decoded = decodeNimbarPreferencesStrict(json::parse(encoded.dump()));
  ASSERT_TRUE(std::holds_alternative<NimbarPreferences>(decoded));
  EXPECT_EQ(std::get<NimbarPreferences>(decoded), NimbarPreferences());
  // A few defaults that other parts rely on.
  NimbarPreferences p;
  // 2048 is 0x800, so this pair is the chord that nimbarHotKeyLabel shows as Alt+Space.
  EXPECT_EQ(p.globalKeyCode, 49);
  EXPECT_EQ(p.globalKeyModifiers, 2048);
  EXPECT_EQ(p.layoutCompactLeft, "");
  EXPECT_EQ(p.layoutCompactRight, "coffee,git");
  EXPECT_EQ(p.layoutCompactExtras, "count,awake");
  EXPECT_EQ(p.layoutRowItems, "task,app,time,archive");
  EXPECT_EQ(p.width, 670.0);
  EXPECT_EQ(p.compactWidth, 0.0);
  // The defaults must pass the rules themselves: a patch is judged on the whole record, so one
  // invalid default would make even an empty patch on a fresh record fail.
  EXPECT_TRUE(nimbarPreferencesValid(p));
  EXPECT_EQ(encoded["delay"], 0.15);
  EXPECT_EQ(encoded["duration"], 25);
  // json compares 25 and 25.0 as equal, so the check above passes for either kind. These two pin
  // the kind itself: duration is written as an integer, width as a floating number although 670.0
  // is whole.
  EXPECT_TRUE(encoded["duration"].is_number_integer());
  EXPECT_TRUE(encoded["width"].is_number_float());
}

TEST(PreferencesRecord, StrictDecodingFailsWholeOnOneMissingOrMistypedKey) {
  const auto defaults = encodeNimbarPreferences(NimbarPreferences());
  for (const auto& [key, value] : defaults.items()) {
    // A fresh copy per key keeps the damage to one key, so the field named in the error can be
    // compared with exactly that key.
    auto missing = defaults;
    missing.erase(key);
    auto result = decodeNimbarPreferencesStrict(missing);
    ASSERT_TRUE(std::holds_alternative<NimbarPreferenceDecodingError>(result)) << key;
    EXPECT_EQ(std::get<NimbarPreferenceDecodingError>(result).field, key);
    auto wrong = defaults;
    // The replacement has to differ in kind from the default: a text key such as tone gets the
    // number 1, while numbers and flags get "text".
    wrong[key] = value.is_string() ? json(1) : json("text");
    EXPECT_TRUE(std::holds_alternative<NimbarPreferenceDecodingError>(decodeNimbarPreferencesStrict(wrong))) << key;
    // Null is not a way of saying "use the default"; under a known key it fails like a value of
    // the wrong kind.
    wrong[key] = nullptr;
    EXPECT_TRUE(std::holds_alternative<NimbarPreferenceDecodingError>(decodeNimbarPreferencesStrict(wrong))) << key;
  }
  auto extra = defaults;
  // An unknown key is ignored whatever it holds, here an array. The known exitBlur is changed as
  // well, to show that the values really come from this object and are not just the defaults.
  extra["somethingNew"] = {1, 2};
  extra["exitBlur"] = 0.5;
  auto result = decodeNimbarPreferencesStrict(extra);
  ASSERT_TRUE(std::holds_alternative<NimbarPreferences>(result));
  EXPECT_NE(std::get<NimbarPreferences>(result), NimbarPreferences());  // differs in exitBlur only
  EXPECT_EQ(std::get<NimbarPreferences>(result), NimbarPreferences{.exitBlur = 0.5});
}

namespace {

// A fractional duration of 45.5 is a decoding failure because the field is an integer, while 30
// decodes well and is then invalid because the rules do not allow it. An unknown key counts as
// invalid too.
enum class Outcome { accepted, invalid, decoding };

// The refusal is a variant inside a variant, so it is unpacked in two steps. Whatever is not a
// NimbarPreferenceError is reported as decoding.
Outcome outcomeOf(const std::variant<NimbarPreferences, NimbarPreferenceRefusal>& result) {
  if (std::holds_alternative<NimbarPreferences>(result)) return Outcome::accepted;
  const auto& refusal = std::get<NimbarPreferenceRefusal>(result);
  return std::holds_alternative<NimbarPreferenceError>(refusal) ? Outcome::invalid : Outcome::decoding;
}

// Counts pieces, not bytes: "中" repeated 2000 times is 2000 characters but 6000 bytes. Zero times
// gives an empty text.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(PreferencesEdit, EveryRuleOfTheTable) {
  using enum Outcome;
  struct Case {
    // nlohmann turns a brace list whose elements are all pairs led by a text into an object, so
    // {{"duration", 45}} becomes {"duration": 45}.
    json patch;
    Outcome outcome;
  };
  const Case cases[] = {
      {json::object(), accepted},
      {{{"nonsense", 1}}, invalid},
      {{{"duration", 45}}, accepted},
      {{{"duration", 45.0}}, accepted},
      {{{"duration", 30}}, invalid},
      {{{"duration", 45.5}}, decoding},
      {{{"duration", true}}, decoding},
      {{{"volume", "60"}}, decoding},
      {{{"volume", nullptr}}, decoding},
      {{{"enabled", "yes"}}, decoding},
      {{{"volume", 100}}, accepted},
      {{{"volume", 100.5}}, invalid},
      {{{"volume", -0.1}}, invalid},
      {{{"delay", 0.05}}, accepted},
      {{{"delay", 0.04}}, invalid},
      {{{"delay", 1}}, accepted},
      {{{"width", 499.9}}, invalid},
      {{{"width", 680}}, accepted},
      {{{"compactWidth", 9000}}, accepted},
      {{{"rest", 10}}, accepted},
      {{{"rest", 4}}, invalid},
      {{{"lead", 15}}, accepted},
      {{{"lead", 20}}, invalid},
      {{{"fontPt", 12}}, accepted},
      {{{"fontPt", 13}}, invalid},
      {{{"showAgents", false}, {"showCoffee", false}, {"showGit", false}}, invalid},
      {{{"showAgents", false}, {"showCoffee", false}}, accepted},
      {{{"tone", "classic"}}, accepted},
      {{{"tone", "loud"}}, invalid},
      {{{"persona", "friend"}}, accepted},
      {{{"persona", "foe"}}, invalid},
      {{{"placement", "menuBar"}}, accepted},
      {{{"placement", "menubar"}}, invalid},
      {{{"compactMode", "detailed"}}, accepted},
      {{{"compactMode", "busy"}}, invalid},
      {{{"hoverFixedTab", "agents"}}, accepted},
      {{{"hoverFixedTab", "menubar"}}, accepted},
      {{{"hoverFixedTab", ""}}, accepted},
      {{{"hoverFixedTab", "Agents"}}, invalid},
      {{{"journalSubmit", "cmdEnter"}}, accepted},
      {{{"journalSubmit", "shiftEnter"}}, invalid},
      {{{"globalKeyCode", 0}, {"globalKeyModifiers", 0x1000}}, accepted},
      {{{"globalKeyCode", 128}}, invalid},
      {{{"globalKeyModifiers", 0x200}}, invalid},
      {{{"globalKeyModifiers", 0x4800}}, invalid},
      {{{"openSpring", 0.15}, {"closeSpring", 1}}, accepted},
      {{{"openSpring", 0.1}}, invalid},
      {{{"closeSpring", 1.01}}, invalid},
      {{{"openDamping", 0.49}}, invalid},
      {{{"closeDamping", 0.5}}, accepted},
      {{{"hoverScale", 1.1}}, accepted},
      {{{"hoverScale", 1.11}}, invalid},
      {{{"hoverCooldown", 2}}, accepted},
      {{{"hoverCooldown", 2.1}}, invalid},
      {{{"leaveDelay", 0.04}}, invalid},
      {{{"contentDelay", 0.5}}, accepted},
      {{{"contentDelay", 0.51}}, invalid},
      {{{"contentIn", 0.04}}, invalid},
      {{{"contentOut", 1.5}}, invalid},
      {{{"contentScale", 0.5}}, accepted},
      {{{"contentScale", 0.4}}, invalid},
      {{{"exitBlur", 10}}, accepted},
      {{{"exitBlur", 10.1}}, invalid},
      {{{"agentMorningBriefTime", "07:30"}}, accepted},
      {{{"agentMorningBriefTime", "7:30"}}, invalid},
      {{{"agentMorningBriefTime", "24:00"}}, invalid},
      {{{"agentEveningReviewTime", "23:59"}}, accepted},
      {{{"agentEveningReviewTime", "21:60"}}, invalid},
      {{{"agentWeeklyPlanTime", "09:00\n"}}, invalid},
      {{{"agentWeeklyReviewTime", "٠٩:٠٠"}}, invalid},  // only ASCII digits
      {{{"agentMorningBriefMode", "auto"}}, accepted},
      {{{"agentEveningReviewMode", "never"}}, invalid},
      {{{"agentWeeklyPlanDay", 6}}, accepted},
      {{{"agentWeeklyPlanDay", 7}}, invalid},
      {{{"agentWeeklyReviewDay", -1}}, invalid},
      {{{"agentUsageMeters", "cat"}}, accepted},
      {{{"agentUsageMeters", "never"}}, invalid},
      {{{"agentIdleCleanup", 0}}, accepted},
      {{{"agentIdleCleanup", 1440}}, accepted},
      {{{"agentIdleCleanup", 15}}, invalid},
      {{{"awakeBatteryFloor", 20}}, accepted},
      {{{"awakeBatteryFloor", 15}}, invalid},
      {{{"agentCodexHistoryHome", "~"}}, accepted},
      {{{"agentCodexHistoryHome", "~/codex"}}, accepted},
      {{{"agentCodexHistoryHome", "/srv/codex"}}, accepted},
      {{{"agentCodexHistoryHome", "codex"}}, invalid},
      {{{"agentCodexHistoryHome", "~codex"}}, invalid},
      {{{"agentCodexHistoryHome", std::string("/a\0b", 4)}}, invalid},
      {{{"agentCodexHistoryHome", "/" + repeat("a", 4095)}}, accepted},
      {{{"agentCodexHistoryHome", "/" + repeat("a", 4096)}}, invalid},
      {{{"agentBark", "https://bark.example/key"}}, accepted},
      {{{"agentBark", "http://10.0.0.2/key"}}, accepted},
      {{{"agentBark", "ftp://bark.example"}}, invalid},
      {{{"agentBark", "https://" + repeat("a", 292)}}, accepted},
      {{{"agentBark", "https://" + repeat("a", 293)}}, invalid},
      {{{"agentSSHHosts", "devbox, user@server"}}, accepted},
      {{{"agentSSHHosts", "a,,b,\tc "}}, accepted},
      {{{"agentSSHHosts", "host:2222,[::1]"}}, accepted},
      {{{"agentSSHHosts", "-oProxyCommand=touch_x"}}, invalid},
      {{{"agentSSHHosts", "devbox, -F/tmp/cfg"}}, invalid},
      {{{"agentSSHHosts", "my host"}}, invalid},
      {{{"agentSSHHosts", "a\nb"}}, invalid},
      {{{"agentSSHHosts", "a\x01"}}, invalid},
      {{{"agentSSHHosts", "a\u00a0b"}}, invalid},  // no-break space
      {{{"agentSSHHosts", repeat("h", 500)}}, accepted},
      {{{"agentSSHHosts", repeat("h", 501)}}, invalid},
      // Counts are of user-perceived characters, not bytes or UTF-16 units.
      {{{"agentHiddenDirs", repeat("中", 2000)}}, accepted},
      {{{"agentHiddenPrompts", repeat("👍🏽", 2000)}}, accepted},
      {{{"agentHiddenPrompts", repeat("a", 2001)}}, invalid},
      {{{"agentStatusColors", repeat("a", 300)}}, accepted},
      {{{"agentStatusColors", repeat("a", 301)}}, invalid},
      {{{"awakeApps", repeat("a", 501)}}, invalid},
      {{{"layoutCompactLeft", repeat("a", 200)}}, accepted},
      {{{"layoutCompactRight", repeat("a", 201)}}, invalid},
      {{{"layoutCompactExtras", repeat("a", 201)}}, invalid},
      {{{"layoutRowItems", repeat("a", 201)}}, invalid},
  };
  // Every row patches a new default record, so the order of rows does not matter. The last
  // argument of dump escapes non-ASCII characters, which keeps the failure message readable for
  // rows with emoji or no-break spaces.
  for (const auto& c : cases)
    EXPECT_EQ(outcomeOf(applyNimbarPreferencesPatch(NimbarPreferences(), c.patch)), c.outcome)
        << c.patch.dump(-1, ' ', true);
}

TEST(PreferencesEdit, AcceptedPatchChangesOnlyItsKeys) {
  auto result = applyNimbarPreferencesPatch(NimbarPreferences(), {{"duration", 45}, {"light", true}});
  ASSERT_TRUE(std::holds_alternative<NimbarPreferences>(result));
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // comma between the braces. Comparing whole records also shows that no other field moved.
  EXPECT_EQ(std::get<NimbarPreferences>(result), (NimbarPreferences{.duration = 45, .light = true}));
}

TEST(PreferencesEdit, WholeRecordIsCheckedNotOnlyThePatch) {
  // A stored record is not validated on load; the next edit is.
  NimbarPreferences loaded{.width = 900};
  // The patch itself is fine, but the record it produces still has width 900, so the edit is
  // refused.
  EXPECT_EQ(outcomeOf(applyNimbarPreferencesPatch(loaded, {{"sound", false}})), Outcome::invalid);
  // Rules are applied after the keys of the patch are in place, so one edit can repair the width
  // and change something else.
  EXPECT_EQ(outcomeOf(applyNimbarPreferencesPatch(loaded, {{"sound", false}, {"width", 600}})),
            Outcome::accepted);
  EXPECT_EQ(outcomeOf(applyNimbarPreferencesPatch(loaded, json::array())), Outcome::invalid);
}
