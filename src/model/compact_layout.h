#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

struct NimbarPreferences;

// The compact layout read from the preferences: tab indexes on the left and
// right wing, the compact extras, and the items of an agent session row.
struct NimbarLayout {
  std::vector<int> left;
  std::vector<int> right;
  std::vector<std::string> extras;
  std::vector<std::string> row;

  bool shows(const std::string& item) const;
  bool operator==(const NimbarLayout&) const = default;
};

extern const std::map<std::string, int> nimbarLayoutTabIndex;
extern const std::vector<std::string> nimbarLayoutTabNames;
extern const std::map<std::string, int> nimbarHoverTabIndex;
extern const std::vector<std::string> nimbarLayoutExtras;
extern const std::vector<std::string> nimbarLayoutRowItems;
inline constexpr int nimbarLayoutWingMax = 3;

// Splits at commas, spaces and line feeds; keeps each allowed name once.
std::vector<std::string> nimbarLayoutList(const std::string& text, const std::vector<std::string>& allowed);
std::vector<std::string> nimbarLayoutArchiveLast(std::vector<std::string> items);
NimbarLayout nimbarLayout(const NimbarPreferences& pref);

// The collapsed bar's extras: none while nothing keeps the computer awake;
// then the cup always while keep-awake is in its simple form, else only
// where the user placed it in the layout.
std::vector<std::string> nimbarCompactExtras(const NimbarLayout& layout, bool coffeeBadge, bool coffeeAdvanced);

std::string nimbarLayoutTabName(int tab);
std::string nimbarHoverTabName(int tab);

// The tab named by the hover-target preference when it is visible.
std::optional<int> nimbarHoverFixedTarget(const NimbarPreferences& pref, bool fenwaInstalled);

}  // namespace nimbar
