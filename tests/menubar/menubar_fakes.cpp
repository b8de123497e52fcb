/*
 * Runs the menu-bar manager without a desktop or real time. The rig hands fake items, a simulated
 * desk and hand-moved timers to the manager, which owns the fakes while the rig keeps plain
 * pointers for the tests. Time passes only in advance, which runs due work in order on the calling
 * thread. On the desk, a press takes an icon out of the row and a release puts it back, so a
 * release without a press that lifted something changes nothing but the event log.
 */
#include "menubar_fakes.h"

#include <algorithm>

namespace nimbar::test {

NimbarMenuBarTimer ManualTimers::plan(bool repeating) {
  return [this, repeating](double seconds, std::function<void()> work) -> std::function<void()> {
    auto p = std::make_shared<Planned>(Planned{now + seconds, repeating ? seconds : 0, std::move(work),
                                               std::make_shared<bool>(false)});
    planned_.push_back(p);
    // The stop function shares the flag, not the entry, so it can still be called after the entry
    // has been erased.
    return [stopped = p->stopped] { *stopped = true; };
  };
}

NimbarMenuBarTimer ManualTimers::repeat() { return plan(true); }
NimbarMenuBarTimer ManualTimers::after() { return plan(false); }

void ManualTimers::advance(double seconds) {
  const double end = now + seconds;
  while (true) {
    std::shared_ptr<Planned> next;
    // The list is searched afresh for every run because work may plan or stop timers. On equal
    // times the strict comparison picks the one planned first.
    for (const auto& p : planned_)
      if (!*p->stopped && p->due <= end && (!next || p->due < next->due)) next = p;
    if (!next) break;
    now = next->due;
    // The entry is updated before its work runs, so the work sees a consistent list. A 10-second
    // repeat under advance(25) runs at 10 and 20, and the clock ends at 25.
    if (next->every > 0)
      next->due += next->every;
    else
      *next->stopped = true;
    next->work();
  }
  now = end;
  // Erasing waits until no work is running.
  std::erase_if(planned_, [](const auto& p) { return *p->stopped; });
}

int ManualTimers::planned() const {
  return int(std::count_if(planned_.begin(), planned_.end(), [](const auto& p) { return !*p->stopped; }));
}

std::vector<MenuBarDeskWindow> SimulatedDesk::windows() {
  std::vector<MenuBarDeskWindow> out;
  double hiddenX = -300, x = 100;
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& icon = order[i];
    const bool hidden = i < hiddenCount;
    double& at = hidden ? hiddenX : x;
    out.push_back({icon.id, nimbarStatusWindowLevel, QRectF(at, 0, icon.width, 22), !hidden, {}, int32_t(100 + icon.id)});
    at += icon.width;
  }
  // The lifted icon comes last, so the entries before it keep the same indices as order, which
  // release depends on.
  if (lifted_) out.push_back({lifted_->id, nimbarStatusWindowLevel, QRectF(500, 30, lifted_->width, 22), true, {}, 0});
  return out;
}

void SimulatedDesk::press(const MenuBarDeskWindow& item) {
  events.push_back("press " + std::to_string(item.id));
  const auto it = std::find_if(order.begin(), order.end(), [&](const Icon& i) { return i.id == item.id; });
  if (it == order.end()) return;
  // Lifting a hidden icon shortens the hidden run; otherwise the first shown icon would slip into
  // it.
  if (size_t(it - order.begin()) < hiddenCount) --hiddenCount;
  lifted_ = *it;
  order.erase(it);
}

void SimulatedDesk::release(QPointF at, int32_t, uint32_t window) {
  events.push_back("release " + std::to_string(window) + " at " + std::to_string(int(at.x())));
  if (!lifted_) return;
  const auto all = windows();
  bool targetHidden = false;
  for (const auto& w : all)
    if (w.id == window) targetHidden = !w.onScreen;
  const double x = at.x() - bias - (targetHidden ? hiddenBias : 0);
  size_t index = 0;
  // The icon goes after the last one whose centre is left of the adjusted point.
  for (size_t i = 0; i < order.size(); ++i)
    if (all[i].frame.center().x() < x) index = i + 1;
  // At the boundary the target decides: with one hidden icon and index 1, the icon is hidden
  // beside a hidden target and shown beside a shown one.
  if (index < hiddenCount || (index == hiddenCount && targetHidden)) ++hiddenCount;
  order.insert(order.begin() + long(index), *lifted_);
  lifted_.reset();
}

std::vector<uint32_t> SimulatedDesk::ids() const {
  std::vector<uint32_t> out;
  for (const auto& i : order) out.push_back(i.id);
  return out;
}

MenuBarRig::MenuBarRig(bool withItems, bool withDesk, bool holdMoves) {
  NimbarMenuBarOptions options;
  if (withItems) {
    auto fake = std::make_unique<FakeStatusItems>();
    items = fake.get();
    options.items = std::move(fake);
  }
  if (withDesk) {
    auto fake = std::make_unique<SimulatedDesk>();
    desk = fake.get();
    options.desk = std::move(fake);
  }
  options.repeat = timers.repeat();
  options.after = timers.after();
  options.uptime = timers.clock();
  // The queue captures the rig's address, so a rig has to stay where it was constructed.
  options.moveQueue = [this, holdMoves](std::function<void()> work) {
    if (holdMoves)
      heldMoves.push_back(std::move(work));
    else
      work();
  };
  options.toMain = [](std::function<void()> work) { work(); };
  bar = std::make_unique<NimbarMenuBar>(std::move(options));
  QObject::connect(bar.get(), &NimbarMenuBar::changed, [this] { ++changes; });
}

}  // namespace nimbar::test
