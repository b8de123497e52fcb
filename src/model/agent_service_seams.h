#pragma once

#include "agents/record/agent_session.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// One closed working span for the usage book.
struct AgentBookSpan {
  std::string session;
  double seconds = 0;  // new seconds to add (already clamped at 0)
  std::string title;   // agentRowTitle of the session
  AgentDate started = 0;
  std::optional<std::string> lastMessage;
  std::optional<std::string> taskId;
};

// One entry of a day of the usage book, as the daily summary reads it.
struct AgentBookEntry {
  std::string session;
  std::string title;
  double seconds = 0;
  AgentDate started = 0;
  std::optional<std::string> lastMessage;
  std::optional<std::string> taskId;
};

struct AgentBookDay {
  double seconds = 0;
  double cost = 0;
  bool summarized = false;
  std::vector<AgentBookEntry> entries;
};

// The process's own queues, the defaults of the queue seams below.
void agentProcessTitleQueue(std::function<void()> work);
void agentProcessMainQueue(std::function<void()> work);
void agentProcessFrontQueue(std::function<void()> work);
void agentProcessNamedQueue(const std::string& queue, std::function<void()> work);

// What the agent services call in other subsystems and in the desktop. Each
// is filled by the subsystem that owns the work; an empty one does nothing
// or gives the neutral answer named beside it.
struct AgentServiceSeams {
  // ---- Queues (the process's own unless a test puts its own here) ----
  // The serial title queue "zarn.nimbar.agent-titles" for blocking reads.
  std::function<void(std::function<void()>)> titleQueue = agentProcessTitleQueue;
  // Back to the main thread.
  std::function<void(std::function<void()>)> toMain = agentProcessMainQueue;
  // The front-probe queue "zarn.nimbar.agent-front".
  std::function<void(std::function<void()>)> frontQueue = agentProcessFrontQueue;
  // Slow outside work (mode switches, the trust query, the SSH jobs): on
  // the serial queue of that name, or on the shared pool when the name is
  // empty.
  std::function<void(const std::string& queue, std::function<void()>)> globalQueue = agentProcessNamedQueue;

  // ---- Usage book and texts (usage) ----
  // Loads usage-days.json once and sets the stored Claude quota live.
  std::function<void()> loadBook;
  // Trims the book to its last 35 days at `now` and writes it atomically.
  std::function<void(AgentDate now)> saveBook;
  // Adds a closed span's new seconds to the day of `now`.
  std::function<void(AgentDate now, const AgentBookSpan& span)> bookSpan;
  // The day of `now` (none: no day).
  std::function<std::optional<AgentBookDay>(AgentDate now)> bookDay;
  // Marks the day of `now` summarized (creating it).
  std::function<void(AgentDate now)> markSummarized;
  // Seconds booked for a task over all days (empty: 0).
  std::function<double(const std::string& taskId)> taskSeconds;
  // "1h 5m", "$1.20" (empty: a plain form of our own).
  std::function<std::string(double seconds)> durationText;
  std::function<std::string(double dollars)> costText;
  // Codex and Claude usage refresh, then the live quotas published when
  // they changed.
  std::function<void(AgentDate now)> refreshUsage;
  std::function<void(AgentDate now)> publishUsage;
  // Claude status line take-over.
  std::function<void()> connectStatusLine;

  // ---- Keep-awake ----
  // Start: restore lid-closed operation, load the manual session, decide.
  std::function<void(AgentDate now)> startKeepAwake;
  // The decision, every 15 s, on each services tick and after every event.
  std::function<void(AgentDate now)> updateKeepAwake;
  // Stop: release the assertions, leave lid-closed operation, drop observers.
  std::function<void()> stopKeepAwake;
  // A manual session until a time (seconds; infinity: until turned off) or off.
  std::function<void(std::optional<AgentDate> until)> setManualAwake;

  // ---- Hooks, tunnels, trust (hook installers) ----
  std::function<void()> syncAgentTunnels;
  std::function<void()> stopAgentTunnels;
  std::function<void()> refreshAgentHooks;
  std::function<void()> patchNewDshProfiles;
  // Blocking: whether Codex trusts the installed hooks (empty: false).
  std::function<bool()> codexTrusted;
  std::function<void()> authorizeCodexHooks;
  std::function<void()> deployAgentRemotes;
  // Starts (true) or stops (false) the agent socket hub (empty: no hub).
  std::function<void(bool on)> runAgentHub;
  // Whether a browser native-messaging manifest of ours is installed
  // (empty: none).
  std::function<bool()> anyBrowserManifest;
  // The socket hub takes its socket back when it lost it.
  std::function<void()> ensureListening;

  // ---- Sounds and notices ----
  // An event's sound with its synthesised fallback (Hz, 0: none) and cue.
  std::function<void(const std::string& event, double fallback, const std::string& cue)> playAgentCue;
  std::function<void(const AgentSession& session, const std::string& title, const std::string& body)> notifyIfAway;
  std::function<void()> playJingle;
  std::function<void()> importSoundPack;

  // ---- Sources (desktop apps, Craft) ----
  std::function<void()> syncMirrors;
  // Blocking: the live Claude desktop sessions (none: unknown).
  std::function<std::optional<std::set<std::string>>()> claudeDesktopLiveSessions;

  // ---- Terminal ----
  // Blocking: Shift-Tab presses until `mode` shows; the modes read back.
  std::function<std::vector<std::string>(const AgentSession& session, const std::string& mode)> agentCycleMode;

  // ---- Application frame ----
  // Writes sessions.json now.
  std::function<void()> saveAgentsNow;
  std::function<void(const std::string& command)> onboardingEvent;
  // Opens a folder in the file manager.
  std::function<void(const std::string& path)> openInFront;
  // The user's home folder (empty: $HOME).
  std::function<std::string()> home;
};

}  // namespace nimbar
