#include "model/agent_escalation.h"

namespace nimbar {

namespace {

// Timers are planned to the millisecond: within one of the due time is on time.
constexpr double kOnTime = 0.001;

}  // namespace

AgentEscalationClock::AgentEscalationClock(NimbarScheduler& scheduler, std::vector<double> offsets, Check check)
    : scheduler_(scheduler), offsets_(std::move(offsets)), check_(std::move(check)), timer_(scheduler, [this] {
        fire();
      }) {}

void AgentEscalationClock::arm(const std::string& id) {
  if (offsets_.empty()) return;
  disarm(id);
  const Armed armed{scheduler_.uptime(), 0, nextOrder_++};
  due_.emplace(keyOf(armed), id);
  byId_.emplace(id, armed);
  plan();
}

void AgentEscalationClock::disarm(const std::string& id) {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return;
  due_.erase(keyOf(it->second));
  byId_.erase(it);
  // A timer planned for a check that went stays; it finds nothing due and
  // plans the next.
}

void AgentEscalationClock::keepOnly(const std::function<bool(const std::string& id)>& keep) {
  std::vector<std::string> gone;
  for (const auto& [id, armed] : byId_)
    if (!keep(id)) gone.push_back(id);
  for (const auto& id : gone) disarm(id);
}

void AgentEscalationClock::fire() {
  const double now = scheduler_.uptime();
  const std::weak_ptr<bool> alive = alive_;
  // Each turn reads the earliest check again: a check may arm or disarm.
  while (!due_.empty() && due_.begin()->first.first <= now + kOnTime) {
    const std::string id = due_.begin()->second;
    due_.erase(due_.begin());
    auto& armed = byId_.at(id);
    const double offset = offsets_[armed.next++];
    if (armed.next < offsets_.size())
      due_.emplace(keyOf(armed), id);
    else
      byId_.erase(id);
    check_(id, offset);
    if (alive.expired()) return;  // the check let go of the clock's owner
  }
  plan();
}

void AgentEscalationClock::plan() {
  if (due_.empty()) return timer_.cancel();
  timer_.at(due_.begin()->first.first);
}

}  // namespace nimbar
