#pragma once

#include "model/scheduler.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nimbar {

// The timed checks of the waiting requests: each request armed here is
// checked at each of `offsets` seconds after it was armed, in that order.
// All of them share one timer, planned for the earliest check due; a
// request disarmed (answered, withdrawn, its session gone) leaves nothing
// behind, so a flood of short-lived requests plans no timers of its own.
class AgentEscalationClock {
 public:
  // `check` runs on the scheduler's queue with the request's id and the
  // offset that came due; it may arm and disarm requests.
  using Check = std::function<void(const std::string& id, double offset)>;

  AgentEscalationClock(NimbarScheduler& scheduler, std::vector<double> offsets, Check check);
  AgentEscalationClock(const AgentEscalationClock&) = delete;
  AgentEscalationClock& operator=(const AgentEscalationClock&) = delete;

  // Plans the request's checks from now, in place of any it had.
  void arm(const std::string& id);
  void disarm(const std::string& id);
  // Disarms every request `keep` turns down.
  void keepOnly(const std::function<bool(const std::string& id)>& keep);
  // Requests with a check still to come.
  std::size_t armed() const { return byId_.size(); }

 private:
  // Due time (scheduler uptime) and arming order, so checks due together
  // run in the order their requests came.
  using Key = std::pair<double, std::uint64_t>;
  struct Armed {
    double start = 0;
    std::size_t next = 0;  // index into offsets_ of the check to come
    std::uint64_t order = 0;
  };

  Key keyOf(const Armed& armed) const { return {armed.start + offsets_[armed.next], armed.order}; }
  void fire();
  void plan();

  NimbarScheduler& scheduler_;
  std::vector<double> offsets_;
  Check check_;
  std::map<Key, std::string> due_;
  std::unordered_map<std::string, Armed> byId_;
  std::uint64_t nextOrder_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  NimbarDeadline timer_;
};

}  // namespace nimbar
