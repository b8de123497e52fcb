/*
 * Lets the user drag tab icons to another place in the bar or off it. Pointer events enter at
 * commandDragEvent, which keeps the drag in tabDrag from press to release. The release calls
 * dropTab, which reads the icon frames and asks nimbarLayoutAfterDrop for the new layout. An
 * accepted layout is stored in the preferences as tab names; a refused one leaves them unchanged.
 */
#include "model/tab_drop.h"

#include "model/list_tools.h"
#include "model/nimbar_model.h"

#include <algorithm>
#include <limits>

namespace nimbar {

const std::vector<int> nimbarMovableTabs = {5, 8};

namespace {


std::vector<int> without(std::vector<int> list, int tab) {
  list.erase(std::remove(list.begin(), list.end(), tab), list.end());
  return list;
}

std::string joinedNames(const std::vector<int>& tabs) {
  std::string out;
  for (int t : tabs) {
    if (!out.empty()) out += ",";
    out += nimbarLayoutTabName(t);
  }
  return out;
}

}  // namespace

std::optional<NimbarLayout> nimbarLayoutAfterDrop(const NimbarLayout& layout, int tab, double x, double notchMidX,
                                                  const std::map<int, double>& iconMidX, bool removed,
                                                  const std::vector<int>& visible) {
  NimbarLayout out = layout;
  // The tab leaves both sides first, so a move within one side does not count it against the limit
  // of three.
  out.left = without(layout.left, tab);
  out.right = without(layout.right, tab);
  if (removed) return out;
  auto& side = x < notchMidX ? out.left : out.right;
  const auto shown = std::count_if(side.begin(), side.end(), [&](int t) { return contains(visible, t); });
  if (shown >= 3) return std::nullopt;
  // Fewer than three are shown at this point, so a side of three holds a hidden entry. Erasing
  // those leaves at most two, and the insertion makes at most three.
  if (side.size() >= 3) std::erase_if(side, [&](int t) { return !contains(visible, t); });
  const auto before = std::count_if(side.begin(), side.end(), [&](int t) {
    auto it = iconMidX.find(t);
    // A tab with no measured centre counts as lying before the drop. With tab 5 centred at 80,
    // dropping 8 at 100 gives 5, 8 and dropping it at 60 gives 8, 5.
    const double mid = it == iconMidX.end() ? -std::numeric_limits<double>::infinity() : it->second;
    return mid < x;
  });
  side.insert(side.begin() + before, tab);
  return out;
}

bool NimbarModel::dropTab(int dropped, QPointF point, bool compact) {
  const std::string prefix = compact ? "c-" : "e-";
  auto notch = iconFrames.find(prefix + "notch");
  if (notch == iconFrames.end()) return true;  // the row is not on screen
  std::map<int, double> mids;
  for (int t : nimbarMovableTabs) {
    auto it = iconFrames.find(prefix + std::to_string(t));
    if (it != iconFrames.end()) mids[t] = it->second.center().x();
  }
  // Only the compact row can lose a tab: with the notch's bottom at 32, a release at y 57 removes
  // it and one at 56 does not.
  const bool removed = compact && notch->second.bottom() + 24 < point.y();
  auto next = nimbarLayoutAfterDrop(layout(), dropped, point.x(), notch->second.center().x(), mids, removed,
                                    visibleTabs());
  if (!next) {
    if (hooks.alertSound) hooks.alertSound();
    return false;
  }
  NimbarPreferences copy = *pref;
  copy.layoutCompactLeft = joinedNames(next->left);
  copy.layoutCompactRight = joinedNames(next->right);
  pref = std::move(copy);
  callSizeChanged();
  return true;
}

bool NimbarModel::commandDragEvent(PointerEvent type, QPointF point, bool command) {
  if (auto used = menuBarDragEvent(type, point, command)) return *used;
  const auto& drag = *tabDrag;
  switch (type) {
    case PointerEvent::LeftDown: {
      if (!command) return false;
      const std::string prefix = *open ? "e-" : "c-";
      for (int t : nimbarMovableTabs) {
        auto it = iconFrames.find(prefix + std::to_string(t));
        if (it == iconFrames.end() || !it->second.adjusted(-4, -4, 4, 4).contains(point)) continue;
        // The row is fixed at the press, so the release measures against the same row even if the
        // panel opens meanwhile.
        tabDrag = NimbarTabDrag{t, !*open, point, QSizeF(0, 0)};
        return true;
      }
      return false;
    }
    case PointerEvent::LeftDragged: {
      if (!drag) return false;
      NimbarTabDrag moved = *drag;
      moved.offset = QSizeF(point.x() - drag->start.x(), point.y() - drag->start.y());
      tabDrag = moved;
      return true;
    }
    case PointerEvent::LeftUp: {
      if (!drag) return false;
      // Copied before tabDrag is cleared, because drag is read from it.
      const NimbarTabDrag ended = *drag;
      tabDrag = std::nullopt;
      dropTab(ended.tab, point, ended.compact);
      return true;
    }
  }
  return false;
}

}  // namespace nimbar
