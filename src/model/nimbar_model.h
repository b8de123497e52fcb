#pragma once

#include "agents/hub/agent_prune.h"
#include "agents/hub/agent_services.h"
#include "model/agent_escalation.h"
#include "model/agent_intake_hooks.h"
#include "model/agent_list_links.h"
#include "model/agent_records.h"
#include "model/burst_release.h"
#include "model/compact_layout.h"
#include "model/field.h"
#include "model/model_links.h"
#include "model/model_usage.h"
#include "model/panel_records.h"
#include "model/scheduler.h"
#include "model/tabs.h"
#include "core/preferences.h"
#include "core/snapshot.h"
#include "sound/agent_alerts.h"
#include "sound/sound_packs.h"

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QObject>
#include <QRandomGenerator>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace nimbar {

class AgentReplyChannel;
class NimbarPreferencesOwner;
struct NimbarKeepAwake;

// The host callback: one call per message, with the NUL-terminated UTF-8
// text of one JSON object, valid only during the call.
using NimbarHostCallback = void (*)(const char* json);

using NimbarAckHandler = std::function<void(const nlohmann::json& ack)>;

// The panel's single observable state. Every view observes it and every
// feature of the panel keeps its state in its fields. Main thread only.
//
// Published fields (Field<T> wired with announceWith) emit fieldChanged with
// their name after each assignment; fields with observers run them right
// after the new value is stored. Plain members change silently.
class NimbarModel : public QObject {
  Q_OBJECT

 public:
  // Creates a fully set-up model: saved agent order and last visited
  // session, keep-awake advanced switch, preferences, tab tip, then the
  // timer schedule, status colours and the tab check. `hooks` connects the
  // features built around the model; `scheduler` gives clocks and delays
  // (the system's when null).
  explicit NimbarModel(NimbarHostCallback callback, NimbarModelHooks hooks = {},
                       NimbarScheduler* scheduler = nullptr, QObject* parent = nullptr);
  ~NimbarModel() override;

  NimbarModelHooks hooks;
  // The controller that hosts this model (it owns the model and so outlives
  // it); null for a model no controller owns.
  NimbarControllerLink* host = nullptr;
  NimbarScheduler& scheduler() const { return *scheduler_; }

  // ---- Host link and workspace ----
  NimbarHostCallback callback;
  Field<NimbarSnapshot> snapshot{NimbarSnapshot::empty()};
  bool preview = false;         // the model of the first-run demonstration
  bool desktopPatching = false; // the preferences entry applies a host request
  std::map<std::string, NimbarAckHandler> backgroundAcks;
  std::function<void()> sizeChanged;
  Field<bool> fenwaInstalled{true};
  Field<bool> fenwaConnected{true};

  // ---- Preferences ----
  Field<NimbarPreferences> pref;
  Field<bool> coffeeAdvanced{false};

  // ---- Panel, tabs and layout ----
  Field<int> tab{nimbarAgentsTab};
  Field<bool> open{false};
  Field<bool> pinned{false};
  Field<bool> hovering{false};
  Field<bool> help{false};
  std::map<std::string, QRectF> iconFrames;
  Field<std::optional<NimbarTabDrag>> tabDrag;
  Field<std::optional<int>> compactHoverTab;
  Field<double> contentHeight{0};
  std::optional<int> contentHeightTab;
  Field<std::optional<int>> tabTip;
  Field<bool> showsTabShortcuts{false};
  Field<NimbarTabTipState> tabTipState;  // saved on every change
  NimbarWork tabTipHide;

  // ---- Host actions and acknowledgements ----
  Field<std::string> message;  // a change of its text clears messageAction
  std::function<void()> messageAction;
  Field<std::optional<std::string>> pending;
  std::string pendingAction;
  std::optional<std::string> pendingMode;
  std::optional<std::string> submittedTask;
  std::optional<std::string> submittedText;
  std::optional<std::int64_t> submittedMinutes;
  std::optional<std::string> lastEntity;
  std::optional<std::string> completedTask;
  std::optional<std::string> scheduleEntity;
  std::optional<std::string> dismissedResult;

  // ---- Focus flow ----
  Field<std::optional<std::string>> selected;
  Field<bool> entry{false};
  Field<std::int64_t> step{0};
  Field<std::string> capture;
  Field<std::string> emptyText;
  Field<bool> captureTask{true};
  Field<bool> swap{false};
  Field<std::int64_t> duration{25};
  Field<bool> customDuration{false};
  Field<std::string> customMinutes{"30"};
  Field<std::string> taskQuery;
  std::set<std::string> rejected;
  bool ready = false;
  std::optional<std::string> notifiedTimer;
  std::optional<NimbarTimer> deferredCompletion;

  // ---- Timer display and companion lines ----
  Field<std::string> clock{"25:00"};
  Field<double> progress{0};
  Field<double> remainingMs{0};
  Field<std::string> phase{"pick"};
  Field<bool> meetingSoon{false};
  Field<std::string> quote;
  Field<std::int64_t> quoteCount{0};
  std::string lastQuote;
  std::unique_ptr<NimbarRepeatingTimer> tickTimer;
  std::unique_ptr<NimbarRepeatingTimer> typingTimer;
  // Picks the companion line; tests seed it.
  QRandomGenerator quoteRandom = QRandomGenerator::securelySeeded();

  // ---- Journal ----
  // Every assignment moves journalLinks with the edit and resets referenceIndex.
  Field<std::string> journal;
  std::vector<JournalLink> journalLinks;
  Field<std::vector<QByteArray>> journalImages;  // PNG data
  std::function<int()> journalCaret;
  std::optional<int> journalCaretAfterInsert;
  Field<std::optional<std::string>> filter;
  Field<std::int64_t> referenceIndex{0};
  // The text typed after the last "[[" of the entry, while a task reference
  // is being typed (no "]]" or line break after it); else none.
  std::optional<std::string> referenceQuery() const;
  // The tasks offered for that text: titles containing it, any case, in
  // snapshot order, at most five; none without a query.
  std::vector<NimbarTask> referenceMatches() const;
  // Replaces the reference being typed by "[[title]] " and links it to the task.
  void insertReference(const NimbarTask& task);
  // Puts a picture (PNG data) into the entry at the caret (at the end when
  // no editor tells the caret).
  void insertJournalImage(const QByteArray& png);

  // ---- Map ----
  Field<double> zoom{1.0};
  Field<QSizeF> pan{QSizeF(0, 0)};
  int mapDirectInputRevision = 0;

  // ---- Calendar event peeks ----
  Field<std::optional<NimbarEventPeek>> eventPeek;
  std::set<std::string> eventPeeksShown;
  NimbarWork eventPeekWork;
  NimbarWork eventPeekClear;
  // Shows the notice due at `nowMs` (ms since 1970) and plans the next look
  // half a second past the next notice boundary of today.
  void scheduleEventPeek(double nowMs);
  // Shows a notice for six seconds.
  void showEventPeek(const NimbarEventPeek& peek);
  // Collapses the panel and asks the host to open the event ("open-event").
  void openAgendaItem(const NimbarAgendaItem& item);
  // Where `task` fits into the rest of today between the snapshot's events,
  // ending by 19:00: "HH:MM–HH:MM · title"; none when nothing fits.
  std::optional<std::string> calendarPreview(const NimbarTask& task) const;

  // ---- Companion cat ----
  Field<bool> catChatOpen{false};
  Field<std::string> catDraft;
  Field<bool> catPersonaPickerOpen{false};
  std::vector<std::map<std::string, std::string>> catTurns;  // {"role", "text"}, at most 12

  // ---- Agent presentation ----
  // The session table itself, with its equality check, belongs to the agent
  // sessions code, which calls agentsDidChange() after each real change.
  // Cached session lists (session ids) of the agents tab; none until rebuilt.
  std::optional<std::vector<std::string>> agentShownCache;
  mutable std::optional<std::vector<std::string>> agentSortedCache;
  mutable std::optional<std::vector<std::string>> agentOrderCache;
  NimbarWork agentPresentationWork;
  double lastAgentPresentation = -std::numeric_limits<double>::infinity();
  Field<std::vector<std::shared_ptr<AgentPendingRequest>>> agentRequests;
  Field<std::optional<std::string>> agentDetail;
  Field<std::optional<AgentCleanupPrompt>> agentCleanupPrompt;
  Field<std::optional<std::string>> agentRowHovered;
  std::map<std::string, int> agentRowHoverHolds;
  Field<std::vector<std::string>> agentManualOrderIds;
  double agentRowDragEnded = -std::numeric_limits<double>::infinity();
  Field<std::optional<std::string>> agentLastVisited;
  std::optional<std::string> agentComposerFocus;
  Field<std::map<std::string, double>> agentArchived;  // session id -> ms since 1970
  Field<std::set<std::string>> agentBypassed;
  Field<bool> volumeControlOpen{false};
  Field<std::optional<std::vector<std::string>>> agentListFrozen;
  Field<std::optional<std::string>> quotaDetail;
  Field<bool> metersShown{false};
  Field<AgentUsageState> agentUsage;
  Field<std::map<std::string, std::string>> agentRemoteStatus;
  std::function<void()> agentsChanged;
  Field<bool> agentHooksInstalled{false};
  Field<std::string> agentHookError;
  Field<bool> agentCodexTrustPending{false};
  Field<bool> agentCodexAuthorizing{false};
  Field<bool> agentCodexTrustFailed{false};
  bool agentCodexVerifying = false;
  double agentCodexVerifiedAt = -std::numeric_limits<double>::infinity();
  bool agentAutoOpened = false;
  std::optional<QUuid> agentAccessCollapseToken;
  Field<bool> agentAttentionOnly{false};
  // The frontmost application's identifier; none when nobody can tell.
  std::function<std::optional<std::string>()> agentFrontmostBundle = [] { return std::optional<std::string>(); };
  Field<std::optional<std::string>> agentDoneReveal;
  Field<std::set<std::string>> agentUnread;
  Field<bool> agentPopupUntouched{false};
  Field<std::optional<double>> popUpsPausedUntil;  // ms since 1970
  Field<bool> onboardingPractice{false};

  // ---- Agent sessions ----
  // The session table by id. Every write that changes it (and only such a
  // write) runs agentsDidChange() once and announces "agents".
  const AgentSessionTable& agents() const { return agents_; }
  void setAgents(AgentSessionTable table);
  void setAgent(const AgentSession& session);
  void removeAgent(const std::string& id);
  void forgetSessionsOverLimit();
  // Sessions forgotten over the limit since the last line about them; a
  // burst of new sessions is logged at most once every 10 s.
  size_t agentsForgottenUnlogged = 0;
  std::optional<double> agentsForgottenLogged;
  AgentServices agentServices;
  // Keep-awake's state (model_keepawake.h); null until installKeepAwake.
  std::shared_ptr<NimbarKeepAwake> keepAwake;
  AgentIntakeHooks agentIntake;
  // The push of the sessions to the host, 2 s after the last change.
  std::unique_ptr<NimbarDeadline> agentStatePush;
  // Applies one agent event envelope: filters, state machine, reactions.
  // Pass it moved where it is not needed afterwards: its payload is changed
  // in place, never copied (a tool response may be megabytes).
  void receiveAgentEvent(nlohmann::json envelope);
  // Records a Codex background run and removes its session.
  void hideBackgroundRun(const std::string& id);
  // Drops what the model keeps about a session beside its table entry.
  void forgetAgent(const std::string& id);
  // Sends "agent-state" to the host 2 s after the last call.
  void publishAgentState();
  // The "agent-state" message for the current table.
  nlohmann::json agentStateMessage() const;

  // ---- Agent sounds and alerts ----
  // Plays an agent event's sound: its sound-pack file, else `cue`, else the
  // event's own cue; a start without a file a tone at `fallback` Hz when
  // that is above 0. Silent during the practice session, with the panel or
  // sounds off or the screen shared (a preview ignores these), and always
  // without a controller, with the screen hidden or at volume 0. A preview
  // first stops what plays.
  void playAgentSound(AgentSoundEvent event, double fallback = 0, std::optional<NimbarCue> cue = std::nullopt,
                      bool preview = false);
  // Copies the event-named sounds of a picked folder into the sound folder,
  // says how many, and plays the new finished sound.
  void importSoundPack(const std::filesystem::path& picked);
  // The sound folder (under `soundsHome`, the user's home when empty).
  std::filesystem::path agentSoundsFolder() const;
  std::filesystem::path soundsHome;
  // Makes the player of a sound-pack file (the platform's when empty).
  std::function<std::shared_ptr<AudioOutput>()> makeSoundPlayer;
  // Phone push of an agent alert, through the Bark server of the preferences.
  void pushAgentAlert(const AgentSession& session, AgentAlertKind kind);
  void pushBark(const std::string& title, const std::string& body);
  // The "agent-notify" message to the host, when agent notices are on.
  void postAgentNotice(const std::string& title, const std::string& body, const std::optional<std::string>& session);
  // postAgentNotice for the session unless its own window is in front.
  void notifyIfAway(const AgentSession& session, const std::string& title, const std::string& body);

  // ---- Agents tab: rows, list and cards ----
  AgentListLinks agentListLinks;
  // Replaces the status colours of the agents tab from the preference text.
  void applyAgentStatusColors(const std::string& text);
  // The shown sessions (neither archived nor hidden by a rule) in list
  // order: the manual order, then the hub's order.
  std::vector<AgentSession> sortedAgents() const;
  // The same by reference, from the order cached in agentSortedCache (a
  // burst of requests asks for it many times a change; copying every
  // record each time held the main thread): valid until `agents` changes.
  std::vector<const AgentSession*> sortedAgentRecords() const;
  // Their ids, cached in agentSortedCache.
  const std::vector<std::string>& sortedAgentIds() const;
  // The display order's ids (frozen ids first), cached in agentOrderCache.
  const std::vector<std::string>& agentDisplayIds() const;
  // The display order's records, copied.
  std::vector<AgentSession> agentDisplaySessions() const;
  // The same order by reference: the records stay valid until `agents`
  // changes next.
  std::vector<const AgentSession*> agentDisplayOrder() const;
  // A click on a row. With no mouse event (keys, accessibility) it acts as
  // an Alt-click. Only single clicks act, none within 0.3 s of a drag.
  struct AgentRowMouse {
    int clickCount = 1;
    bool option = false;
  };
  void clickAgentRow(const std::string& id, std::optional<AgentRowMouse> mouse);
  void clickAgentRow(const std::string& id, int clickCount, bool option);
  void jumpToAgent(const std::string& id);
  bool jumpToAgentFromShortcut();
  std::optional<std::string> agentJumpShortcutTarget();
  void noteAgentVisited(const std::string& id);
  void toggleAgentDetail(const std::string& id, bool focus);
  void openAgentDetail(const std::string& id);
  void collapseAgentDetail();
  void zoomExpandAgent(const std::string& id);
  void agentRowHoverBegan(const std::string& id);
  void agentRowHoverEnded(const std::string& id);
  std::vector<AgentSession> agentRowsAbove(const std::string& id);
  // A request shows inside its session's row when that row is listed.
  bool agentRequestInline(const AgentPendingRequest& request) const;
  std::vector<AgentSession> agentAttentionSessions() const;
  bool agentShowsAttentionOnly() const;
  void agentShowPendingRequestsOnOpen();
  void archiveAgent(const std::string& id);
  std::vector<AgentMenuEntry> agentSessionMenu(const AgentSession& session);
  void resolveAgentCleanup(const QUuid& id, bool confirmed);
  void openAgentDone();
  std::optional<AgentSession> agentDoneSession() const;
  std::optional<QColor> agentAttentionColor() const;
  // The status the collapsed bar shows for the shown sessions.
  std::optional<AgentStatus> agentCompactStatusNow() const;
  int liveAgentCount() const;
  // The agents tab's estimated height (without header and bottom padding).
  double agentPanelEstimatedHeight();

  // ---- Usage and quota ----
  AgentUsageLinks agentUsageLinks;
  NimbarWork agentBookSave;
  // The current time as the usage code counts it (seconds since 1970).
  AgentDate usageNow() const;
  // True when the usage state holds at least one quota.
  bool agentUsageHasQuotas() const;
  // A status-line envelope of Claude Code: its rate limits, and for a known
  // session its cost (booked per day), context share and model.
  void receiveStatusLine(const nlohmann::json& envelope);
  void receiveClaudeQuota(const AgentQuota& quota);
  // Applies a scanned Codex quota (not booked).
  void receiveCodexQuota(const AgentQuota& quota);
  // Raises the 90 % alert once per window and reset period.
  void checkQuotaAlert(const AgentQuota& quota);
  // Starts a Claude fetch when the gates allow it (usage and sign-in on, not
  // a preview, none running, not blocked, interval passed: 60 s when forced).
  void refreshClaudeUsage(bool force, AgentDate now);
  // Starts a Codex scan when Codex is installed.
  void refreshCodexUsage();
  // Start of the agent services: loads the book once and shows its Claude
  // quota, then refreshes both sources.
  void startAgentUsage();
  // Loads the book unless it is loaded (once it could be read or set aside).
  void loadAgentBook();
  // The 60-second tick: loads a book not loaded yet, refreshes both sources
  // and brings the shown quotas up to `now` (reset windows read 0 %).
  void agentUsageTick(AgentDate now);
  void refreshAgentUsageState(AgentDate now);
  // The book changed: saves it 2 s after the last change.
  void agentBookChanged();
  // Saves a pending book change at once (the services stop).
  void flushAgentBook();
  // Meters: what the usage state shows (none with usage off), and what the
  // header shows (always, or while the cat switched them on).
  std::vector<AgentQuota> quotaMeters() const;
  std::vector<AgentQuota> headerMeters() const;
  // Opens the quota's inline detail, or closes it when open; opening
  // Claude's asks for fresh values.
  void toggleQuotaDetail(const std::string& source);
  // The status-line command to offer a take-over of, while one is worth offering.
  std::optional<std::string> statusLineOffer() const;
  // Installs the status line (taking another over when asked) and reports
  // a failure in agentHookError.
  void connectStatusLine(bool takeOver);
  // The user declined the take-over offer for good.
  void declineStatusLine();
  // Installs the status line on a hooks refresh when the setting is free.
  void installFreeStatusLine();

  // ---- Approval requests ----
  // A request leaves agentRequests by an answer (through respondAgent), by
  // settlement after a later hook event, by its hook hanging up, or when it
  // is handed back to the agent's own prompt.
  //
  // Intake of one held hook connection (after applying it as an event):
  // answered at once when the session's bypass covers it, else queued,
  // shown and its escalation armed; closed without data when the panel does
  // not take it (not a permission request, approvals off, unknown session,
  // a source the panel does not answer).
  // While the user's stored preferences are not known yet (the defaults
  // file could not be opened so far) the connection is held, unanswered,
  // and taken once they are.
  void receiveAgentRequest(nlohmann::json envelope, std::shared_ptr<AgentReplyChannel> channel);
  // The user's stored preferences came in: the requests held for them are
  // taken as if they had just come.
  void takeRequestsAwaitingPreferences();
  // The session is bypassed and the call is a permission that is not dangerous.
  bool agentBypassAllows(const AgentPendingRequest& request) const;
  // Counts one allowed permission in the session's tally (not questions or plans).
  void noteAgentApproval(const AgentPendingRequest& request);
  // Drops the request with this id, unanswered; nothing when none is pending.
  void removeAgentRequest(const std::string& id);
  // Closes the named requests without an answer; the session goes back to
  // working once none of its requests is left.
  void releaseAnsweredAgentRequests(const std::vector<std::string>& ids, const std::string& session);
  // Brings a request (or, with none, the requests) to the user's attention:
  // marks it in the open panel or pops the closed panel up, asking first
  // whether the user already looks at the agent unless `escalated`.
  void revealForAgentRequest(const AgentPendingRequest* request, bool escalated);
  // Re-checks the request 60, 300 and 3600 s from now; the 300 s check
  // escalates. The checks go with the request when it leaves agentRequests.
  void scheduleAgentEscalation(const AgentPendingRequest& request);
  // Requests with an escalation check still to come.
  std::size_t agentEscalationsArmed() const;
  void escalateOverdueRequest(const AgentPendingRequest& request);
  bool agentShouldEscalate(const AgentPendingRequest& request) const;
  // Other sessions that are busy and not hidden.
  int agentOthersBusy(const std::string& sessionId) const;
  // Creation time of the longest-waiting request that has waited at least
  // 60 s (its session not hidden); none with the agents tab switched off.
  std::optional<std::chrono::system_clock::time_point> agentCompactWaitSince() const;
  // The panel opened by itself for agents (and may close by itself again).
  void agentPoppedUp();
  bool agentRequestPending(const std::string& id) const;

  // Answers. respondAgent is the one funnel that writes a request's answer
  // line (none: close without a decision); the others build the line.
  void respondAgent(const AgentPendingRequest& request, std::optional<std::string> data);
  // `always` also sends the first of the agent's permission suggestions.
  void allowAgent(const AgentPendingRequest& request, bool always = false,
                  const std::optional<nlohmann::json>& input = std::nullopt);
  // Allows it and every later non-dangerous permission of its session.
  void bypassAgent(const AgentPendingRequest& request);
  void denyAgent(const AgentPendingRequest& request, const std::optional<std::string>& message = std::nullopt);
  void answerAgent(const AgentPendingRequest& request, const std::map<std::string, std::string>& answers);
  void approvePlan(const AgentPendingRequest& request, bool autoEdits);
  // Back to the agent's own prompt: closed without a decision.
  void handOffAgent(const AgentPendingRequest& request);
  void handOffAllAgentRequests();
  // Closes the requests a hook event shows to be over, without a decision.
  void resolveAgentRequests(const nlohmann::json& payload);

  // ---- Host protocol ----
  // Installs a workspace snapshot pushed by the host.
  void receive(const std::string& json);
  // Builds and sends one action; dropped while another waits for its ack.
  void send(const std::string& action, const NimbarTask* task = nullptr,
            const std::optional<std::string>& text = std::nullopt,
            std::optional<std::int64_t> minutes = std::nullopt,
            const std::optional<std::string>& mode = std::nullopt,
            const std::optional<std::string>& entity = std::nullopt);
  void sendCat();
  // Takes the host's acknowledgement of an action or a background request.
  void ack(const std::string& json);
  // Sends one message object through the host callback; false when it
  // could not be serialised (nothing is sent then).
  bool sendToHost(const nlohmann::json& message) const;
  // The text of a message for the host; none when it cannot be serialised
  // (a text that is not UTF-8). For callers that change state only once the
  // message is known to go out, then send it with sendTextToHost.
  static std::optional<std::string> hostText(const nlohmann::json& envelope);
  void sendTextToHost(const std::string& text) const;

  // ---- Focus flow (focus_flow.cpp) ----
  // The selected task, and the task the running or last focus round is
  // about; null when there is none. Both point into the snapshot.
  const NimbarTask* current() const;
  const NimbarTask* activeTask() const;
  // The task finder's list: open tasks other than the active one whose
  // title holds the trimmed query (case-insensitive), at most five.
  std::vector<NimbarTask> taskMatches() const;
  double score(const NimbarTask& task) const;
  void recommend();
  void reject();
  void select(const std::string& taskId, bool detail);
  void confirm();
  void start(const NimbarTask* task, bool rest);
  void startFree();
  void addTask();
  // Changes the running round's length; refused (with a message) when not
  // longer than the time already focused.
  void setRoundMinutes(std::int64_t minutes);
  void focusMapTask();
  // The next round's length was picked (a chip or the custom field).
  void chooseDuration(std::int64_t minutes);
  // The effect of a successful acknowledgement of a focus action.
  void focusActionAcknowledged(const std::string& action);

  // ---- Timer display and companion line (timer_display.cpp) ----
  void tick();
  void reschedule();
  void notifyCompletion(const NimbarTimer& timer);
  void newQuote();
  void showQuote(const std::string& text);

  // ---- Preferences ----
  // What the preferences code (edits, the host round trip) works through.
  NimbarPreferencesOwner& preferencesOwner();
  // Rebuilds the colour table from the snapshot's theme (light or dark by
  // the preferences), or the fallback tone without a theme.
  void applyTone();

  // ---- Tabs and navigation ----
  std::vector<int> visibleTabs() const;
  std::vector<int> headerTabs() const;
  bool tabShown(int tab) const;
  NimbarLayout layout() const;
  std::vector<int> tabBarOrder() const;
  std::vector<int> navigationTabs() const;
  std::string tabKey(int tab) const;
  void switchTab(int tab);
  void clickTab(int tab);
  void usedTabShortcut();

  // ---- What the panel's views read ----
  QColor fg() const;           // text
  // Reduce motion: the preference, or the desktop's wish when the
  // controller has told how to read it.
  bool rm() const { return pref->reduceMotion || (systemReducesMotion && systemReducesMotion()); }
  std::function<bool()> systemReducesMotion;
  QColor surface() const;      // the panel surface under selected tabs
  QColor stateColor() const;   // the accent of the timer's phase
  // The collapsed bar's glyph: "cup", "pause", "clock" or "check" for a
  // running focus timer whose tab is not on the bar, else "bot" (the cat).
  std::string collapsedGlyph() const;
  bool focusOnCompactBar() const;
  // Share of the timer still left (0...1); none without a timed timer.
  std::optional<double> timerLevel() const;
  // The same while the timer is a focus round, else none.
  std::optional<double> focusLevel() const;
  // Keep-awake holds the computer awake.
  bool coffeeBadge() const;
  // Stores a volume picked on the slider (rounded, 0...100); 0 turns the
  // sounds off, anything above turns them on. Ignores a value that is not
  // a finite number.
  void setSoundVolume(double value);
  // Drops a dragged tab icon at `point` (the panel's coordinates) on the
  // collapsed bar (`compact`) or the header. False when refused (the alert
  // sound plays and nothing changes).
  bool dropTab(int tab, QPointF point, bool compact);
  // A left-button event over the panel (the panel's coordinates, y down):
  // with Ctrl held a press on a movable tab icon starts dragging it, drags
  // move it, the release drops it. True when the event was used.
  enum class PointerEvent { LeftDown, LeftDragged, LeftUp };
  bool commandDragEvent(PointerEvent type, QPointF point, bool command);
  // A left-button event offered to the menu-bar tab's icon drag first:
  // none when it is no part of such a drag, true when the drag used it.
  std::optional<bool> menuBarDragEvent(PointerEvent type, QPointF point, bool command);

  // ---- Panel open state ----
  void reveal(bool pin);
  void revealFromCompact(bool pin);
  void collapse();
  void reportContentHeight(double height);
  void dismissEventPeek();

  // ---- Agent presentation ----
  // The change handling of the session table after it changed: drops the
  // cached lists, calls agentsChanged and plans a presentation.
  void agentsDidChange();
  void scheduleAgentPresentation();
  void publishAgentPresentation();
  void cancelAgentPresentation();
  void invalidateAgentLists();
  std::vector<std::shared_ptr<AgentPendingRequest>> sortedAgentRequests() const;
  std::vector<std::shared_ptr<AgentPendingRequest>> agentTopRequests() const;
  std::vector<std::shared_ptr<AgentPendingRequest>> agentInlineRequests() const;
  std::vector<std::shared_ptr<AgentPendingRequest>> agentVisibleRequests() const;
  bool agentPopupShowsRequest() const;
  bool agentPopupHoldsClicks() const;
  bool popUpsPaused() const;
  bool screenShared() const;
  bool aiControlsScreen() const;

 signals:
  // A published field was assigned.
  void fieldChanged(const char* field);
  // The whole model changed (the agent presentation); every view redraws.
  void modelChanged();
  // Keys for the request card with this id: the permission card allows
  // (true) or denies; the question card picks option `index` (0...8), or
  // with -1 advances or submits.
  void agentPermissionKey(const std::string& requestId, bool allow);
  void agentQuestionKey(const std::string& requestId, int index);

 private:
  void wireFields();
  void playSoundFallback(AgentSoundEvent event, double fallback, std::optional<NimbarCue> cue, bool preview);
  void loadSavedState();
  void onTabChanged(int previous);
  void onOpenChanged();
  void onFenwaInstalledChanged(bool previous);
  void onJournalChanged(const std::string& previous);
  void onCleanupPromptChanged(const std::optional<AgentCleanupPrompt>& previous);
  void onRowHoveredChanged();
  void onPopupUntouchedChanged(bool previous);
  void saveTabTipState() const;
  void showTabTip(int tab);
  void planActionTimeout(const std::string& requestId, const std::string& action);
  void acknowledged(const nlohmann::json& ack);
  void callSizeChanged() const;
  // Applies a hook event in place: the envelope is left normalized.
  void applyAgentEvent(nlohmann::json& envelope);
  std::optional<AgentPendingRequest> agentRequestOf(const nlohmann::json& envelope, nlohmann::json input) const;
  void takeAgentRequest(const nlohmann::json& envelope, nlohmann::json input,
                        std::shared_ptr<AgentReplyChannel> channel);
  bool preferencesUnknown() const;
  void agentRequestHungUp(const std::string& id, const std::string& session);
  void agentSessionStopsWaiting(const std::string& session, AgentStatus status);
  void dropAgentRequests(const std::vector<std::string>& ids);
  void agentRequestsShrank();
  bool agentsTabOpen() const;
  bool agentHidden(const AgentSession& session) const;
  bool agentScreenObscured() const;
  bool agentPopUpAllowed() const;
  void revealInOpenPanel(const AgentPendingRequest* request);
  void popUpUnlessInFront(std::function<bool()> inFront, const std::string& id);
  void popUpForAgentRequest();
  std::chrono::system_clock::time_point agentClockNow() const;
  void startAgentEscalations();
  void startAgentBurstRelease();
  void agentEscalationCheck(const std::string& id, double seconds);
  void agentRequestsChanged();

  NimbarScheduler* scheduler_;
  std::unique_ptr<NimbarPreferencesOwner> preferencesOwner_;
  std::vector<std::pair<nlohmann::json, std::shared_ptr<AgentReplyChannel>>> requestsAwaitingPreferences_;
  AgentSessionTable agents_;
  std::unique_ptr<AgentEscalationClock> agentEscalations_;
  // Gives free memory back once a burst of hook envelopes has drained.
  std::unique_ptr<NimbarBurstRelease> agentBurst_;
};

}  // namespace nimbar
