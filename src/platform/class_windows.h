#pragma once

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Another program's window as a window that follows it sees it: among the
// managed windows (_NET_CLIENT_LIST) whose WM_CLASS instance or class equals
// one of `classes` (any case) and that are wider than 300, the largest one
// shown (mapped, not hidden; its frame in root coordinates), whether any
// exists at all, and whether the window `own` is stacked right above the
// shown one (_NET_CLIENT_LIST_STACKING). On the X11 connection Qt runs on;
// elsewhere nothing is found.
struct ClassWindows {
  std::optional<QRect> visible;
  bool exists = false;
  bool followed = false;
};
ClassWindows desktopWindowsOfClass(const std::vector<std::string>& classes, uint64_t own);

}  // namespace nimbar
