#pragma once

#include "platform/menubar_desk.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

// The records of the menu-bar icon manager and the pure rules that sort,
// match, wrap and place its icons. Window frames are in the desktop's
// global coordinates (origin top-left, y down); lengths in points.

// One entry of a window list.
using NimbarMenuBarWindow = MenuBarDeskWindow;

// A status item's picture; items compare pictures by identity, so one
// decoded picture is shared for as long as the item's icon stays the same.
using NimbarMenuBarImage = std::shared_ptr<const QImage>;

// One status item as the panel shows it.
struct NimbarMenuBarItem {
  uint32_t id = 0;
  QRectF frame;
  bool visible = true;
  NimbarMenuBarImage image;
  std::string app;
  int32_t pid = 0;
  std::string title;

  // The application name and the title combined for captions and tips.
  std::string name() const;
  bool operator==(const NimbarMenuBarItem& o) const {
    return id == o.id && frame == o.frame && visible == o.visible && image == o.image && app == o.app &&
           pid == o.pid && title == o.title;
  }
};

// An element offered for matching to a status-item window (lower rank wins).
struct NimbarMenuBarCandidate {
  QRectF frame;
  int rank = 0;
  bool operator==(const NimbarMenuBarCandidate&) const = default;
};

enum class NimbarMenuBarSide { left, right };

// Where a dragged icon should go: beside `target`, on `side`.
struct NimbarMenuBarDrop {
  uint32_t target = 0;
  NimbarMenuBarSide side = NimbarMenuBarSide::left;
  bool operator==(const NimbarMenuBarDrop&) const = default;
};

// A drag of an icon in the panel.
struct NimbarMenuBarDrag {
  uint32_t item = 0;
  QPointF start;
  QSizeF offset;
  std::optional<NimbarMenuBarDrop> drop;
  bool operator==(const NimbarMenuBarDrag&) const = default;
};

// An icon's id and frame, left to right or in the panel's order.
using NimbarMenuBarFrames = std::vector<std::pair<uint32_t, QRectF>>;

// A closed range of release offsets (−∞…+∞ at first).
struct NimbarMenuBarRange {
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
  bool operator==(const NimbarMenuBarRange&) const = default;
};

// The level of the desktop's status windows.
inline constexpr int nimbarStatusWindowLevel = 25;

// The status-item windows of one screen, left to right (stable).
std::vector<NimbarMenuBarWindow> nimbarMenuBarItemWindows(const std::vector<NimbarMenuBarWindow>& windows,
                                                          double screenTop, double screenMinX, double screenMaxX);
// Frame index to candidate index, each frame greedily in order.
std::map<int, int> nimbarMenuBarAssign(const std::vector<QRectF>& frames,
                                       const std::vector<NimbarMenuBarCandidate>& candidates);
// The widths wrapped into rows of at most `width`, as indices.
std::vector<std::vector<int>> nimbarMenuBarRows(const std::vector<double>& widths, double width, double spacing);
// The drop target among the panel's icon frames for a point.
std::optional<NimbarMenuBarDrop> nimbarMenuBarDrop(QPointF at, const NimbarMenuBarFrames& frames);
// True when `item` already sits on the drop's side of its target in `order`.
bool nimbarMenuBarPlaced(const std::vector<uint32_t>& order, uint32_t item, const NimbarMenuBarDrop& drop);

struct NimbarMenuBarShift {
  std::vector<uint32_t> pushed;
  std::vector<uint32_t> revealed;
};
// What a move pushed out of sight or brought back, leaving out the item.
NimbarMenuBarShift nimbarMenuBarShifted(const std::vector<NimbarMenuBarWindow>& before,
                                        const std::vector<NimbarMenuBarWindow>& after, uint32_t item);
// The release offsets still consistent with where the item landed.
NimbarMenuBarRange nimbarMenuBarShiftRange(NimbarMenuBarRange range, double releasedAt,
                                           const std::vector<uint32_t>& landed,
                                           const std::map<uint32_t, QRectF>& lifted, uint32_t item);
// The release offset to try next.
double nimbarMenuBarNextShift(double current, NimbarMenuBarRange range);
// How far the release point must still travel; none when the item is in
// place or the item or target is missing. A neighbour past either end of
// the list is taken as the end itself, so the mover still corrects.
std::optional<double> nimbarMenuBarCorrection(const std::vector<std::pair<uint32_t, double>>& items, uint32_t item,
                                              const NimbarMenuBarDrop& drop);

// Whether pictures are mostly light (a dark bar): none when no picture votes.
std::optional<bool> glyphsAreLight(const std::vector<QImage>& pictures);

}  // namespace nimbar
