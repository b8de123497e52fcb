#pragma once

#include "menubar/nimbar_menubar.h"
#include "platform/status_items_fake.h"

#include <map>
#include <memory>
#include <vector>

namespace nimbar::test {

// Timers on a hand-moved clock: repeating and one-shot work runs when the
// clock passes its time.
class ManualTimers {
 public:
  NimbarMenuBarTimer repeat();
  NimbarMenuBarTimer after();
  std::function<double()> clock() {
    return [this] { return now; };
  }
  void advance(double seconds);
  int planned() const;

  double now = 1000;

 private:
  struct Planned {
    double due;
    double every;  // 0: once
    std::function<void()> work;
    std::shared_ptr<bool> stopped;
  };
  NimbarMenuBarTimer plan(bool repeating);
  std::vector<std::shared_ptr<Planned>> planned_;
};

// A bar of status icons as a desktop that lets icons be moved would keep it:
// icons laid out left to right from x 100 on a 1000-wide screen, the first
// `hiddenCount` of them out of sight past the left edge. A press lifts the
// icon; a release puts it among the others as if released `bias` points
// further left (more when the target is out of sight).
class SimulatedDesk : public MenuBarDesk {
 public:
  struct Icon {
    uint32_t id;
    double width;
  };
  std::vector<Icon> order;
  size_t hiddenCount = 0;
  double bias = 0;
  double hiddenBias = 0;
  bool moves = true;
  bool posts = true;
  // What happened, in order: "press 7", "release 7 at 130", "warp".
  std::vector<std::string> events;
  double slept = 0;

  bool movesItems() const override { return moves; }
  QRectF screen() override { return {0, 0, 1000, 800}; }
  std::vector<MenuBarDeskWindow> windows() override;
  std::optional<QPointF> cursor() override { return QPointF(500, 400); }
  void warpCursor(QPointF) override { events.push_back("warp"); }
  bool canPost() override { return posts; }
  void press(const MenuBarDeskWindow& item) override;
  void release(QPointF at, int32_t owner, uint32_t window) override;
  void sleep(double seconds) override { slept += seconds; }

  std::vector<uint32_t> ids() const;

 private:
  std::optional<Icon> lifted_;
};

// A manager over fakes on the hand-moved clock; moves run at once.
struct MenuBarRig {
  ManualTimers timers;
  FakeStatusItems* items = nullptr;
  SimulatedDesk* desk = nullptr;
  std::unique_ptr<NimbarMenuBar> bar;
  int changes = 0;
  // Moves held here instead of running at once (when `holdMoves`).
  std::vector<std::function<void()>> heldMoves;

  explicit MenuBarRig(bool withItems = true, bool withDesk = false, bool holdMoves = false);
};

}  // namespace nimbar::test
