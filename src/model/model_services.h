#pragma once

#include "agents/record/agent_session.h"
#include "agents/hub/agent_transcript_tail.h"
#include "model/agent_list_links.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarModel;
class AgentFileWatch;

// The agent hub's work between hook events, on the panel model: services
// and timers, working spans, turn completion, background waits, pruning,
// order and hiding, titles and pop-ups, background runs, the daily summary,
// settings commands and the transcript watch. Main thread only; blocking
// reads run on the title queue and come back by session id, holding the
// model weakly.

// ---- Set-up ----
// Loads the usage book once, refreshes usage, starts keep-awake and the
// 15 s keep-awake, 60 s services and 2 s transcript timers (replacing
// running ones). Nothing for a preview model.
void startAgentServices(NimbarModel& model);
// Ends keep-awake, the timers and tunnels, and writes a pending book save.
void stopAgentServices(NimbarModel& model);
// The 60 s tick.
void agentServicesTick(NimbarModel& model);
// Replaces the file watch of the transcript watch (tests use a fake).
void setAgentFileWatch(NimbarModel& model, std::unique_ptr<AgentFileWatch> watch);

// ---- Pruning (every 30 s) ----
void pruneAgents(NimbarModel& model);
void pruneDeletedAgents(NimbarModel& model);

// ---- After-event reactions and spans ----
void afterAgentEvent(NimbarModel& model, const std::string& event, const std::optional<AgentSession>& before,
                     const AgentSession& after);
void startAgentSpan(NimbarModel& model, const std::string& id, AgentDate now);
void endAgentSpan(NimbarModel& model, const std::string& id, AgentDate now);
nlohmann::json agentLogValues(const AgentSession& session, const std::string& id, AgentDate start, double seconds,
                              const std::string& duration);
void bindAgent(NimbarModel& model, const std::string& id, const std::optional<std::string>& task);
void promptBoundStep(NimbarModel& model, const std::string& id);
void completeBoundStep(NimbarModel& model, const std::string& id);
void dismissBoundStep(NimbarModel& model, const std::string& id);

// ---- Turn completion and background waits ----
void finishAgentTurn(NimbarModel& model, const AgentSession& session, std::optional<AgentDate> turnStarted,
                     double turn);
void finishAgentSuccess(NimbarModel& model, const AgentSession& session, double turn, bool alert);
void deliverAgentSuccess(NimbarModel& model, const AgentSession& session, double turn, bool alert);
// `sound`: with the done sound.
void agentFinished(NimbarModel& model, const AgentSession& session, bool sound, bool alert);
void markAgentRead(NimbarModel& model, const std::string& id);
void expireAgentBackgroundWaits(NimbarModel& model, AgentDate now);

// ---- Titles, pop-ups and escalation ----
void refreshAgentTitle(NimbarModel& model, const AgentSession& session);
void autoRevealAgents(NimbarModel& model, const AgentSession& session);
void scheduleAccessPopupCollapse(NimbarModel& model, const std::string& id);
void collapseResolvedAgents(NimbarModel& model);
void escalateBlockingTool(NimbarModel& model, const nlohmann::json& envelope, const std::string& id,
                          const std::string& tool, const std::optional<std::string>& cwd, bool question);
void openFenwaRun(NimbarModel& model, const AgentSession& session);
void verifyCodexTrust(NimbarModel& model);
bool agentRaisesForAccess(const AgentSession& session, int tab, const std::optional<std::string>& detail,
                          bool composing);
bool agentAccessPopupExpires(bool open, int tab, bool autoOpened, bool untouched,
                             const std::optional<std::string>& detail, bool attentionOnly, int requests,
                             bool doneReveal, bool stillWaiting);

// ---- Order and hiding ----
// Sessions neither archived nor hidden by the rules (table order).
std::vector<AgentSession> shownAgents(const NimbarModel& model);
// The same by reference, valid until the sessions change.
std::vector<const AgentSession*> shownAgentRecords(const NimbarModel& model);
// The standard order with the user's dragged order over it.
std::vector<const AgentSession*> sortedAgentRecordsOf(const NimbarModel& model);
std::vector<AgentSession> agentListOrder(NimbarModel& model);
void setAgentManualOrder(NimbarModel& model, const std::vector<std::string>& ids);
// The sessions the cat follows: shown ones, with sessions of open requests
// forced to waiting or question.
std::vector<AgentSession> agentCatSessions(const NimbarModel& model);

// ---- Transcript watch ----
void watchAgentTranscripts(NimbarModel& model);
void applyTranscriptTail(NimbarModel& model, const AgentTranscriptTail& tail, const std::string& id);
void applyCodexQuestion(NimbarModel& model, const AgentTranscriptTail& tail, const std::string& id);

// ---- Clean-up, hide rules and modes ----
void requestAgentCleanup(NimbarModel& model);
int cleanupAgentSessions(NimbarModel& model, const std::vector<AgentSession>& sessions, AgentDate now);
void agentIdleCleanupChanged(NimbarModel& model);
int hiddenAgentCount(const NimbarModel& model);
bool hasAgentHiddenRecovery(const NimbarModel& model);
void restoreAllHiddenAgents(NimbarModel& model);
void addAgentHiddenRule(NimbarModel& model, const std::string& rule, bool prompt);
void removeAgentHiddenRule(NimbarModel& model, const std::string& rule, bool prompt);
std::vector<AgentMenuEntry> agentHiddenSessionsMenu(NimbarModel& model);
AgentMenuEntry agentDirectoryHideMenu(NimbarModel& model, const AgentSession& session);
void revealAgentTask(NimbarModel& model, const AgentSession& session);
AgentMenuEntry agentModeMenuItem(NimbarModel& model, const AgentSession& session);
void switchAgentMode(NimbarModel& model, const std::string& id, const std::string& mode);

// ---- Background runs, the daily summary and settings commands ----
void sendBackground(NimbarModel& model, const std::string& action, nlohmann::json values,
                    std::function<void(const nlohmann::json&)> done = nullptr);
void hideQuietRun(NimbarModel& model, const std::string& run);
std::optional<std::string> agentDailySummary(NimbarModel& model, AgentDate now);
void writeDailySummaryIfDue(NimbarModel& model, AgentDate now, bool force);
void runSettingsCommand(NimbarModel& model, const std::string& command);

}  // namespace nimbar
