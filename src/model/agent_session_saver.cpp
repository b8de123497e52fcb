/*
 * Bundles changes into one save: each new change moves the deadline to a quiet period from now,
 * but not past the longest wait since the first unsaved change.
 */
#include "model/agent_session_saver.h"

#include <algorithm>

namespace nimbar {

AgentSessionSaver::AgentSessionSaver(NimbarScheduler& scheduler, std::function<void()> save)
    : scheduler_(scheduler), save_(std::move(save)), deadline_(scheduler, [this] { saveNow(); }) {}

void AgentSessionSaver::schedule() {
  const double now = scheduler_.uptime();
  if (!firstUnsavedChange_) firstUnsavedChange_ = now;
  if (now - *firstUnsavedChange_ >= longestWaitSeconds) return saveNow();
  deadline_.at(std::min(now + quietSeconds, std::max(*firstUnsavedChange_ + longestWaitSeconds, now)));
}

void AgentSessionSaver::saveNow() {
  deadline_.cancel();
  // Cleared before saving, so a change scheduled during the save starts a new wait.
  firstUnsavedChange_.reset();
  save_();
}

}  // namespace nimbar
