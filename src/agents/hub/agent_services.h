#pragma once

#include "agents/record/agent_session.h"
#include "agents/usage/usage_book.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

class AudioOutput;

// One tool call as a transcript or a PreToolUse event announced it.
struct AgentTranscriptToolCall {
  std::string id;
  std::string name;
  nlohmann::json input = nlohmann::json::object();
  bool done = false;

  bool operator==(const AgentTranscriptToolCall&) const = default;
};

// How often the user allowed one tool in one session, and when last.
struct AgentApprovalTally {
  int count = 0;
  std::chrono::system_clock::time_point last;
  int asked = 0;  // requests for the tool that reached the panel, allowed or not

  bool operator==(const AgentApprovalTally&) const = default;
};

// A finished turn held while the session's background work still runs.
struct AgentBackgroundWait {
  AgentDate since = 0;           // first hold of this turn
  std::string tool;              // the tool text the hold wrote
  std::optional<AgentDate> turnStarted;

  bool operator==(const AgentBackgroundWait&) const = default;
};

// The longest a turn is held for its background work, in seconds.
inline constexpr double agentBackgroundWaitLimit = 900;

// Notice origins by transcript path; only found ones are kept, never
// dropped. Safe from any thread.
class AgentNoticeOriginCache {
 public:
  // The cached origin, else agentNoticeOrigin of the file (cached when found).
  std::optional<AgentNoticeOrigin> cachedNoticeOrigin(const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::string, AgentNoticeOrigin> origins_;
};

// Timers and delayed work of the running services (the model's side).
struct AgentServiceRuntime;

// The model's run-time state of the agent features that no session owns
// (main thread only, except the notice-origin cache).
struct AgentServices {
  // Companion-app run names whose sessions stay invisible, at most 20.
  std::vector<std::string> quietRuns;
  // Ids of Codex background sessions, at most the newest 50.
  std::vector<std::string> backgroundRuns;
  // The newest tool calls announced by PreToolUse per session, at most 8 each.
  std::map<std::string, std::vector<AgentTranscriptToolCall>> recentToolUses;
  // Id of the last Codex question announced per session.
  std::map<std::string, std::string> codexQuestions;
  // When each unread session's finished turn became unread (ms since 1970).
  std::map<std::string, double> unreadSince;
  // Allowed requests per session and tool; kept for the life of the process,
  // never saved. Questions and plans are not counted.
  std::map<std::string, std::map<std::string, AgentApprovalTally>> approvals;

  // Usage and quota. The book is loaded once at start (on a later usage
  // tick when it could not be opened then) and saved 2 s after its last
  // change.
  AgentUsageBook book;
  bool bookLoaded = false;
  // The sessions file could not be opened at start (out of descriptors or
  // memory): it is read again, and joined, before anything is saved over it.
  bool sessionsUnread = false;
  // Keys of the limit alerts raised in this run ("claude-five_hour-<reset>").
  std::set<std::string> quotaAlerts;
  // Claude usage fetches: when the last one started, whether one runs, no
  // fetch before `claudeUsageBlocked`, and the last sign-in renewal.
  AgentDate claudeUsageLast = -std::numeric_limits<double>::infinity();
  bool claudeUsageBusy = false;
  AgentDate claudeUsageBlocked = -std::numeric_limits<double>::infinity();
  AgentDate claudeLoginRenewed = -std::numeric_limits<double>::infinity();
  // When each session last started to wait for the user.
  std::map<std::string, AgentDate> waitingSince;
  // Turns held while background work runs.
  std::map<std::string, AgentBackgroundWait> backgroundWaits;
  // The companion's morning-brief run.
  std::optional<std::string> morningBriefRun;
  // Seconds of each session's current span already booked.
  std::map<std::string, double> countedSpan;
  // Change stamp of each session's transcript at its last read.
  std::map<std::string, std::string> transcriptStamps;
  std::shared_ptr<AgentNoticeOriginCache> noticeOrigins = std::make_shared<AgentNoticeOriginCache>();
  // Timers and the pending book save; none before start.
  std::shared_ptr<AgentServiceRuntime> runtime;
  // The player of the last sound-pack file started; holding it keeps the
  // sound playing, replacing it stops the one before.
  std::shared_ptr<AudioOutput> soundPlayer;
};

// The session belongs to the companion's run `run` (not empty): its folder,
// or its run name, is the internal prefix followed by the run.
bool agentInRun(const AgentSession& session, const std::string& run);
// The morning-brief run's session (none: false).
bool agentIsMorningBrief(const AgentSession& session, const std::optional<std::string>& run);
// A danger alert is due: the guard is on and `after` carries a danger text
// that `before` did not carry (or carried differently).
bool agentDangerAlerts(const AgentSession* before, const AgentSession& after, bool guardOn);

}  // namespace nimbar
