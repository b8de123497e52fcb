/*
 * Turns the stored layout fields into editable name lists, applies single edits to them and joins
 * them back into a preference patch. A draft is built from the preferences; placing answers with a
 * changed copy or with nothing, and patch writes the lists out. The free functions work on one
 * ordered list at a time, returning a new list and leaving their input alone. An edit that isn't
 * possible comes back as the unchanged list, or as nullopt for a full wing.
 */
#include "settings/settings_layout.h"

#include "core/preferences.h"
#include "model/compact_layout.h"

#include <algorithm>

namespace nimbar {
namespace {

using Names = std::vector<std::string>;

bool holds(const Names& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

Names without(Names list, const std::string& name) {
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  return list;
}

Names firstThree(Names list) {
  if (list.size() > size_t(nimbarLayoutWingMax)) list.resize(nimbarLayoutWingMax);
  return list;
}

std::string joined(const Names& list) {
  std::string out;
  for (const auto& name : list) out += (out.empty() ? "" : ",") + name;
  return out;
}

// Adds a tab at the end of a wing; tabs whose plug-in is off make room.
std::optional<Names> place(Names list, const std::string& name, const std::function<bool(const std::string&)>& shown) {
  // Only shown tabs count against the limit. With three stored and one of them off, the count is 2
  // but the list is full, so the off one is dropped and the new name makes it three again; with
  // all three on, the answer is nullopt.
  const auto count = std::count_if(list.begin(), list.end(), [&](const std::string& n) { return shown(n); });
  if (count >= nimbarLayoutWingMax) return std::nullopt;
  if (list.size() >= size_t(nimbarLayoutWingMax))
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& n) { return !shown(n); }), list.end());
  list.push_back(name);
  return list;
}

}  // namespace

NimbarLayoutDraft::NimbarLayoutDraft(const NimbarPreferences& pref) {
  left = firstThree(nimbarLayoutList(pref.layoutCompactLeft, nimbarLayoutTabNames));
  Names r = nimbarLayoutList(pref.layoutCompactRight, nimbarLayoutTabNames);
  // A name stored on both wings stays on the left. The right wing is cut to three only after this,
  // so a duplicate doesn't use up one of its places.
  for (const auto& name : left) r = without(r, name);
  right = firstThree(r);
  extras = nimbarLayoutList(pref.layoutCompactExtras, nimbarLayoutExtras);
  row = nimbarLayoutArchiveLast(nimbarLayoutList(pref.layoutRowItems, nimbarLayoutRowItems));
}

std::string NimbarLayoutDraft::side(const std::string& name) const {
  if (holds(left, name)) return "left";
  if (holds(right, name)) return "right";
  return "none";
}

std::optional<NimbarLayoutDraft> NimbarLayoutDraft::placing(
    const std::string& name, const std::string& target, const std::function<bool(const std::string&)>& shown) const {
  NimbarLayoutDraft out = *this;
  out.left = without(left, name);
  out.right = without(right, name);
  if (target == "left" || target == "right") {
    const bool toLeft = target == "left";
    // Checked against the unedited lists, since out has already lost the name. Returning *this
    // keeps the tab's position, where a fresh place would send it to the end.
    if (holds(toLeft ? left : right, name)) return *this;
    auto placed = place(toLeft ? out.left : out.right, name, shown);
    if (!placed) return std::nullopt;
    (toLeft ? out.left : out.right) = std::move(*placed);
  }
  return out;
}

nlohmann::json NimbarLayoutDraft::patch() const {
  return {{"layoutCompactLeft", joined(left)},
          {"layoutCompactRight", joined(right)},
          {"layoutCompactExtras", joined(extras)},
          {"layoutRowItems", joined(row)}};
}

bool nimbarLayoutTabShown(const NimbarPreferences& pref, const std::string& name) {
  if (name == "map") return pref.showMap;
  if (name == "focus") return pref.showFocus;
  if (name == "journal") return pref.showJournal;
  if (name == "cat") return pref.showCat;
  if (name == "coffee") return pref.showCoffee;
  if (name == "menubar") return pref.showMenuBar;
  if (name == "calendar") return pref.showCalendar;
  if (name == "git") return pref.showGit;
  return false;
}

std::vector<std::pair<int, std::string>> nimbarLayoutRows(const Names& items, const Names& all) {
  std::vector<std::pair<int, std::string>> out;
  for (size_t i = 0; i < items.size(); ++i) out.emplace_back(int(i), items[i]);
  for (const auto& name : all)
    if (!holds(items, name)) out.emplace_back(-1, name);
  return out;
}

Names nimbarLayoutMove(const Names& items, const std::string& name, int by) {
  const auto it = std::find(items.begin(), items.end(), name);
  if (it == items.end()) return items;
  const auto i = it - items.begin();
  // Iterator differences are signed, so moving the first item by -1 gives j = -1, which the next
  // line catches.
  const auto j = i + by;
  if (j < 0 || j >= std::ssize(items)) return items;
  if (name == "archive" || items[size_t(j)] == "archive") return items;
  Names out = items;
  std::swap(out[size_t(i)], out[size_t(j)]);
  return out;
}

Names nimbarLayoutToggle(const Names& items, const std::string& name) {
  if (holds(items, name)) return without(items, name);
  Names out = items;
  // Without "archive" in the list, find gives end() and the name is simply appended.
  out.insert(std::find(out.begin(), out.end(), "archive"), name);
  return out;
}

}  // namespace nimbar
