#pragma once

#include "model/compact_layout.h"

#include <map>
#include <optional>
#include <vector>

namespace nimbar {

// The tabs whose icons can be dragged to another place (keep awake, Git).
extern const std::vector<int> nimbarMovableTabs;

// The layout after `tab` was dropped at `x` (the row's coordinates): taken
// off the bar when `removed`, else inserted on the notch side of `x` among
// the movable icons whose centres (`iconMidX`) lie before it. None when that
// side already shows three tabs besides it. A side holding three entries
// keeps only its `visible` ones before the tab goes in.
std::optional<NimbarLayout> nimbarLayoutAfterDrop(const NimbarLayout& layout, int tab, double x, double notchMidX,
                                                  const std::map<int, double>& iconMidX, bool removed,
                                                  const std::vector<int>& visible = nimbarMovableTabs);

}  // namespace nimbar
