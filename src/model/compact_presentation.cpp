/*
 * Narrows the layout's wing lists to the visible tabs, in layout order; a wing may come out empty
 * while the result still holds a value.
 */
#include "model/compact_presentation.h"

#include <algorithm>
#include <iterator>

namespace nimbar {

std::optional<NimbarCompactTabs> nimbarCompactTabs(const std::vector<int>& visible,
                                                   const std::vector<int>& layoutLeft,
                                                   const std::vector<int>& layoutRight) {
  if (visible.size() < 2) return std::nullopt;
  auto isVisible = [&](int t) { return std::find(visible.begin(), visible.end(), t) != visible.end(); };
  NimbarCompactTabs tabs;
  // The glyph depends on visibility alone, whatever the wing lists contain.
  if (isVisible(4)) tabs.glyph = 4;
  std::copy_if(layoutLeft.begin(), layoutLeft.end(), std::back_inserter(tabs.left), isVisible);
  std::copy_if(layoutRight.begin(), layoutRight.end(), std::back_inserter(tabs.right), isVisible);
  return tabs;
}

}  // namespace nimbar
