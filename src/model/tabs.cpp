/*
 * Holds the tab rules that need no model: which tabs are visible, how they split around the notch,
 * how a ring of tabs is cycled, when the shortcut tip is due and which key presses count as a
 * command. Apart from mouseSwitch, which advances its own counters, the functions work out their
 * results from their inputs and the constants, and change neither.
 */
#include "model/tabs.h"

#include "core/preferences.h"
#include "platform/key_layer.h"

#include <algorithm>

namespace nimbar {

const std::vector<int> nimbarTabOrder = {4, 5, 8};
const std::set<int> nimbarTabsNeedingFenwa = {0, 1, 2, 7};

namespace {

constexpr std::uint16_t kReturn = 36;
constexpr std::uint16_t kKeypadEnter = 76;
constexpr std::uint16_t kTab = 48;

bool isReturn(std::uint16_t keyCode) { return keyCode == kReturn || keyCode == kKeypadEnter; }

// The flags go to the key layer as they are, so both sets must use the same bits. A mismatch stops
// the build instead of breaking the shortcuts.
static_assert(nimbarShiftFlag == kFlagShift && nimbarControlFlag == kFlagControl && nimbarOptionFlag == kFlagOption &&
              nimbarCommandFlag == kFlagCommand && nimbarModifierMask == kFlagMask);

// The key layer's modifier test: of Shift, Control, Option and Command
// exactly `wanted` are held.
bool only(std::uint64_t flags, std::uint64_t wanted) {
  // The casts lose no modifier, as the highest flag, 0x100000, fits in 32 bits.
  return onlyModifier(static_cast<std::uint32_t>(flags), static_cast<std::uint32_t>(wanted));
}

}  // namespace

// Every second counted click is due, up to three times: from a fresh state, clicks 2, 4 and 6
// return true and later ones do not. Once learned is set, nothing is counted.
bool NimbarTabTipState::mouseSwitch() {
  if (learned || shown >= 3) return false;
  clicks += 1;
  if (clicks < 2) return false;
  clicks = 0;
  shown += 1;
  return true;
}

nlohmann::json NimbarTabTipState::toJson() const {
  return {{"clicks", clicks}, {"shown", shown}, {"learned", learned}};
}

std::optional<NimbarTabTipState> NimbarTabTipState::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto clicks = value.find("clicks");
  auto shown = value.find("shown");
  auto learned = value.find("learned");
  if (clicks == value.end() || shown == value.end() || learned == value.end()) return std::nullopt;
  // Checked first because get throws on a wrong type such as a string. A floating 2.0 is refused
  // too, and extra keys are ignored.
  if (!clicks->is_number_integer() || !shown->is_number_integer() || !learned->is_boolean()) return std::nullopt;
  return NimbarTabTipState{clicks->get<std::int64_t>(), shown->get<std::int64_t>(), learned->get<bool>()};
}

std::vector<int> nimbarVisibleTabs(const std::array<bool, nimbarTabCount>& shown, bool fenwaInstalled) {
  std::vector<int> tabs;
  for (int tab : nimbarTabOrder) {
    if (!shown[tab]) continue;
    if (!fenwaInstalled && nimbarTabsNeedingFenwa.count(tab)) continue;
    tabs.push_back(tab);
  }
  // Keeps the result non-empty, so the keep-awake tab appears even when its own flag is off.
  if (tabs.empty()) tabs.push_back(nimbarCoffeeTab);
  return tabs;
}

std::vector<int> nimbarVisibleTabs(const NimbarPreferences& pref, bool fenwaInstalled) {
  // The order must match the tab indices, because the flags are read as shown[tab].
  return nimbarVisibleTabs({pref.showMap, pref.showFocus, pref.showJournal, pref.showCat, pref.showAgents,
                            pref.showCoffee, pref.showMenuBar, pref.showCalendar, pref.showGit},
                           fenwaInstalled);
}

// The agents tab goes first on the left whatever the layout says, and visible tabs the layout does
// not name go to the right. Tabs 4, 5, 8 with 8 laid out on the left give 4, 8 and 5. The layout
// lists must not name the agents tab, or it would appear twice.
std::pair<std::vector<int>, std::vector<int>> nimbarTabBarSides(const std::vector<int>& tabs,
                                                                const std::vector<int>& layoutLeft,
                                                                const std::vector<int>& layoutRight) {
  auto has = [](const std::vector<int>& list, int tab) { return std::find(list.begin(), list.end(), tab) != list.end(); };
  std::vector<int> left;
  std::vector<int> right;
  if (has(tabs, nimbarAgentsTab)) left.push_back(nimbarAgentsTab);
  for (int tab : layoutLeft)
    if (has(tabs, tab)) left.push_back(tab);
  for (int tab : layoutRight)
    if (has(tabs, tab)) right.push_back(tab);
  for (int tab : tabs)
    if (tab != nimbarAgentsTab && !has(layoutLeft, tab) && !has(layoutRight, tab)) right.push_back(tab);
  return {left, right};
}

std::optional<int> nimbarCycledTab(const std::vector<int>& tabs, int from, int step) {
  if (tabs.empty()) return std::nullopt;
  auto it = std::find(tabs.begin(), tabs.end(), from);
  if (it == tabs.end()) return tabs.front();
  const int n = int(tabs.size());
  const int i = int(it - tabs.begin());
  // C++ keeps the sign in %, hence the added n: in 4, 5, 8, a step of -1 from 4 gives -1, then 2,
  // which is tab 8.
  return tabs[((i + step) % n + n) % n];
}

bool nimbarShortcutHintModifiers(std::uint64_t flags) { return commandAlone(static_cast<std::uint32_t>(flags)); }

bool nimbarShiftReturn(std::uint16_t keyCode, std::uint64_t flags) {
  return isReturn(keyCode) && only(flags, nimbarShiftFlag);
}

// Ctrl (the Command flag) cycles as well as the Control flag's key (Super
// on Linux), which window managers keep for themselves.
std::optional<int> nimbarTabCycleStep(std::uint16_t keyCode, std::uint64_t flags) {
  if (keyCode != kTab) return std::nullopt;
  // Holding both keys, or Option as well, matches neither test and gives none.
  for (const std::uint64_t key : {nimbarCommandFlag, nimbarControlFlag}) {
    if (only(flags, key)) return 1;
    if (only(flags, key | nimbarShiftFlag)) return -1;
  }
  return std::nullopt;
}

bool nimbarJournalSubmits(std::uint16_t keyCode, std::uint64_t flags, bool composing, const std::string& mode) {
  // While an input method is composing, Return belongs to the composition and must not submit.
  if (!isReturn(keyCode) || composing) return false;
  if (mode == "cmdEnter") return only(flags, nimbarCommandFlag);
  // Command is left out of the mask, so Command+Return submits in this mode as plain Return does.
  return (flags & (nimbarShiftFlag | nimbarControlFlag | nimbarOptionFlag)) == 0;
}

}  // namespace nimbar
