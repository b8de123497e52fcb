#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nimbar {

// The one table of the panel's preferences: type, name (= JSON key),
// default, and the rule a validated edit applies to the field. The record,
// its defaults, encoding, strict decoding, equality and validation are all
// generated from it, so they cannot drift apart. The rules are spelled in
// preferences.cpp (any, oneOf, range, maxChars, clockTime, ...); two rules
// span several fields and live there too: at least one of showAgents,
// showCoffee, showGit is on, and the hot key pair passes nimbarHotKeyValid.
// Character counts in the rules are user-perceived characters.
#define NIMBAR_PREFERENCE_FIELDS(F) \
  F(Bool, enabled, true, any()) \
  F(Bool, hideInFullscreen, true, any()) \
  F(String, placement, "notch", oneOf("notch", "menuBar")) \
  F(String, compactMode, "clean", oneOf("clean", "detailed")) \
  F(Bool, alwaysOpenLastTab, false, any()) \
  F(String, hoverFixedTab, "", oneOf("", "map", "focus", "journal", "cat", "agents", "coffee", "menubar", "calendar", "git")) \
  F(Bool, hover, true, any()) \
  F(Bool, haptic, true, any()) \
  F(Bool, autoCollapse, true, any()) \
  F(Double, delay, 0.15, range(0.05, 1)) \
  F(Int, duration, 25, oneOf(5, 15, 25, 45)) \
  F(Int, rest, 5, oneOf(3, 5, 10)) \
  F(Bool, nRound, true, any()) \
  F(Bool, nBreak, true, any()) \
  F(Bool, nMeet, true, any()) \
  F(Int, lead, 10, oneOf(5, 10, 15)) \
  F(Int, fontPt, 11, oneOf(10, 11, 12)) \
  F(Double, width, 670.0, range(500, 680)) \
  F(Double, compactWidth, 0.0, any()) \
  F(Bool, pixelAnim, true, any()) \
  F(Bool, reduceMotion, false, any()) \
  F(Bool, sound, true, any()) \
  F(Double, volume, 60.0, range(0, 100)) \
  F(String, tone, "pixel", oneOf("pixel", "soft", "classic")) \
  F(Bool, startupMusic, true, any()) \
  F(Bool, globalKey, true, any()) \
  F(Int, globalKeyCode, 49, any()) \
  F(Int, globalKeyModifiers, 2048, any()) \
  F(String, journalSubmit, "enter", oneOf("enter", "cmdEnter")) \
  F(String, persona, "thalen", oneOf("thalen", "psych", "friend")) \
  F(Bool, light, false, any()) \
  F(Bool, showMap, false, any()) \
  F(Bool, showFocus, false, any()) \
  F(Bool, showJournal, false, any()) \
  F(Bool, showCat, false, any()) \
  F(Bool, showAgents, true, any()) \
  F(Bool, showCoffee, true, any()) \
  F(Bool, showMenuBar, false, any()) \
  F(Bool, showCalendar, false, any()) \
  F(Bool, showGit, true, any()) \
  F(Bool, agentStatusText, true, any()) \
  F(Bool, agentKeepExpanded, false, any()) \
  F(Bool, agentApprovals, false, any()) \
  F(Bool, agentDangerGuard, true, any()) \
  F(Bool, agentNotify, true, any()) \
  F(Bool, agentRevealOnDone, true, any()) \
  F(Bool, agentRevealExpanded, true, any()) \
  F(Bool, agentAlertInFront, true, any()) \
  F(Bool, quietWhileSharing, true, any()) \
  F(Bool, agentUsage, true, any()) \
  F(Bool, agentUsageSignIn, true, any()) \
  F(Bool, agentCalendar, true, any()) \
  F(Bool, agentDailySummary, true, any()) \
  F(Bool, agentMorningBrief, true, any()) \
  F(String, agentMorningBriefTime, "09:00", clockTime()) \
  F(String, agentMorningBriefMode, "ask", oneOf("ask", "auto")) \
  F(Bool, agentEveningReview, false, any()) \
  F(String, agentEveningReviewTime, "21:00", clockTime()) \
  F(String, agentEveningReviewMode, "ask", oneOf("ask", "auto")) \
  F(Bool, agentWeeklyPlan, false, any()) \
  F(Int, agentWeeklyPlanDay, 1, range(0, 6)) \
  F(String, agentWeeklyPlanTime, "09:30", clockTime()) \
  F(Bool, agentWeeklyReview, false, any()) \
  F(Int, agentWeeklyReviewDay, 5, range(0, 6)) \
  F(String, agentWeeklyReviewTime, "17:00", clockTime()) \
  F(String, agentCodexHistoryHome, "", codexHistoryHome()) \
  F(Bool, agentKeepAwake, true, any()) \
  F(Bool, agentKeepDisplay, false, any()) \
  F(Bool, awakeDisplay, true, any()) \
  F(Bool, awakeLid, true, any()) \
  F(Bool, awakeFocus, false, any()) \
  F(String, awakeApps, "", maxChars(500)) \
  F(Bool, awakePowerOnly, false, any()) \
  F(Int, awakeBatteryFloor, 10, oneOf(0, 10, 20, 30)) \
  F(String, agentBark, "", barkAddress()) \
  F(String, agentSSHHosts, "", sshHosts()) \
  F(String, agentHiddenDirs, "", maxChars(2000)) \
  F(String, agentHiddenPrompts, "", maxChars(2000)) \
  F(String, agentStatusColors, "", maxChars(300)) \
  F(String, agentUsageMeters, "always", oneOf("always", "cat")) \
  F(Int, agentIdleCleanup, 120, oneOf(30, 60, 120, 240, 480, 1440, 0)) \
  F(String, layoutCompactLeft, "", maxChars(200)) \
  F(String, layoutCompactRight, "coffee,git", maxChars(200)) \
  F(String, layoutCompactExtras, "count,awake", maxChars(200)) \
  F(String, layoutRowItems, "task,app,time,archive", maxChars(200)) \
  F(Double, openSpring, 0.42, range(0.15, 1)) \
  F(Double, openDamping, 0.8, range(0.5, 1)) \
  F(Double, closeSpring, 0.45, range(0.15, 1)) \
  F(Double, closeDamping, 1.0, range(0.5, 1)) \
  F(Double, hoverScale, 1.02, range(1, 1.1)) \
  F(Double, hoverCooldown, 0.6, range(0, 2)) \
  F(Double, leaveDelay, 0.25, range(0.05, 1)) \
  F(Double, contentDelay, 0.06, range(0, 0.5)) \
  F(Double, contentIn, 0.2, range(0.05, 1)) \
  F(Double, contentOut, 0.2, range(0.05, 1)) \
  F(Double, contentScale, 1.0, range(0.5, 1)) \
  F(Double, exitBlur, 0.0, range(0, 10))

namespace NimbarShared {

// The default of every preference field, under the field's name.
namespace Preferences {
#define NIMBAR_PREFERENCE_DEFAULT(type, name, value, ...) \
  inline constexpr type##Constant name = value;
using BoolConstant = bool;
using IntConstant = int64_t;
using DoubleConstant = double;
using StringConstant = std::string_view;
NIMBAR_PREFERENCE_FIELDS(NIMBAR_PREFERENCE_DEFAULT)
#undef NIMBAR_PREFERENCE_DEFAULT
}  // namespace Preferences

// Geometry of the panel outline and the collapsed bar, in points.
namespace Layout {
inline constexpr double compactMinWidth = 246;
inline constexpr double compactMinHeight = 30;
inline constexpr double notchWing = 30;
inline constexpr double detailedNotchWing = 108;
inline constexpr double compactLeadingInset = 12.5;
inline constexpr double compactTrailingInset = 12.5;
inline constexpr double compactGlyphPx = 2;
inline constexpr double compactShoulder = 4;
inline constexpr double expandedShoulder = 12;
inline constexpr double compactRadius = 15;
inline constexpr double expandedRadius = 24;
inline constexpr double shadowClearance = 32;
inline constexpr double shadowSideRoom = 0;
}  // namespace Layout

// Fades of the collapsed bar's content, in seconds.
namespace Crossfade {
inline constexpr double compactOutDelay = 0.06;
inline constexpr double compactOutDuration = 0.12;
inline constexpr double compactInDelay = 0.03;
inline constexpr double compactInDuration = 0.15;
}  // namespace Crossfade

// The panel's shadow styles.
namespace Shadow {
struct Style {
  double opacity;
  double radius;
  double y;
};
inline constexpr Style rest{0, 0, 0};
inline constexpr Style peek{0.62, 12, 4};
inline constexpr Style expanded{0.7, 6, 0};
// In the light appearance the chosen style's opacity is multiplied by this.
inline constexpr double lightRatio = 0.46;
}  // namespace Shadow

}  // namespace NimbarShared

// The panel's settings record: 97 plain fields, each defaulting to its
// NimbarShared::Preferences constant. An aggregate, so designated
// initialisers name fields in table order: NimbarPreferences{.delay = 0.3}.
struct NimbarPreferences {
  using Bool = bool;
  using Int = int64_t;
  using Double = double;
  using String = std::string;
#define NIMBAR_PREFERENCE_MEMBER(type, name, value, ...) \
  type name = type(NimbarShared::Preferences::name);
  NIMBAR_PREFERENCE_FIELDS(NIMBAR_PREFERENCE_MEMBER)
#undef NIMBAR_PREFERENCE_MEMBER

  bool operator==(const NimbarPreferences&) const = default;
};

#define NIMBAR_PREFERENCE_COUNT(...) +1
inline constexpr int nimbarPreferenceFieldCount = 0 NIMBAR_PREFERENCE_FIELDS(NIMBAR_PREFERENCE_COUNT);
#undef NIMBAR_PREFERENCE_COUNT
static_assert(nimbarPreferenceFieldCount == 97);

// A validated edit refused by a rule, or a patch key that is no field name.
enum class NimbarPreferenceError { invalid };

// A value of the wrong JSON type (null included) or a missing key met by the
// strict decoder; names the field.
struct NimbarPreferenceDecodingError {
  std::string field;
  bool operator==(const NimbarPreferenceDecodingError&) const = default;
};

// All 97 keys with their values.
nlohmann::json encodeNimbarPreferences(const NimbarPreferences& prefs);

// Strict decoding: all 97 keys with their field's JSON type; other keys
// are ignored.
std::variant<NimbarPreferences, NimbarPreferenceDecodingError> decodeNimbarPreferencesStrict(
    const nlohmann::json& object);

// True when every rule of the table holds for the record.
bool nimbarPreferencesValid(const NimbarPreferences& prefs);

// The record with every field that breaks its rule back at its default
// (and the fields of a broken cross-field rule too), so that a stored
// record edited by hand can never hold what an edit would have refused.
NimbarPreferences nimbarPreferencesWithinRules(NimbarPreferences prefs);


}  // namespace nimbar
