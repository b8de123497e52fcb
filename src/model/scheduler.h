#pragma once

#include <functional>
#include <memory>

namespace nimbar {

// A delayed piece of main-queue work that can be called off before it runs.
class NimbarWorkItem {
 public:
  void cancel() { *cancelled_ = true; }
  bool cancelled() const { return *cancelled_; }

 private:
  friend class NimbarScheduler;
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

using NimbarWork = std::shared_ptr<NimbarWorkItem>;

// Time and delayed work of the main thread. The model reads every clock and
// plans every delay through one of these, so tests can move time by hand.
class NimbarScheduler {
 public:
  virtual ~NimbarScheduler() = default;

  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual double nowMs() const = 0;
  // Seconds of a monotonic clock (system uptime).
  virtual double uptime() const = 0;

  // Runs `work` on the main queue after `seconds` unless the returned item
  // is cancelled first.
  NimbarWork after(double seconds, std::function<void()> work);

  // The scheduler of the running process (Qt timers and the system clocks).
  static NimbarScheduler& system();

 protected:
  virtual void post(double seconds, std::function<void()> work) = 0;
};

// Work that runs once at a due time that may keep moving, as a save after
// the last of many changes. However often the due time moves, at most one
// timer is planned: when it fires before the current due time it plans the
// rest. Destroying it or cancel() drops the work.
class NimbarDeadline {
 public:
  NimbarDeadline(NimbarScheduler& scheduler, std::function<void()> work);
  ~NimbarDeadline();
  NimbarDeadline(const NimbarDeadline&) = delete;
  NimbarDeadline& operator=(const NimbarDeadline&) = delete;

  // Runs the work at `due` (seconds of the scheduler's uptime), in place of
  // the due time set before.
  void at(double due);
  void after(double seconds);
  void cancel();
  bool pending() const { return due_ >= 0; }

 private:
  void plan();
  void fire();

  NimbarScheduler& scheduler_;
  std::function<void()> work_;
  double due_ = -1;
  double plannedFor_ = -1;
  NimbarWork planned_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Work that runs every `interval` seconds on a scheduler until stopped or
// destroyed; a stopped timer stays stopped.
class NimbarRepeatingTimer {
 public:
  NimbarRepeatingTimer(NimbarScheduler& scheduler, double interval, std::function<void()> work);
  ~NimbarRepeatingTimer();
  NimbarRepeatingTimer(const NimbarRepeatingTimer&) = delete;
  NimbarRepeatingTimer& operator=(const NimbarRepeatingTimer&) = delete;

  void stop();
  bool active() const { return !*stopped_; }
  double interval() const { return interval_; }

 private:
  void plan();

  NimbarScheduler& scheduler_;
  double interval_;
  std::function<void()> work_;
  std::shared_ptr<bool> stopped_ = std::make_shared<bool>(false);
  NimbarWork planned_;
};

// A scheduler whose clocks stand still until advance() moves them; due work
// runs inside advance(), earliest first, in the order it was planned.
class ManualScheduler : public NimbarScheduler {
 public:
  explicit ManualScheduler(double nowMs = 1'700'000'000'000.0, double uptime = 1000.0);
  ~ManualScheduler() override;

  double nowMs() const override;
  double uptime() const override;

  void advance(double seconds);
  // Runs work that is already due (delay 0) without moving the clocks.
  void runDue();
  int planned() const;

 protected:
  void post(double seconds, std::function<void()> work) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nimbar
