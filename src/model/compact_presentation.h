#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The tab icons of the bar; `glyph` is the tab the cat stands for (4) or none.
struct NimbarCompactTabs {
  std::optional<int> glyph;
  std::vector<int> left;
  std::vector<int> right;
  bool operator==(const NimbarCompactTabs&) const = default;
};

// Widths of the two wings, notch gap excluded.
struct NimbarCompactWings {
  double left = 0;
  double right = 0;
  double widest() const { return left > right ? left : right; }
  bool operator==(const NimbarCompactWings&) const = default;
};

// What the bar shows after fitting.
struct NimbarCompactPresentation {
  std::optional<NimbarCompactTabs> tabs;
  std::vector<std::string> extras;
  std::optional<int> badge;
  std::optional<std::string> status;
  double extrasWidth = 0;
  NimbarCompactWings wings;
  double wing() const { return wings.widest(); }
  bool operator==(const NimbarCompactPresentation&) const = default;
};

// The tab icons for the visible tabs and the wing lists of the layout; none
// when fewer than two tabs are visible.
std::optional<NimbarCompactTabs> nimbarCompactTabs(const std::vector<int>& visible,
                                                   const std::vector<int>& layoutLeft,
                                                   const std::vector<int>& layoutRight);

}  // namespace nimbar
