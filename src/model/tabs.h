#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

struct NimbarPreferences;

// Tab indices: 0 map, 1 focus, 2 journal, 3 cat, 4 agents, 5 keep awake,
// 6 menu bar, 7 calendar, 8 git.
inline constexpr int nimbarTabCount = 9;
inline constexpr int nimbarMapTab = 0;
inline constexpr int nimbarFocusTab = 1;
inline constexpr int nimbarJournalTab = 2;
inline constexpr int nimbarCatTab = 3;
inline constexpr int nimbarAgentsTab = 4;
inline constexpr int nimbarCoffeeTab = 5;
inline constexpr int nimbarMenuBarTab = 6;
inline constexpr int nimbarCalendarTab = 7;
inline constexpr int nimbarGitTab = 8;

// Whether `tab` names one of the tabs.
constexpr bool nimbarIsTab(int tab) { return tab >= 0 && tab < nimbarTabCount; }

// The only tabs that can become visible, in their fixed order.
extern const std::vector<int> nimbarTabOrder;
// Tabs that work only with the companion app installed.
extern const std::set<int> nimbarTabsNeedingFenwa;

// Hot-key ids under the signature ZNBR (1 is the open-panel hot key).
inline constexpr std::uint32_t nimbarPopupEscapeKeyID = 2;
inline constexpr std::uint32_t nimbarAgentJumpKeyID = 3;
inline constexpr std::uint32_t nimbarSettingsKeyID = 4;

inline constexpr const char* nimbarTabShortcutTipKey = "ZarnNimbar.tabShortcutTip.v1";
inline constexpr const char* nimbarAgentLastVisitedKey = "ZarnNimbar.agentLastVisited.v1";
inline constexpr const char* nimbarAgentManualOrderKey = "ZarnNimbar.agentManualOrder.v1";
inline constexpr const char* nimbarAgentHiddenIDsKey = "ZarnNimbar.agentHiddenIDs.v1";

// Progress of the tip that teaches the tab shortcuts.
struct NimbarTabTipState {
  std::int64_t clicks = 0;
  std::int64_t shown = 0;
  bool learned = false;

  // Counts one tab change made with the mouse; true when the tip is due now.
  bool mouseSwitch();

  nlohmann::json toJson() const;
  // All three keys are required; none when the value does not fit.
  static std::optional<NimbarTabTipState> fromJson(const nlohmann::json& value);

  bool operator==(const NimbarTabTipState&) const = default;
};

// The tabs the user can see, in the fixed order; never empty.
std::vector<int> nimbarVisibleTabs(const NimbarPreferences& pref, bool fenwaInstalled);
// The same from the nine show flags, indexed by tab.
std::vector<int> nimbarVisibleTabs(const std::array<bool, nimbarTabCount>& shown, bool fenwaInstalled);

// Splits the visible tabs into the left and right side of the notch.
std::pair<std::vector<int>, std::vector<int>> nimbarTabBarSides(const std::vector<int>& tabs,
                                                                const std::vector<int>& layoutLeft,
                                                                const std::vector<int>& layoutRight);

// The next tab of a ring, wrapping both ways; the first tab when `from` is
// not in it; none for an empty ring.
std::optional<int> nimbarCycledTab(const std::vector<int>& tabs, int from, int step);

// Keyboard predicates over macOS virtual key codes and event modifier flags
// (the key layer translates the desktop's key events into these).
inline constexpr std::uint64_t nimbarShiftFlag = 0x20000;
inline constexpr std::uint64_t nimbarControlFlag = 0x40000;
inline constexpr std::uint64_t nimbarOptionFlag = 0x80000;
inline constexpr std::uint64_t nimbarCommandFlag = 0x100000;
inline constexpr std::uint64_t nimbarModifierMask = 0x1E0000;

bool nimbarShortcutHintModifiers(std::uint64_t flags);
bool nimbarShiftReturn(std::uint16_t keyCode, std::uint64_t flags);
std::optional<int> nimbarTabCycleStep(std::uint16_t keyCode, std::uint64_t flags);
bool nimbarJournalSubmits(std::uint16_t keyCode, std::uint64_t flags, bool composing, const std::string& mode);

}  // namespace nimbar
