/*
 * Holds the notice-origin cache and small yes-or-no rules about companion runs and danger alerts.
 */
#include "agents/hub/agent_services.h"

#include "agents/hub/agent_payload.h"
#include "agents/hub/agent_transcript_tail.h"

namespace nimbar {

std::optional<AgentNoticeOrigin> AgentNoticeOriginCache::cachedNoticeOrigin(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = origins_.find(path); it != origins_.end()) return it->second;
  }
  // The file is read without the lock, so a slow read doesn't block other threads. Two threads may
  // both read the same path; emplace then keeps the first result. A miss is not stored, so the
  // next call tries again.
  auto origin = agentNoticeOrigin(path);
  if (origin) {
    std::lock_guard lock(mutex_);
    origins_.emplace(path, *origin);
  }
  return origin;
}

bool agentInRun(const AgentSession& session, const std::string& run) {
  if (run.empty()) return false;
  return agentInRun(session.cwd, run) || session.fenwaRun == std::string(agentInternalPrefix) + run;
}

bool agentIsMorningBrief(const AgentSession& session, const std::optional<std::string>& run) {
  return run && agentInRun(session, *run);
}

bool agentDangerAlerts(const AgentSession* before, const AgentSession& after, bool guardOn) {
  if (!guardOn || !after.danger) return false;
  if (!before || !before->danger) return true;
  return *before->danger != *after.danger;
}

}  // namespace nimbar
