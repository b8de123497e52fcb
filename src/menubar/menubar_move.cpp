/*
 * Moves a status item by posting a press and a release through the desk, then reads the window
 * list again to see where it landed. nimbarMenuBarMoveItem runs the tries and post performs one
 * gesture, waiting after each half until the bar has reacted and come to rest. A miss gives a
 * corrected offset for the next try. Window lists are snapshots, so they are read anew after each
 * gesture. nimbarMenuBarMoveNotice turns the outcome into a message.
 */
#include "menubar/menubar_move.h"

#include "core/language.h"

namespace nimbar {

namespace {

struct Screen {
  double top, minX, maxX;
};

std::vector<NimbarMenuBarWindow> statusWindows(MenuBarDesk& desk, const Screen& s) {
  return nimbarMenuBarItemWindows(desk.windows(), s.top, s.minX, s.maxX);
}

// The pointer leads into the list, so the caller must keep the list alive while using it. Null
// when the id is missing.
const NimbarMenuBarWindow* find(const std::vector<NimbarMenuBarWindow>& list, uint32_t id) {
  for (const auto& w : list)
    if (w.id == id) return &w;
  return nullptr;
}

// Looks through all the desk's windows, not just this screen's status items.
std::optional<QRectF> frameOf(MenuBarDesk& desk, uint32_t id) {
  const auto all = desk.windows();
  if (const auto* w = find(all, id)) return w->frame;
  return std::nullopt;
}

std::vector<uint32_t> ids(const std::vector<NimbarMenuBarWindow>& list) {
  std::vector<uint32_t> out;
  for (const auto& w : list) out.push_back(w.id);
  return out;
}

// Waits until the status windows stop moving: four equal looks in a row,
// 25 ms apart, at most 80 looks.
void settle(MenuBarDesk& desk) {
  auto layout = [&] {
    std::vector<QRectF> frames;
    for (const auto& w : desk.windows())
      if (w.layer == nimbarStatusWindowLevel) frames.push_back(w.frame);
    return frames;
  };
  auto last = layout();
  // A single change sets the count back to zero. The shortest wait is four sleeps, 100 ms, and the
  // longest 80, two seconds; after that the code goes on even if the bar still moves.
  for (int look = 0, same = 0; look < 80 && same < 4; ++look) {
    desk.sleep(0.025);
    auto next = layout();
    same = next == last ? same + 1 : 0;
    last = std::move(next);
  }
}

// Waits up to 30 looks, 5 ms apart, for the item's window to leave `from`.
void waitForChange(MenuBarDesk& desk, uint32_t item, const std::optional<QRectF>& from) {
  // A window that vanishes counts as changed. Running out of looks, after about 150 ms, is not
  // reported.
  for (int look = 0; look < 30; ++look) {
    if (frameOf(desk, item) != from) return;
    desk.sleep(0.005);
  }
}

// Where the release was posted, and the windows' frames while the item was held.
struct Gesture {
  double releasedAt = 0;
  std::map<uint32_t, QRectF> lifted;
};

// One press and release. None when the item is missing, the desk can't post, or the target is gone
// once the item is lifted.
std::optional<Gesture> post(MenuBarDesk& desk, const Screen& screen, uint32_t item, const NimbarMenuBarDrop& drop,
                            double offset) {
  const auto before = statusWindows(desk, screen);
  const auto* held = find(before, item);
  if (!held || !desk.canPost()) return std::nullopt;
  const NimbarMenuBarWindow itemWindow = *held;
  const auto liftedStart = frameOf(desk, item);
  desk.press(itemWindow);
  // The wait for a first change comes before settle, which could otherwise take a bar that hasn't
  // reacted yet for one at rest.
  waitForChange(desk, item, liftedStart);
  settle(desk);
  const auto picked = frameOf(desk, item);
  // Lifting the item can shift its neighbours, so the target's place is read after the press.
  const auto lifted = statusWindows(desk, screen);
  const auto* target = find(lifted, drop.target);
  if (!target) {
    // The button is still down here, so the item is released at the centre of its old frame.
    if (liftedStart) {
      desk.release(liftedStart->center(), itemWindow.owner, item);
      settle(desk);
    }
    return std::nullopt;
  }
  // The offset counts from the target's edge on the chosen side: a right edge at 900 with an
  // offset of -12 releases at 888.
  const double x = offset + (drop.side == NimbarMenuBarSide::right ? target->frame.right() : target->frame.left());
  desk.release(QPointF(x, target->frame.center().y()), itemWindow.owner, target->id);
  // Compared with the frame while held, as the press may already have moved the item.
  waitForChange(desk, item, picked);
  settle(desk);
  Gesture g{x, {}};
  for (const auto& w : lifted) g.lifted.emplace(w.id, w.frame);
  return g;
}

// An unknown id becomes an empty name, so the count stays right in the notice while named skips
// the blank.
std::vector<std::string> names(const std::vector<uint32_t>& list, const std::map<uint32_t, std::string>& by) {
  std::vector<std::string> out;
  for (uint32_t id : list) {
    const auto it = by.find(id);
    out.push_back(it == by.end() ? std::string() : it->second);
  }
  return out;
}

// The non-empty names in corner brackets joined with 、, or "有图标".
std::string named(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& n : list) {
    if (n.empty()) continue;
    if (!out.empty()) out += "、";
    out += "「" + n + "」";
  }
  return out.empty() ? "有图标" : out;
}

}  // namespace

NimbarMenuBarMoveOutcome nimbarMenuBarMoveItem(MenuBarDesk& desk, const NimbarMenuBarMoveRequest& request) {
  const QRectF bounds = desk.screen();
  const Screen screen{bounds.top(), bounds.left(), bounds.right()};
  const uint32_t item = request.item;
  const auto& drop = request.drop;
  NimbarMenuBarMoveOutcome out;
  const auto before = statusWindows(desk, screen);
  const auto cursor = desk.cursor();
  // An item already in place skips the loop, and the outcome is then filled in without a gesture.
  bool placed = nimbarMenuBarPlaced(ids(before), item, drop);
  const auto* target = find(before, drop.target);
  out.targetWasHidden = target && !target->onScreen;
  // A target off screen starts the first try from the shift in the request.
  double offset = out.targetWasHidden ? request.hiddenShift : 0;
  NimbarMenuBarRange range;
  for (int attempt = 0; attempt < 4 && !placed; ++attempt) {
    const auto gesture = post(desk, screen, item, drop, offset);
    ++out.gestures;
    if (!gesture) {
      placed = false;
      break;
    }
    const auto after = statusWindows(desk, screen);
    placed = nimbarMenuBarPlaced(ids(after), item, drop);
    std::vector<std::pair<uint32_t, double>> widths;
    for (const auto& w : after) widths.emplace_back(w.id, w.frame.width());
    const auto correction = nimbarMenuBarCorrection(widths, item, drop);
    // Without a correction the tries end, and placed keeps the value just read.
    if (!correction) break;
    range = nimbarMenuBarShiftRange(range, gesture->releasedAt, ids(after), gesture->lifted, item);
    offset = nimbarMenuBarNextShift(offset + *correction, range);
  }
  if (cursor) desk.warpCursor(*cursor);
  // Compared with the list from before the first try, so pushed and revealed cover the whole move
  // and not just the last gesture.
  const auto final = statusWindows(desk, screen);
  const auto shift = nimbarMenuBarShifted(before, final, item);
  out.pushed = names(shift.pushed, request.names);
  out.revealed = names(shift.revealed, request.names);
  const auto* itemAfter = find(final, item);
  const auto* targetAfter = find(final, drop.target);
  out.itemHidden = itemAfter && !itemAfter->onScreen;
  out.targetShown = targetAfter && targetAfter->onScreen;
  out.placed = placed;
  out.offset = offset;
  return out;
}

// The first case that fits wins, with failure ahead of the side effects.
std::optional<std::string> nimbarMenuBarMoveNotice(const NimbarMenuBarMoveOutcome& o) {
  if (!o.placed) return L("系统没让它放在那里，换个位置试试", "The desktop didn't place it there; try another spot");
  // When the target is off screen too, a hidden item is no surprise and this notice is passed
  // over.
  if (o.itemHidden && o.targetShown) return L("菜单栏放不下，它还在被挡住的里", "Not enough room in the menu bar; it is still hidden");
  if (!o.pushed.empty())
    return L("菜单栏放不下，" + named(o.pushed) + "被挤到了被挡住的里",
             "Not enough room; " + std::to_string(o.pushed.size()) + " icon(s) moved to Hidden");
  if (!o.revealed.empty())
    return L("它腾出了位置，" + named(o.revealed) + "从被挡住的里露了出来",
             "It freed up room; " + std::to_string(o.revealed.size()) + " hidden icon(s) moved into the menu bar");
  return std::nullopt;
}

}  // namespace nimbar
