/*
 * Decides which tabs are shown, in what order, and what happens when one is chosen. The
 * preferences give the visible tabs, tabBarOrder arranges them by the layout, and the shortcut
 * labels follow that order. A click goes through clickTab, which wraps switchTab with the meter
 * toggle and the count for the shortcut tip, while usedTabShortcut ends that tip for good.
 */
#include "model/nimbar_model.h"

#include "core/defaults_store.h"
#include "model/list_tools.h"
#include "model/model_keepawake.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

namespace {

constexpr double kTabTipSeconds = 3.0;


}  // namespace

std::vector<int> NimbarModel::visibleTabs() const { return nimbarVisibleTabs(*pref, *fenwaInstalled); }

std::vector<int> NimbarModel::headerTabs() const {
  auto tabs = visibleTabs();
  return tabs.size() >= 2 ? tabs : std::vector<int>{};
}

bool NimbarModel::tabShown(int index) const { return contains(visibleTabs(), index); }

NimbarLayout NimbarModel::layout() const { return nimbarLayout(*pref); }

std::vector<int> NimbarModel::tabBarOrder() const {
  auto bar = layout();
  auto [left, right] = nimbarTabBarSides(visibleTabs(), bar.left, bar.right);
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

std::vector<int> NimbarModel::navigationTabs() const {
  auto tabs = tabBarOrder();
  if (!*coffeeAdvanced) tabs.erase(std::remove(tabs.begin(), tabs.end(), nimbarCoffeeTab), tabs.end());
  return tabs;
}

// The number is the place in the bar, not the tab index: in the order 4, 5, 8, tab 8 gets
// "Ctrl+3". A hidden tab gets an empty text.
std::string NimbarModel::tabKey(int index) const {
  auto order = tabBarOrder();
  auto it = std::find(order.begin(), order.end(), index);
  if (it == order.end()) return "";
  return "Ctrl+" + std::to_string(it - order.begin() + 1);
}

void NimbarModel::onTabChanged(int previous) {
  auto visible = visibleTabs();
  // front() is valid because the visible list is never empty.
  if (!contains(visible, *tab)) tab = visible.front();
  if (*tab != nimbarAgentsTab) {
    agentCleanupPrompt = std::nullopt;
    agentRowHovered = std::nullopt;
  }
  if (*tab != previous && !pending->has_value()) message = "";
  if (auto* controller = nimbarControllerOf(this)) controller->updateAgentJumpKey();
}

void NimbarModel::switchTab(int index) {
  // Without the advanced mode this tab acts as a switch, so the method returns before the current
  // tab changes.
  if (index == nimbarCoffeeTab && !*coffeeAdvanced) {
    toggleCoffee(*this);
    return;
  }
  if (index == nimbarMapTab) focusMapTask();
  quotaDetail = std::nullopt;
  tab = index;
  entry = false;
  filter = std::nullopt;
  if (index != nimbarCatTab) {
    catChatOpen = false;
    catPersonaPickerOpen = false;
  }
  reveal(*open ? *pinned : false);
  if (index == nimbarMapTab) {
    if (auto* controller = nimbarControllerOf(this)) controller->focusHoveredMap();
  }
  if (index == nimbarCatTab) newQuote();
  callSizeChanged();
}

void NimbarModel::clickTab(int index) {
  if (index == nimbarCoffeeTab && !*coffeeAdvanced) {
    toggleCoffee(*this);
    return;
  }
  // Read before switchTab, which overwrites tab. A repeated click on the agents tab flips the
  // meters, while arriving from another tab shows them.
  const bool same = index == *tab;
  const bool quotas = agentUsageHasQuotas();
  if (index == nimbarAgentsTab && pref->agentUsage && pref->agentUsageMeters == "cat" && quotas) {
    metersShown = same ? !*metersShown : true;
    if (!*metersShown) quotaDetail = std::nullopt;
  }
  switchTab(index);
  if (same) return;
  // mouseSwitch changes its object, so it works on a copy that is then assigned back whole.
  NimbarTabTipState state = *tabTipState;
  const bool due = state.mouseSwitch();
  tabTipState = state;
  if (due) showTabTip(index);
}

void NimbarModel::showTabTip(int index) {
  tabTip = index;
  // Without this, a tip shown two seconds after another would be hidden by the first one's timer
  // after only one second.
  if (tabTipHide) tabTipHide->cancel();
  QPointer<NimbarModel> weak(this);
  tabTipHide = scheduler().after(kTabTipSeconds, [weak] {
    if (weak) weak->tabTip = std::nullopt;
  });
}

void NimbarModel::usedTabShortcut() {
  if (tabTipHide) tabTipHide->cancel();
  tabTipHide.reset();
  tabTip = std::nullopt;
  if (!tabTipState->learned) {
    NimbarTabTipState state = *tabTipState;
    state.learned = true;
    tabTipState = state;
  }
}

void NimbarModel::saveTabTipState() const {
  if (preview) return;
  DefaultsStore::shared().set(nimbarTabShortcutTipKey, tabTipState->toJson());
}

}  // namespace nimbar
