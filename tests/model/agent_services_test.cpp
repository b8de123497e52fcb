/*
 * Drives the agent services from outside and checks sessions, preferences, sent messages, trace
 * entries and files in a temporary home. Sessions enter through hook events given to receive or
 * are planted with add and setAgent. The tests then advance the host's clock by hand, so periods
 * and limits are checked without real waiting. Transcript reads and the prune finish in drain, so
 * their results can be asserted only after it. Each test builds its own host, so nothing carries
 * over from one to the next.
 */
#include "services_host.h"

#include "agents/usage/usage_book.h"
#include "core/files.h"
#include "model/model_keepawake.h"
#include "model/usage_services.h"
#include "platform/power_assertions_fake.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <fstream>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// Replaces a file that already exists. The stream is a temporary, so the data is flushed and
// closed before the path is returned and a reader sees the whole file. Binary mode keeps line ends
// as given. A failed open or write is not reported here.
std::string writeFile(const TempHome& home, const std::string& name, const std::string& data) {
  const auto path = (home / name).string();
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

}  // namespace

// What the services' timers reach, seen from outside: the Codex usage scans,
// the keep-awake evaluations (each reads the power state) and the socket
// checks of the 2 s watch.
struct TimedServices {
  ServicesHost h;
  int scans = 0;
  int evaluations = 0;

  // The hooks installed here capture this, so the object must stay where it was built: a copy or
  // move would leave them counting in the old one.
  TimedServices() {
    std::filesystem::create_directories(h.host.home / ".codex");
    // Counts the call and drops the completion, so no quota ever arrives. The later counts
    // therefore also show that an unanswered scan does not hold back the next one.
    h.model.agentUsageLinks.scanCodex = [this](const std::filesystem::path&, AgentDate,
                                               std::function<void(std::optional<AgentQuota>)>) { ++scans; };
    // Must come before the two assignments below, which replace the readers on the installed
    // keepAwake object.
    installKeepAwake(h.model, std::make_unique<FakePowerAssertions>());
    h.model.keepAwake->readPower = [this] {
      ++evaluations;
      return NimbarPowerState{};
    };
    // An empty list keeps the applications running on the test machine out of the decision.
    h.model.keepAwake->readApps = [] { return std::vector<NimbarRunningApp>{}; };
  }
};

TEST(AgentServices, TimersTickAtTheirPeriodsAndStop) {
  TimedServices t;
  ServicesHost& h = t.h;
  AgentUsageBook stored;
  // Saved before the start, under the key for the current day, so the 420 s can reach the model
  // only by being loaded from disk.
  stored.days[AgentUsageBook::key(h.now())].seconds = 420;
  saveAgentUsageBook(stored, agentUsageBookURL(h.host.home.path()));

  startAgentServices(h.model);
  // The stored book is loaded, the usage scanned and keep-awake decided.
  ASSERT_TRUE(agentBookDay(h.model, h.now()));
  EXPECT_EQ(agentBookDay(h.model, h.now())->seconds, 420);
  EXPECT_EQ(t.scans, 1);
  // How often the start itself evaluates is left open. The count is kept as a baseline for the
  // ticks that follow.
  const int evaluated = t.evaluations;
  EXPECT_GE(evaluated, 1);

  h.trace.clear();
  h.host.clock.advance(15);
  EXPECT_GT(t.evaluations, evaluated);
  // Ticks fall at 2, 4, 6, 8, 10, 12 and 14 s, which makes 7 within the 15 s.
  EXPECT_EQ(h.count("listen"), 7);  // the 2 s watch
  EXPECT_EQ(t.scans, 1);
  // 15 + 45 brings the clock to exactly 60 s after the start.
  h.host.clock.advance(45);
  EXPECT_EQ(t.scans, 2);  // the 60 s services tick

  // Starting again replaces the timers: no tick doubles, the book is not
  // read again.
  stored.days[AgentUsageBook::key(h.now())].seconds = 1;
  saveAgentUsageBook(stored, agentUsageBookURL(h.host.home.path()));
  startAgentServices(h.model);
  // A restart scans at once, without waiting for a tick: 2 becomes 3.
  EXPECT_EQ(t.scans, 3);
  // One period adds one scan. Had the first start's timer survived, both would fire here and the
  // count would be 5.
  h.host.clock.advance(60);
  EXPECT_EQ(t.scans, 4);
  // Still 420 and not the 1 just written to disk: the book in memory wins over the file on a
  // second start.
  EXPECT_EQ(agentBookDay(h.model, h.now())->seconds, 420);

  stopAgentServices(h.model);
  h.trace.clear();
  const int stoppedAt = t.evaluations;
  // Long enough for two 60 s ticks and sixty 2 s ticks, so a timer left running would show up in
  // one of the checks.
  h.host.clock.advance(120);
  EXPECT_TRUE(h.trace.empty());
  EXPECT_EQ(t.scans, 4);
  EXPECT_EQ(t.evaluations, stoppedAt);
}

TEST(AgentServices, PreviewStartsNothing) {
  TimedServices t;
  // Has to be set before the start, which is where the services look at it.
  t.h.model.preview = true;
  startAgentServices(t.h.model);
  t.h.host.clock.advance(120);
  EXPECT_TRUE(t.h.trace.empty());
  EXPECT_EQ(t.scans, 0);
  EXPECT_EQ(t.evaluations, 0);
}

TEST(AgentServices, BookIsWrittenOnceAfterABurstAndAtStop) {
  ServicesHost h;
  const auto file = agentUsageBookURL(h.host.home.path());
  h.model.startAgentUsage();
  // Books the seconds on one and the same session and then reports the change. Repeated calls add
  // up: three of 10 s give the 30 read back below.
  const auto change = [&](double seconds) {
    agentBookSpan(h.model, h.now(), {"s1", seconds, "t", h.now(), std::nullopt, std::nullopt});
    h.model.agentBookChanged();
  };
  // The changes fall at 0, 0.9 and 1.8 s and the loop ends at 2.7 s with nothing written. After
  // 1.2 s more, at 3.9 s, the file is there with all three changes in it.
  for (int i = 0; i < 3; ++i) {
    change(10);
    h.host.clock.advance(0.9);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  h.host.clock.advance(1.2);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(loadAgentUsageBook(file)->days.begin()->second.seconds, 30);
  // Removing the file makes the next existence check prove a new write.
  std::filesystem::remove(file);
  change(5);
  // The clock has not moved since the change, so this write comes from the stop and not from the
  // delay: 30 + 5 = 35.
  stopAgentServices(h.model);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(loadAgentUsageBook(file)->days.begin()->second.seconds, 35);
  std::filesystem::remove(file);
  // The stop must also drop the delayed write. If it were still pending, the removed file would
  // come back within these 5 s.
  h.host.clock.advance(5);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(AgentServices, SpansBookWorkingTime) {
  ServicesHost h;
  // Gives the day's seconds only while the day holds exactly one entry, for s1, and -1 otherwise.
  // Each check on it thus also proves that later spans are added to the same entry.
  const auto booked = [&] {
    const auto day = agentBookDay(h.model, h.now());
    return day && day->entries.size() == 1 && day->entries[0].session == "s1" ? day->seconds : -1.0;
  };
  h.receive("UserPromptSubmit", {{"prompt", "go"}});
  h.host.clock.advance(100);
  h.receive("Stop");
  EXPECT_EQ(booked(), 100);
  // A tool event 200 s later reopens the span; the next close books only
  // the new seconds (250 since the last close).
  h.host.clock.advance(200);
  h.receive("PreToolUse", {{"tool_name", "Bash"}, {"tool_use_id", "t1"}});
  h.host.clock.advance(50);
  h.receive("Stop");
  EXPECT_EQ(booked(), 350);
  // A second prompt while the span runs books the open span first.
  h.host.clock.advance(400);
  // The 400 idle seconds before this prompt are not booked, unlike the 200 before the tool event
  // above, because a prompt starts a fresh span: 350 + 30 = 380.
  h.receive("UserPromptSubmit", {{"prompt", "one"}});
  h.host.clock.advance(30);
  h.receive("UserPromptSubmit", {{"prompt", "two"}});
  EXPECT_EQ(booked(), 380);
  // The second prompt closes the old span and opens a new one at the same moment, so no time is
  // lost or counted twice.
  EXPECT_EQ(h.session("s1")->spanStart, h.now());
}

TEST(AgentServices, CalendarGetsTheSpanAndItsBlock) {
  ServicesHost h;
  h.model.receive(ModelHost::snapshotJson());
  h.setPref([](NimbarPreferences& p) { p.agentCalendar = true; });
  h.receive("UserPromptSubmit", {{"prompt", "go"}});
  h.host.clock.advance(90);
  // Drops what was sent so far, so that logs sees only messages from the Stop onwards.
  h.host.clearSent();
  // The calendar's messages among the others (the turn's notices).
  const auto logs = [&] {
    // Messages without an action count as an empty one and are skipped, so the lookup does not
    // throw on them.
    std::vector<json> out;
    for (const auto& m : h.host.sent())
      if (m.value("action", "") == "agent-log") out.push_back(m);
    return out;
  };
  h.receive("Stop");
  EXPECT_TRUE(logs().empty());  // under 120 s, no block yet
  h.receive("UserPromptSubmit", {{"prompt", "go"}});
  // 150 s passes the 120 s limit that the 90 s turn above stayed under.
  h.host.clock.advance(150);
  h.receive("Stop");
  ASSERT_EQ(logs().size(), 1u);
  const json log = logs().back();
  EXPECT_EQ(log["action"], "agent-log");
  EXPECT_EQ(log["session"], "s1");
  // The reply carries the request's own id, which is how the model finds the session that the new
  // block belongs to. The entityId is then kept as that session's spanBlock.
  h.model.ack(json{{"requestId", log["requestId"]}, {"entityId", "block-7"}, {"error", nullptr}}.dump());
  EXPECT_EQ(h.session("s1")->spanBlock, "block-7");
}

TEST(AgentServices, BackgroundWorkHoldsTheTurn) {
  ServicesHost h;
  // One line that starts background task b1 and nothing that ends it, so one task counts as still
  // running when the turn stops.
  const std::string transcript = writeFile(
      h.host.home, "t.jsonl",
      json{{"type", "user"}, {"toolUseResult", {{"backgroundTaskId", "b1"}}}}.dump() + "\n");
  h.receive("UserPromptSubmit", {{"prompt", "go"}, {"transcript_path", transcript}});
  h.host.clock.advance(30);
  h.receive("Stop");
  // The transcript is read off the event path, so the held status can be checked only after this.
  h.drain();
  const AgentSession* s = h.session("s1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, AgentStatus::runningTool);
  EXPECT_EQ(s->tool, "Background tasks");
  EXPECT_EQ(s->detail, "1 still running");
  EXPECT_FALSE(h.has("sound done"));
  // The hold lasts 900 s from the Stop: at 899 s the session still waits, one second later it is
  // released. startAgentServices is not called in this test, so it runs the expiry itself.
  h.host.clock.advance(899);
  expireAgentBackgroundWaits(h.model, h.now());
  EXPECT_EQ(h.session("s1")->status, AgentStatus::runningTool);
  h.host.clock.advance(1);
  expireAgentBackgroundWaits(h.model, h.now());
  EXPECT_EQ(h.session("s1")->status, AgentStatus::ready);
  EXPECT_TRUE(h.has("sound done"));
  // The turn ran 930 s: a notice too.
  const auto sent = h.host.sent();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const json& m) {
    return m.value("action", "") == "agent-notify" && m.value("title", "") == "app finished";
  }));
  EXPECT_EQ(h.count("push Finished this turn"), 1);
  EXPECT_TRUE(h.model.agentUnread->count("s1"));
}

TEST(AgentServices, ShortTurnsSoundWithoutNotice) {
  ServicesHost h;
  h.receive("UserPromptSubmit", {{"prompt", "go"}});
  // The notice needs a turn of at least 20 s, while the sound has no such limit: 19.9 s gives the
  // sound alone, 20 s below gives the notice too.
  h.host.clock.advance(19.9);
  h.receive("Stop");
  EXPECT_TRUE(h.has("sound done"));
  EXPECT_EQ(h.count("push Finished this turn"), 0);
  h.receive("UserPromptSubmit", {{"prompt", "again"}});
  h.host.clock.advance(20);
  h.receive("Stop");
  EXPECT_EQ(h.count("push Finished this turn"), 1);
  // Hidden sessions get nothing.
  h.trace.clear();
  h.setPref([](NimbarPreferences& p) { p.agentHiddenDirs = "/work"; });
  h.receive("UserPromptSubmit", {{"prompt", "hidden"}});
  h.host.clock.advance(30);
  h.receive("Stop");
  EXPECT_FALSE(h.has("sound done"));
}

TEST(AgentServices, WatchReadsChangedTranscriptsOnly) {
  ServicesHost h;
  // Without an agent home the other applications' files are not mirrored:
  // every read below is a transcript's.
  h.model.agentIntake.services.home = nullptr;
  const std::string path = writeFile(h.host.home, "w.jsonl", "{}\n");
  auto s = h.add("s1", "claude", AgentStatus::ready);
  // The session is already in the model and s is a copy, so the path takes effect only through
  // setAgent.
  s.transcript = path;
  h.model.setAgent(s);
  watchAgentTranscripts(h.model);
  h.drain();
  EXPECT_EQ(h.titleReads, 1);
  // Nothing changed in between, so this tick must not read the file again.
  watchAgentTranscripts(h.model);
  h.drain();
  EXPECT_EQ(h.titleReads, 1);
  // The watch reports a change: read on the next tick.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  h.watch->changed.insert(path);
  watchAgentTranscripts(h.model);
  h.drain();
  EXPECT_EQ(h.titleReads, 2);
  // A watch that refuses: the file is looked at every tick instead.
  h.watch->refuse = true;
  // Forgets the running watch, so the next tick has to ask for it again and is refused. That tick
  // finds the old file time and reads nothing. The one after it notices the new time without any
  // report from the watch.
  h.watch->files.clear();
  watchAgentTranscripts(h.model);
  h.drain();
  EXPECT_EQ(h.titleReads, 2);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  watchAgentTranscripts(h.model);
  h.drain();
  EXPECT_EQ(h.titleReads, 3);
  // Not installed: nothing at all.
  h.model.agentHooksInstalled = false;
  h.trace.clear();
  watchAgentTranscripts(h.model);
  EXPECT_TRUE(h.trace.empty());
}

// No hook event arrives here: the session leaves working only because the watch finds the
// task_complete line in its transcript.
TEST(AgentServices, WatchCatchesUpACodexTurn) {
  ServicesHost h;
  // As Codex writes them: the time first.
  const std::string data =
      R"({"timestamp":"2030-01-01T00:00:00.000Z","type":"event_msg","payload":{"type":"task_started"}})"
      "\n"
      R"({"timestamp":"2030-01-01T00:00:05.000Z","type":"event_msg","payload":{"type":"task_complete","last_agent_message":"All fixed."}})"
      "\n";
  const std::string path = writeFile(h.host.home, "rollout.jsonl", data);
  auto s = h.add("c1", "codex", AgentStatus::working);
  s.transcript = path;
  s.prompt = "fix";
  h.model.setAgent(s);
  watchAgentTranscripts(h.model);
  h.drain();
  const AgentSession* after = h.session("c1");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, AgentStatus::ready);
  EXPECT_EQ(after->lastMessage, "All fixed.");
  EXPECT_EQ(after->reply, "All fixed.");
}

TEST(AgentServices, CleanupKeepsSessionsChangedSinceTheOffer) {
  ServicesHost h;
  h.add("a", "claude", AgentStatus::ended);
  h.add("b", "claude", AgentStatus::ended);
  h.add("busy", "claude", AgentStatus::working);
  requestAgentCleanup(h.model);
  ASSERT_TRUE(h.model.agentCleanupPrompt->has_value());
  // The working session is not offered, so two of the three are candidates.
  EXPECT_EQ((*h.model.agentCleanupPrompt)->candidates.size(), 2u);
  EXPECT_TRUE(*h.model.open);
  // Moves b's updated time past the one it had when the offer was made. The user agreed to remove
  // the older state, so b stays although it has ended and was a candidate.
  auto changed = *h.session("b");
  changed.updated += 1;
  h.model.setAgent(changed);
  h.model.resolveAgentCleanup((*h.model.agentCleanupPrompt)->id, true);
  EXPECT_FALSE(h.session("a"));
  EXPECT_TRUE(h.session("b"));
  EXPECT_TRUE(h.session("busy"));
}

TEST(AgentServices, BlockingToolEscalatesOnce) {
  ServicesHost h;
  h.receive("UserPromptSubmit", {{"prompt", "plan"}});
  h.receive("PreToolUse", {{"tool_name", "ExitPlanMode"}, {"tool_use_id", "x"}});
  ASSERT_EQ(h.session("s1")->status, AgentStatus::runningTool);
  // The tool call first shows as running and turns into waiting once the delay has passed without
  // a result.
  h.host.clock.advance(1.2);
  EXPECT_EQ(h.session("s1")->status, AgentStatus::waiting);
  // Answered in time: nothing.
  h.receive("UserPromptSubmit", {{"prompt", "again"}});
  h.receive("PreToolUse", {{"tool_name", "ExitPlanMode"}, {"tool_use_id", "y"}});
  // The result carries the same tool_use_id as the call and comes before the delay is over, so the
  // pending escalation must not fire in the 2 s that follow.
  h.receive("PostToolUse", {{"tool_name", "ExitPlanMode"}, {"tool_use_id", "y"}});
  h.host.clock.advance(2);
  EXPECT_NE(h.session("s1")->status, AgentStatus::waiting);
}

TEST(AgentServices, PopUpForASessionThatNeedsTheUser) {
  ServicesHost h;
  h.receive("UserPromptSubmit", {{"prompt", "go"}});
  h.receive("Notification", {{"notification_type", "permission_prompt"}});
  EXPECT_TRUE(*h.model.open);
  EXPECT_EQ(*h.model.tab, 4);
  EXPECT_TRUE(*h.model.agentAttentionOnly);
  // Records that agents opened the panel, not the user, which is what allows the closing below.
  EXPECT_TRUE(h.model.agentAutoOpened);
  // Once nothing waits, the panel that agents opened closes again.
  h.receive("PostToolUse", {{"tool_name", "Bash"}});
  EXPECT_FALSE(*h.model.open);
}

TEST(AgentServices, SettingsCommands) {
  ServicesHost h;
  auto inRun = h.add("r1", "claude", AgentStatus::working);
  // The command names only the run, so the run id at the end of the working directory is what ties
  // this session to it.
  inRun.cwd = "/tmp/zarn-calendar-agent-run7";
  h.model.setAgent(inRun);
  runSettingsCommand(h.model, "quiet-run:run7");
  EXPECT_FALSE(h.session("r1"));
  EXPECT_EQ(h.model.agentServices.quietRuns, std::vector<std::string>{"run7"});
  // With run7 that makes 22 ids for a list that holds 20. The oldest two, run7 and r0, drop out,
  // so r1 is at the front.
  for (int i = 0; i < 21; ++i) runSettingsCommand(h.model, "quiet-run:r" + std::to_string(i));
  EXPECT_EQ(h.model.agentServices.quietRuns.size(), 20u);
  EXPECT_EQ(h.model.agentServices.quietRuns.front(), "r1");
  runSettingsCommand(h.model, "morning-brief:");
  EXPECT_EQ(h.model.agentServices.morningBriefRun, "");
  runSettingsCommand(h.model, "open-sounds");
  const auto readme = h.host.home / ".zarn-nimbar/sounds/README.txt";
  ASSERT_TRUE(readFile(readme));
  // The user's own text must survive: the file is written when missing and left alone when
  // present. The folder is still opened both times.
  writeFile(h.host.home, ".zarn-nimbar/sounds/README.txt", "mine");
  runSettingsCommand(h.model, "open-sounds");
  EXPECT_EQ(readFile(readme), "mine");
  EXPECT_EQ(h.count("open"), 2);
}

TEST(AgentServices, DailySummaryOnceAfterHalfPastNine) {
  ServicesHost h;
  h.model.receive(ModelHost::snapshotJson());
  h.setPref([](NimbarPreferences& p) { p.agentDailySummary = true; });
  // Local time, one minute before the summary is due at 21:30.
  const QDateTime evening(QDate(2026, 3, 3), QTime(21, 29));
  const AgentDate at = evening.toSecsSinceEpoch();
  // 3720 s are 62 min, shown as 1 h 2 min, and the message is cut after its first sentence. The 59
  // s of y get no line of their own but count in the total: 3779 s is still 1 h 2 min, over 2
  // sessions.
  agentBookSpan(h.model, at, {"x", 3720, "Fix tests", 2, "All green. More later", std::nullopt});
  agentBookSpan(h.model, at, {"y", 59, "Tiny", 1, std::nullopt, std::nullopt});
  h.host.clearSent();
  writeDailySummaryIfDue(h.model, at, false);
  EXPECT_TRUE(h.host.sent().empty());
  // Exactly 21:30, so the limit itself already counts as due.
  writeDailySummaryIfDue(h.model, evening.addSecs(60).toSecsSinceEpoch(), false);
  ASSERT_EQ(h.host.sent().size(), 1u);
  const json log = h.host.lastSent();
  EXPECT_EQ(log["mode"], "summary-2026-03-03");
  EXPECT_EQ(log["text"], "What the AI worked on today:");
  EXPECT_EQ(log["detail"], "Fix tests (1 h 2 min): All green\n2 sessions · 1 h 2 min");
  EXPECT_TRUE(agentBookDay(h.model, at)->summarized);
  // The day is marked as summarized, so a call at 21:31 sends nothing more.
  writeDailySummaryIfDue(h.model, evening.addSecs(120).toSecsSinceEpoch(), false);
  EXPECT_EQ(h.host.sent().size(), 1u);
}

TEST(AgentServices, PruningRemovesArchivedClosedAndEndedSessions) {
  ServicesHost h;
  const auto db = h.host.home / ".codex/state_5.sqlite";
  std::filesystem::create_directories(db.parent_path());
  // Needs the sqlite3 command line tool on the test machine. Without it the assertion ends the
  // test here.
  ASSERT_EQ(std::system(("sqlite3 " + db.string() +
                         " \"CREATE TABLE threads (id TEXT, archived INTEGER); INSERT INTO threads VALUES ('arch', 1), "
                         "('kept', 0);\"")
                            .c_str()),
            0);
  // Adds a session whose last change lies 100 s back and returns a copy, so that a caller can
  // alter it and store it again.
  const auto old = [&](const std::string& id, const std::string& source, AgentStatus status) {
    auto s = h.add(id, source, status);
    s.updated = h.now() - 100;
    h.model.setAgent(s);
    return s;
  };
  old("arch", "codex", AgentStatus::ready);
  old("kept", "codex", AgentStatus::ready);
  old("ended", "claude", AgentStatus::ended);
  old("open", "claude", AgentStatus::ended);
  auto closed = old("closed", "claude", AgentStatus::ready);
  // A terminal device that does not exist stands for a closed terminal. The session is ready, not
  // ended, so this is the reason it goes.
  closed.tty = "/dev/pts/does-not-exist";
  h.model.setAgent(closed);
  // Same state as the ended session, but on view in the detail panel, which protects it.
  h.model.agentDetail = std::string("open");
  pruneDeletedAgents(h.model);
  EXPECT_TRUE(h.session("arch"));  // nothing before the title queue ran
  h.drain();
  EXPECT_FALSE(h.session("arch"));
  EXPECT_FALSE(h.session("ended"));
  EXPECT_FALSE(h.session("closed"));
  EXPECT_TRUE(h.session("kept"));
  EXPECT_TRUE(h.session("open"));  // shown in the detail view
}

TEST(AgentServices, AnEventDuringThePruneKeepsTheSession) {
  ServicesHost h;
  const auto db = h.host.home / ".codex/state_5.sqlite";
  std::filesystem::create_directories(db.parent_path());
  ASSERT_EQ(std::system(("sqlite3 " + db.string() +
                         " \"CREATE TABLE threads (id TEXT, archived INTEGER); INSERT INTO threads VALUES ('s1', 1);\"")
                            .c_str()),
            0);
  auto s = h.add("s1", "codex", AgentStatus::ready);
  s.updated = h.now() - 100;
  h.model.setAgent(s);
  pruneDeletedAgents(h.model);
  // The same setup as the archived session above, which is removed. Here a prompt arrives after
  // the prune was asked for and before its result is applied, so the result is out of date and
  // must not delete the session.
  h.receive("UserPromptSubmit", {{"prompt", "still here"}}, "codex");
  h.drain();
  EXPECT_TRUE(h.session("s1"));
}

TEST(AgentServices, HideRulesAndTheirMenus) {
  ServicesHost h;
  auto s = h.add("s1", "claude", AgentStatus::ready);
  h.model.agentDetail = std::string("s1");
  // The last argument picks the kind of rule: false for a folder, true for a prompt.
  addAgentHiddenRule(h.model, "/work", false);
  addAgentHiddenRule(h.model, "/work", false);  // already there
  addAgentHiddenRule(h.model, "/other", false);
  // Rules are kept one per line with the newest first, and the repeated /work appears once.
  EXPECT_EQ(h.model.pref->agentHiddenDirs, "/other\n/work");
  EXPECT_FALSE(h.model.agentDetail->has_value());  // the open session got hidden
  EXPECT_EQ(hiddenAgentCount(h.model), 1);
  addAgentHiddenRule(h.model, std::string(2001, 'x'), true);  // too long: not added
  EXPECT_TRUE(h.model.pref->agentHiddenPrompts.empty());
  addAgentHiddenRule(h.model, "fix", true);
  const auto menu = agentHiddenSessionsMenu(h.model);
  std::vector<std::string> titles;
  for (const auto& item : menu) titles.push_back(item.separator ? "-" : item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Restore all hidden sessions", "-", "Folder hide rules",
                                              "Remove folder rule: /other", "Remove folder rule: /work", "-",
                                              "Prompt hide rules", "Remove prompt rule: fix"}));
  EXPECT_EQ(menu[3].tooltip, "/other");
  // The menu is a snapshot, so its indexes still follow the titles listed above: 4 removes /work
  // and 0 clears both kinds of rule.
  menu[4].run();
  EXPECT_EQ(h.model.pref->agentHiddenDirs, "/other");
  menu[0].run();
  EXPECT_TRUE(h.model.pref->agentHiddenDirs.empty());
  EXPECT_TRUE(h.model.pref->agentHiddenPrompts.empty());
  EXPECT_FALSE(hasAgentHiddenRecovery(h.model));

  const auto folder = agentDirectoryHideMenu(h.model, s);
  ASSERT_EQ(folder.submenu.size(), 6u);
  EXPECT_EQ(folder.submenu[1].title, "All sessions whose working directory contains this path (1 now)");
  // The last entry hides the session's own full directory, the narrowest folder rule for it.
  folder.submenu.back().run();
  EXPECT_EQ(h.model.pref->agentHiddenDirs, "/work/app");
  // Only the local copy loses its directory: the menu is built from the session passed in. Without
  // a directory there is nothing to offer, so the item is disabled and empty.
  s.cwd.clear();
  const auto none = agentDirectoryHideMenu(h.model, s);
  EXPECT_FALSE(none.enabled);
  EXPECT_TRUE(none.submenu.empty());
}

TEST(AgentServices, PermissionModeMenuAndSwitch) {
  ServicesHost h;
  std::vector<std::string> pressedFor;
  // Stands in for the terminal: notes the mode asked for and answers with the modes passed on the
  // way, ending with the one reached.
  h.model.agentIntake.services.agentCycleMode = [&](const AgentSession&, const std::string& mode) {
    pressedFor.push_back(mode);
    return std::vector<std::string>{"auto", "plan"};
  };
  int saves = 0;
  h.model.agentIntake.services.saveAgentsNow = [&] { ++saves; };
  auto s = h.add("s1", "claude", AgentStatus::ready);
  s.permissionMode = "default";
  s.terminal = "tmux";
  h.model.setAgent(s);
  const auto item = agentModeMenuItem(h.model, s);
  ASSERT_EQ(item.submenu.size(), 3u);
  // The current mode comes first, ticked and disabled, as there is nothing to switch to.
  EXPECT_TRUE(item.submenu[0].checked);
  EXPECT_FALSE(item.submenu[0].enabled);
  EXPECT_TRUE(item.submenu[2].enabled);
  item.submenu[2].run();
  EXPECT_EQ(pressedFor, std::vector<std::string>{"plan"});
  EXPECT_EQ(h.session("s1")->permissionMode, "plan");
  // Of the two modes reported, plan becomes the session's mode and auto alone stays in cycleModes.
  EXPECT_EQ(h.session("s1")->cycleModes, std::vector<std::string>{"auto"});
  EXPECT_EQ(saves, 1);
  switchAgentMode(h.model, "s1", "plan");  // already there: nothing
  EXPECT_EQ(pressedFor.size(), 1u);
  // Fetched again because the switch changed the stored session. Storing the old copy would put
  // the mode back to default.
  s = *h.session("s1");
  s.terminal = "Apple_Terminal";
  h.model.setAgent(s);
  const auto blocked = agentModeMenuItem(h.model, s);
  // In this terminal the switch is not offered: the menu starts with a disabled entry and a
  // separator, and the entries from index 2 on are disabled too.
  EXPECT_FALSE(blocked.submenu[0].enabled);
  EXPECT_TRUE(blocked.submenu[1].separator);
  for (size_t i = 2; i < blocked.submenu.size(); ++i) EXPECT_FALSE(blocked.submenu[i].enabled);
}
