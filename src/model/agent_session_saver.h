#pragma once

#include "model/scheduler.h"

#include <functional>
#include <optional>

namespace nimbar {

// When the sessions are written after they change: 1 s after the last
// change, and never later than 4.5 s after the first unsaved one, so steady
// changes cannot keep the file from being written. A burst of events takes
// a while to bring its first event in (16 senders of 4 MiB events: up to
// 0.3 s); the half second left keeps a change on disk within 5 s of the
// event that made it. A burst can also keep the main thread from its timers
// for a long while: a change that comes in once the oldest unsaved one is
// past the longest wait saves at once, so a crash never loses more than a
// few seconds.
class AgentSessionSaver {
 public:
  AgentSessionSaver(NimbarScheduler& scheduler, std::function<void()> save);

  void schedule();
  // Cancels a pending save and saves at once.
  void saveNow();
  bool pending() const { return deadline_.pending(); }

  static constexpr double quietSeconds = 1.0;
  static constexpr double longestWaitSeconds = 4.5;

 private:
  NimbarScheduler& scheduler_;
  std::function<void()> save_;
  NimbarDeadline deadline_;
  std::optional<double> firstUnsavedChange_;  // uptime of the first change not yet saved
};

}  // namespace nimbar
