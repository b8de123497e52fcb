/*
 * Turns the layout preferences, stored as separated names, into tab indexes and item lists. Each
 * text is first reduced to the allowed names, then the wings are cut to their greatest length and
 * freed of duplicates between them. The name tables drive both directions, from name to index and
 * back. The hover target is looked up in its own table, which also knows the agents tab, and then
 * checked against the visible tabs.
 */
#include "model/compact_layout.h"

#include "model/list_tools.h"
#include "model/tabs.h"
#include "core/preferences.h"

#include <algorithm>

namespace nimbar {

// Index 4 is left out, so the agents tab cannot be placed on a wing. Every name in
// nimbarLayoutTabNames needs an entry here, because tabIndexes() looks it up with at().
const std::map<std::string, int> nimbarLayoutTabIndex = {
    {"map", 0}, {"focus", 1}, {"journal", 2}, {"cat", 3}, {"coffee", 5}, {"menubar", 6}, {"calendar", 7}, {"git", 8}};
const std::vector<std::string> nimbarLayoutTabNames = {"map",    "focus",   "journal",  "cat",
                                                       "coffee", "menubar", "calendar", "git"};
const std::map<std::string, int> nimbarHoverTabIndex = {{"map", 0},    {"focus", 1},   {"journal", 2},
                                                        {"cat", 3},    {"agents", 4},  {"coffee", 5},
                                                        {"menubar", 6}, {"calendar", 7}, {"git", 8}};
const std::vector<std::string> nimbarLayoutExtras = {"count", "awake"};
const std::vector<std::string> nimbarLayoutRowItems = {"task", "mode", "app", "time", "archive"};

namespace {

// An unknown name would throw std::out_of_range, so the names must already be filtered against
// nimbarLayoutTabNames.
std::vector<int> tabIndexes(const std::vector<std::string>& names) {
  std::vector<int> tabs;
  for (const auto& name : names) tabs.push_back(nimbarLayoutTabIndex.at(name));
  return tabs;
}

}  // namespace

std::vector<std::string> nimbarCompactExtras(const NimbarLayout& layout, bool coffeeBadge, bool coffeeAdvanced) {
  if (!coffeeBadge) return {};
  if (!coffeeAdvanced) return {"awake"};
  std::vector<std::string> out;
  // "count" is dropped here even when the layout lists it.
  for (const auto& item : layout.extras)
    if (item == "awake") out.push_back(item);
  return out;
}

bool NimbarLayout::shows(const std::string& item) const { return contains(extras, item) || contains(row, item); }

// The first appearance sets the order, and unknown names vanish silently: "cat, map,cat,x" with
// the tab names gives "cat", "map".
std::vector<std::string> nimbarLayoutList(const std::string& text, const std::vector<std::string>& allowed) {
  std::vector<std::string> kept;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty() && contains(allowed, piece) && !contains(kept, piece)) kept.push_back(piece);
    piece.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\n') {
      flush();
    } else {
      piece += c;
    }
  }
  // The last name has no separator after it.
  flush();
  return kept;
}

std::vector<std::string> nimbarLayoutArchiveLast(std::vector<std::string> items) {
  auto it = std::find(items.begin(), items.end(), "archive");
  if (it == items.end()) return items;
  items.erase(it);
  items.push_back("archive");
  return items;
}

NimbarLayout nimbarLayout(const NimbarPreferences& pref) {
  auto left = nimbarLayoutList(pref.layoutCompactLeft, nimbarLayoutTabNames);
  // The left wing is cut before the right one is compared with it, so a name cut here can still
  // show on the right: left "map,focus,journal,cat" with right "cat" puts cat on the right.
  if (left.size() > size_t(nimbarLayoutWingMax)) left.resize(nimbarLayoutWingMax);
  std::vector<std::string> right;
  for (const auto& name : nimbarLayoutList(pref.layoutCompactRight, nimbarLayoutTabNames))
    if (!contains(left, name)) right.push_back(name);
  // Cut after the duplicates are gone, so they take up no place.
  if (right.size() > size_t(nimbarLayoutWingMax)) right.resize(nimbarLayoutWingMax);
  return NimbarLayout{tabIndexes(left), tabIndexes(right), nimbarLayoutList(pref.layoutCompactExtras, nimbarLayoutExtras),
                      nimbarLayoutArchiveLast(nimbarLayoutList(pref.layoutRowItems, nimbarLayoutRowItems))};
}

std::string nimbarLayoutTabName(int tab) {
  for (const auto& [name, index] : nimbarLayoutTabIndex)
    if (index == tab) return name;
  return "";
}

std::string nimbarHoverTabName(int tab) { return tab == nimbarAgentsTab ? "agents" : nimbarLayoutTabName(tab); }

// An unknown name and a hidden tab both give none, leaving the choice to the caller.
std::optional<int> nimbarHoverFixedTarget(const NimbarPreferences& pref, bool fenwaInstalled) {
  auto it = nimbarHoverTabIndex.find(pref.hoverFixedTab);
  if (it == nimbarHoverTabIndex.end()) return std::nullopt;
  auto visible = nimbarVisibleTabs(pref, fenwaInstalled);
  if (std::find(visible.begin(), visible.end(), it->second) == visible.end()) return std::nullopt;
  return it->second;
}

}  // namespace nimbar
