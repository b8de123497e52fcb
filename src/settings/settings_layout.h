#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

struct NimbarPreferences;

// An editable copy of the compact layout: the tabs of the two wings beside
// the notch, the extras next to the cat and the items of a session row. No
// list repeats a name, no tab is on both wings, a wing holds at most three
// names and "archive" is always the last row item.
struct NimbarLayoutDraft {
  std::vector<std::string> left;
  std::vector<std::string> right;
  std::vector<std::string> extras;
  std::vector<std::string> row;

  NimbarLayoutDraft() = default;
  explicit NimbarLayoutDraft(const NimbarPreferences& pref);

  // "left", "right" or "none".
  std::string side(const std::string& name) const;
  // The draft with the tab moved to `side`; none when that wing already
  // shows three tabs. Tabs whose plug-in is off give way to make room.
  std::optional<NimbarLayoutDraft> placing(const std::string& name, const std::string& side,
                                           const std::function<bool(const std::string&)>& shown) const;
  // The four layout fields, each list joined with ",".
  nlohmann::json patch() const;

  bool operator==(const NimbarLayoutDraft&) const = default;
};

// The show flag of a layout tab name; false for any other name.
bool nimbarLayoutTabShown(const NimbarPreferences& pref, const std::string& name);
// The items with their positions, then the rest of `all` at position -1.
std::vector<std::pair<int, std::string>> nimbarLayoutRows(const std::vector<std::string>& items,
                                                         const std::vector<std::string>& all);
// Swaps `name` with its neighbour `by` places away; "archive" never moves.
std::vector<std::string> nimbarLayoutMove(const std::vector<std::string>& items, const std::string& name, int by);
// Removes `name`, or adds it at the end (before "archive").
std::vector<std::string> nimbarLayoutToggle(const std::vector<std::string>& items, const std::string& name);

}  // namespace nimbar
