#include "model/scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace nimbar {

NimbarWork NimbarScheduler::after(double seconds, std::function<void()> work) {
  auto item = std::make_shared<NimbarWorkItem>();
  // The work shares the flag: a cancelled item stays cancelled when its
  // holder lets go of it, and an item nobody keeps still runs.
  post(std::max(seconds, 0.0), [cancelled = item->cancelled_, work = std::move(work)] {
    if (*cancelled) return;
    work();
  });
  return item;
}

NimbarDeadline::NimbarDeadline(NimbarScheduler& scheduler, std::function<void()> work)
    : scheduler_(scheduler), work_(std::move(work)) {}

NimbarDeadline::~NimbarDeadline() { cancel(); }

void NimbarDeadline::at(double due) {
  due_ = due;
  // A timer planned for no later than the new due time stays: it plans the
  // rest when it fires.
  if (planned_ && plannedFor_ <= due_) return;
  plan();
}

void NimbarDeadline::after(double seconds) { at(scheduler_.uptime() + std::max(seconds, 0.0)); }

void NimbarDeadline::cancel() {
  due_ = -1;
  if (planned_) planned_->cancel();
  planned_.reset();
}

void NimbarDeadline::plan() {
  if (planned_) planned_->cancel();
  plannedFor_ = due_;
  std::weak_ptr<bool> alive = alive_;
  planned_ = scheduler_.after(due_ - scheduler_.uptime(), [this, alive] {
    if (!alive.expired()) fire();
  });
}

void NimbarDeadline::fire() {
  planned_.reset();
  if (!pending()) return;
  // Timers are planned to the millisecond: within one of the due time is on time.
  if (scheduler_.uptime() + 0.001 < due_) return plan();
  due_ = -1;
  work_();
}

NimbarRepeatingTimer::NimbarRepeatingTimer(NimbarScheduler& scheduler, double interval, std::function<void()> work)
    : scheduler_(scheduler), interval_(interval), work_(std::move(work)) {
  plan();
}

NimbarRepeatingTimer::~NimbarRepeatingTimer() { stop(); }

void NimbarRepeatingTimer::stop() {
  *stopped_ = true;
  if (planned_) planned_->cancel();
  planned_.reset();
}

// The next firing is planned before the work runs, so work that stops the
// timer (or destroys it) also calls off that firing.
void NimbarRepeatingTimer::plan() {
  std::weak_ptr<bool> stopped = stopped_;
  planned_ = scheduler_.after(interval_, [this, stopped] {
    auto flag = stopped.lock();
    if (!flag || *flag) return;
    plan();
    // A copy: the work may destroy this timer.
    auto work = work_;
    work();
  });
}

namespace {

class SystemScheduler : public NimbarScheduler {
 public:
  double nowMs() const override { return double(QDateTime::currentMSecsSinceEpoch()); }
  double uptime() const override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }

 protected:
  void post(double seconds, std::function<void()> work) override {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    auto ms = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    QTimer::singleShot(ms, app, std::move(work));
  }
};

}  // namespace

NimbarScheduler& NimbarScheduler::system() {
  static SystemScheduler scheduler;
  return scheduler;
}

struct ManualScheduler::State {
  struct Entry {
    double due;
    long order;
    std::function<void()> work;
  };
  double nowMs;
  double uptime;
  long nextOrder = 0;
  std::vector<Entry> entries;

  bool popDue(double limit, Entry& out) {
    auto it = std::min_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (it == entries.end() || it->due > limit) return false;
    out = std::move(*it);
    entries.erase(it);
    return true;
  }
};

ManualScheduler::ManualScheduler(double nowMs, double uptime)
    : state_(std::make_unique<State>()) {
  state_->nowMs = nowMs;
  state_->uptime = uptime;
}

ManualScheduler::~ManualScheduler() = default;

double ManualScheduler::nowMs() const { return state_->nowMs; }
double ManualScheduler::uptime() const { return state_->uptime; }
int ManualScheduler::planned() const { return int(state_->entries.size()); }

void ManualScheduler::post(double seconds, std::function<void()> work) {
  state_->entries.push_back({state_->uptime + seconds, state_->nextOrder++, std::move(work)});
}

void ManualScheduler::advance(double seconds) {
  const double end = state_->uptime + seconds;
  State::Entry entry;
  while (state_->popDue(end, entry)) {
    double step = std::max(entry.due - state_->uptime, 0.0);
    state_->uptime += step;
    state_->nowMs += step * 1000.0;
    entry.work();
  }
  double rest = end - state_->uptime;
  if (rest > 0) {
    state_->uptime = end;
    state_->nowMs += rest * 1000.0;
  }
}

void ManualScheduler::runDue() { advance(0); }

}  // namespace nimbar
