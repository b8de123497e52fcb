/*
 * Holds the navigation state of the settings window and the rules about preference keys that its
 * pages share. Moving to a section updates the history, the section and the current outline anchor
 * first and emits signals last, so listeners read a finished state. The free functions pick the
 * anchor for a scroll position, list plug-ins and keys, and decide which rows are locked or which
 * plug-in is the last one shown.
 */
#include "settings/settings_state.h"

#include "core/preferences.h"
#include "model/compact_layout.h"
#include "model/tabs.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace nimbar {

// The object is allocated once and never deleted, so references to it stay valid even while other
// statics are destroyed at exit.
NimbarSettingsState& NimbarSettingsState::shared() {
  static auto* state = new NimbarSettingsState;
  return *state;
}

NimbarSettingsState::NimbarSettingsState(QObject* parent) : QObject(parent) {}

// Going to the section already shown changes nothing, which keeps duplicates out of the history. A
// real move drops the forward list, as in a browser.
void NimbarSettingsState::go(NimbarSettingsSection section) {
  if (section == section_) return;
  back_.push_back(section_);
  forward_.clear();
  section_ = section;
  setCurrent(std::nullopt);
  emit historyChanged();
  emit sectionChanged();
}

// Takes the newest entry of `from` and puts the section being left on `to`, so back and forward
// undo each other. With back [general] and git shown, goBack shows general and leaves forward
// [git]; goForward then restores both. An empty `from` emits nothing.
void NimbarSettingsState::step(std::vector<NimbarSettingsSection>& from, std::vector<NimbarSettingsSection>& to) {
  if (from.empty()) return;
  const auto previous = from.back();
  from.pop_back();
  to.push_back(section_);
  section_ = previous;
  setCurrent(std::nullopt);
  emit historyChanged();
  emit sectionChanged();
}

void NimbarSettingsState::goBack() { step(back_, forward_); }

void NimbarSettingsState::goForward() { step(forward_, back_); }

// The anchor is set after go, because go clears it on a change of section. When the section is
// already shown go returns early, but the target, the counter and the signal still follow, so
// asking twice for the same anchor scrolls twice. The top anchor stands for no current outline
// entry.
void NimbarSettingsState::open(NimbarSettingsSection section, const QString& anchor) {
  go(section);
  target_ = anchor;
  setCurrent(anchor == QLatin1String(nimbarSettingsTopAnchor) ? std::nullopt : std::optional<QString>(anchor));
  ++scrollRequest_;
  emit scrollRequested();
}

// Repeating the same text emits nothing, so listeners hear of a second identical refusal only if
// the error was changed in between.
void NimbarSettingsState::setError(const QString& error) {
  if (error == error_) return;
  error_ = error;
  emit errorChanged();
}

void NimbarSettingsState::bumpLanguageRevision() {
  ++languageRevision_;
  emit languageRevisionChanged();
}

// With threshold 60 and offsets a = -200, b = 40, c = 300, c is skipped as not yet reached and b
// beats a, so b is returned. If no group has reached the threshold the result is empty. The strict
// comparison keeps the earlier entry on equal offsets.
std::optional<QString> nimbarSettingsCurrentAnchor(const NimbarSettingsAnchors& positions, double threshold) {
  std::optional<QString> best;
  double bestOffset = 0;
  for (const auto& [id, offset] : positions) {
    if (offset > threshold) continue;
    if (!best || offset > bestOffset) {
      best = id;
      bestOffset = offset;
    }
  }
  return best;
}

// Each key here also needs its branch in nimbarPluginShown; without it the plug-in counts as
// hidden and nimbarLastPlugin miscounts.
const std::vector<NimbarSettingsPlugin>& nimbarSettingsPlugins() {
  static const std::vector<NimbarSettingsPlugin> plugins = {
      {NimbarSettingsSection::integrations, "showAgents", nimbarAgentsTab},
      {NimbarSettingsSection::coffee, "showCoffee", nimbarCoffeeTab},
      {NimbarSettingsSection::git, "showGit", nimbarGitTab},
  };
  return plugins;
}

// Read by nimbarSettingLocked and by nimbarSettingsWindowKeys, so a key added here becomes
// lockable and joins the window's keys at once.
const std::vector<std::string>& nimbarAgentKeysNeedingFenwa() {
  static const std::vector<std::string> keys = {
      "agentCalendar",         "agentDailySummary",      "agentMorningBrief",      "agentMorningBriefTime",
      "agentMorningBriefMode", "agentEveningReview",     "agentEveningReviewTime", "agentEveningReviewMode",
      "agentWeeklyPlan",       "agentWeeklyPlanDay",     "agentWeeklyPlanTime",    "agentWeeklyReview",
      "agentWeeklyReviewDay",  "agentWeeklyReviewTime",
  };
  return keys;
}

const std::vector<std::string>& nimbarSettingsWindowKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {
        "hideInFullscreen", "hover", "delay", "alwaysOpenLastTab", "hoverFixedTab", "autoCollapse", "haptic",
        "placement", "compactMode", "compactWidth", "fontPt", "width", "light", "pixelAnim", "reduceMotion",
        "layoutCompactLeft", "layoutCompactRight", "layoutCompactExtras", "layoutRowItems", "sound", "volume",
        "tone", "startupMusic", "globalKey", "globalKeyCode", "globalKeyModifiers", "showAgents", "showCoffee",
        "showGit", "agentStatusText", "agentKeepExpanded", "agentStatusColors", "agentApprovals",
        "agentDangerGuard", "agentRevealOnDone", "agentRevealExpanded", "agentAlertInFront", "quietWhileSharing",
        "agentNotify", "agentUsage", "agentUsageSignIn", "agentUsageMeters", "agentBark"};
    const auto& fenwa = nimbarAgentKeysNeedingFenwa();
    // The companion keys are inserted from their own list and not typed again, so the two lists
    // cannot drift apart.
    k.insert(k.end(), fenwa.begin(), fenwa.end());
    for (const char* key : {"agentSSHHosts", "agentIdleCleanup", "agentHiddenDirs", "agentHiddenPrompts",
                            "agentKeepAwake", "agentKeepDisplay", "awakeDisplay", "awakeLid", "awakeFocus",
                            "awakeApps", "awakePowerOnly", "awakeBatteryFloor"})
      k.emplace_back(key);
    return k;
  }();
  return keys;
}

// Shares no key with nimbarSettingsWindowKeys; a preference that moves into the window has to
// leave this list.
const std::vector<std::string>& nimbarSettingsInternalKeys() {
  static const std::vector<std::string> keys = {
      "agentCodexHistoryHome", "enabled",     "hoverCooldown", "leaveDelay",   "openSpring", "openDamping",
      "closeSpring",           "closeDamping", "hoverScale",   "contentDelay", "contentIn",  "contentOut",
      "contentScale",          "exitBlur",    "duration",      "rest",         "nRound",     "nBreak",
      "nMeet",                 "lead",        "journalSubmit", "persona",      "showMap",    "showFocus",
      "showJournal",           "showCat",     "showMenuBar",   "showCalendar"};
  return keys;
}

// With the companion installed nothing is locked; without it only the listed keys are, and an
// unknown key counts as unlocked.
bool nimbarSettingLocked(const std::string& key, bool fenwaInstalled) {
  if (fenwaInstalled) return false;
  const auto& keys = nimbarAgentKeysNeedingFenwa();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Goes from the tab's name to its index and then to the set of tabs that need the companion. A
// name without an index is not locked.
bool nimbarSettingTabLocked(const std::string& tabName, bool fenwaInstalled) {
  if (fenwaInstalled) return false;
  const auto it = nimbarLayoutTabIndex.find(tabName);
  return it != nimbarLayoutTabIndex.end() && nimbarTabsNeedingFenwa.count(it->second) > 0;
}

bool nimbarPluginShown(const NimbarPreferences& pref, const std::string& key) {
  if (key == "showAgents") return pref.showAgents;
  if (key == "showCoffee") return pref.showCoffee;
  if (key == "showGit") return pref.showGit;
  return false;
}

// True only when `key` is the single plug-in still shown. With just showAgents on, "showAgents"
// gives true and "showGit" false; with two on, both give false.
bool nimbarLastPlugin(const NimbarPreferences& pref, const std::string& key) {
  int shown = 0;
  bool keyShown = false;
  for (const auto& plugin : nimbarSettingsPlugins()) {
    if (!nimbarPluginShown(pref, plugin.key)) continue;
    ++shown;
    keyShown = keyShown || key == plugin.key;
  }
  return shown == 1 && keyShown;
}

std::vector<std::string> nimbarHalfHours(int hour, int count) {
  // Has to come before reserve, where a negative count cast to size_t would become a huge number.
  if (count < 0) throw std::invalid_argument("nimbarHalfHours: negative count");
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Counting in minutes carries the half hours over: hour 9 and count 3 give 09:00, 09:30,
    // 10:00. There is no wrap at midnight, so hour 23 and count 3 end with 24:00.
    const int minutes = hour * 60 + 30 * i;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    out.emplace_back(text);
  }
  return out;
}

}  // namespace nimbar
