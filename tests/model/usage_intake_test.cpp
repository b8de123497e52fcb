/*
 * Drives a model's usage code from its inputs to what it shows: status-line payloads, quotas
 * handed in directly, a fetch the test answers by hand, and the real reader of Codex records. A
 * UsageHost holds the model with its fetch, push and notice exits replaced by recorders; the tests
 * then compare the live quotas, the stored book and the alerts. Fetches stay open until answer()
 * completes them, and settle() runs what their results put on the main queue. The language is
 * shared by the whole process: the UsageHost constructor sets English, and a test that switches it
 * has to switch it back.
 */
#include "model_host.h"

#include "agents/usage/codex_quota.h"
#include "agents/usage/status_line.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "hostile_inputs.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// Runs what the usage code handed to the main queue.
void settle() {
  // Repeated so that work which queues more work gets its turn as well.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A model with a fake fetch that waits for the test to answer, and a record
// of the alerts.
struct UsageHost {
  // Must stay above model: members are initialised in the order they are declared, and model
  // refers to what host.make() returns.
  ModelHost host;
  NimbarModel& model = host.make();
  // Holds open fetches only. answer() removes the one it completes, so the size tells how many are
  // under way, not how many were started.
  std::vector<std::function<void(AgentClaudeUsageResult)>> fetches;
  std::vector<bool> renewFlags;
  std::vector<std::string> alerts;
  int scans = 0;

  // The lambdas keep this object's address, so a UsageHost is built in place and must not be
  // copied or moved.
  UsageHost() {
    setNimbarEnglish(true);
    model.agentUsageLinks.home = host.home.path();
    model.agentUsageLinks.fetchClaude = [this](const auto&, bool renew, auto, auto done) {
      renewFlags.push_back(renew);
      fetches.push_back(std::move(done));
    };
    // The limit alert goes out as a push and as a notice to the host.
    NimbarPreferences pref = *model.pref;
    // With this set, one alert leaves two entries in alerts, the push first and then the notice.
    // That is why the tests count alerts in twos.
    pref.agentBark = "https://push.example/key";
    model.pref = pref;
    // value() falls back to empty text, so a body without a title or text is still recorded and
    // counted.
    model.agentIntake.services.sendPush = [this](const QUrl&, const nlohmann::json& body) {
      alerts.push_back("bark: " + body.value("title", "") + " / " + body.value("body", ""));
    };
    host.onSend([this](const nlohmann::json& message) {
      if (message.value("action", "") == "agent-notify")
        alerts.push_back("notice: " + message.value("title", "") + " / " + message.value("body", ""));
    });
  }
  AgentDate now() const { return model.usageNow(); }
  // Completes the newest open fetch; there must be one, as back() on an empty vector is undefined.
  // The callback is taken out of the list before it is called, so a fetch started from inside it
  // can be added without disturbing the one being answered.
  void answer(AgentClaudeUsageResult result) {
    auto done = std::move(fetches.back());
    fetches.pop_back();
    done(std::move(result));
    settle();
  }
  // Makes the model track the session. Cost from a status line is booked only for tracked ids.
  void addSession(const std::string& id) {
    AgentSession session;
    session.id = id;
    session.source = "claude";
    model.setAgent(session);
  }
  void statusLine(const json& payload) { model.receiveStatusLine({{"mode", "statusline"}, {"payload", payload}}); }
  void setPref(const std::function<void(NimbarPreferences&)>& change) {
    // The preferences are read and assigned as a whole: change() edits a copy, and the model gets
    // all its edits in one assignment.
    NimbarPreferences p = *model.pref;
    change(p);
    model.pref = p;
  }
};

// The update time may be left at 0 where a test does not look at it.
AgentQuota quota(const std::string& source, std::vector<AgentQuotaWindow> windows, AgentDate updated = 0) {
  return {source, std::move(windows), updated};
}

}  // namespace

// Cost is booked as the growth between two totals of a session. The first total, 1.5, only sets
// the base and makes no day entry; the next, 1.75, books 1.75 - 1.5 = 0.25 for today.
TEST(UsageIntake, StatusLinesBookCostContextAndModel) {
  UsageHost h;
  const json limits = {{"five_hour", {{"used_percentage", 12}, {"resets_at", h.now() + 3600}}}};
  // The limits are taken from whichever session reports them, even one the model does not track;
  // the cost of 3 in the same payload is dropped.
  h.statusLine({{"session_id", "stranger"}, {"rate_limits", limits}, {"cost", {{"total_cost_usd", 3}}}});
  ASSERT_TRUE(h.model.agentUsage->claude);
  EXPECT_EQ(h.model.agentUsage->claude->windows[0].used, 12);
  EXPECT_TRUE(h.model.agentServices.book.lastCost.empty());  // an untracked session books nothing

  h.addSession("s1");
  h.statusLine({{"session_id", "s1"}, {"cost", {{"total_cost_usd", 1.5}}}, {"context_window", {{"used_percentage", 40}}},
                {"model", {{"id", "claude-opus"}}}});
  const std::string today = nimbarDateKey(h.now());
  // count() looks without inserting. Reading days[today] here would create the very entry whose
  // absence is checked.
  EXPECT_EQ(h.model.agentServices.book.days.count(today), 0u);
  EXPECT_EQ(h.model.agents().at("s1").costUSD, 1.5);
  EXPECT_EQ(h.model.agents().at("s1").contextPercent, 40);
  EXPECT_EQ(h.model.agents().at("s1").model, "claude-opus");
  h.statusLine({{"session_id", "s1"}, {"cost", {{"total_cost_usd", 1.75}}}});
  EXPECT_DOUBLE_EQ(h.model.agentServices.book.days[today].cost, 0.25);

  // Same cost and context, no model: the session is left alone.
  const AgentSession before = h.model.agents().at("s1");
  h.statusLine({{"session_id", "s1"}, {"cost", {{"total_cost_usd", 1.75}}}, {"context_window", {{"used_percentage", 40}}}});
  EXPECT_EQ(h.model.agents().at("s1"), before);
  // The model may come as an object with an id, as above, or as plain text. Cost and context are
  // unchanged, so this also shows that a new model alone is enough to update the session.
  h.statusLine({{"session_id", "s1"}, {"cost", {{"total_cost_usd", 1.75}}}, {"context_window", {{"used_percentage", 40}}},
                {"model", "claude-sonnet"}});
  EXPECT_EQ(h.model.agents().at("s1").model, "claude-sonnet");
  EXPECT_EQ(h.model.agents().at("s1").costUSD, 1.75);
}

TEST(UsageIntake, UnchangedWindowsOnlyMoveTheUpdateTime) {
  UsageHost h;
  // 95 is past the alert limit of 90, so the first receipt gives one alert, which is two entries.
  const AgentQuotaWindow w{"five_hour", 95, h.now() + 60};
  h.model.receiveClaudeQuota(quota("claude", {w}, 1));
  EXPECT_EQ(h.alerts.size(), 2u);
  ASSERT_TRUE(h.model.agentBookSave);
  // Drops the save that the first quota scheduled. Without this the check below could not tell a
  // new save from the old one.
  h.model.agentBookSave->cancel();
  h.model.agentBookSave.reset();
  h.model.receiveClaudeQuota(quota("claude", {w}, 2));
  EXPECT_EQ(h.model.agentUsage->claude->updated, 2);
  EXPECT_EQ(h.model.agentServices.book.claude->updated, 2);
  EXPECT_FALSE(h.model.agentBookSave);  // no save on its account
  EXPECT_EQ(h.alerts.size(), 2u);
}

// A window is told apart by source, label and reset time, with 0 where there is no reset, as in
// the key codex-m:10080-0. It alerts once for each such key, so a new reset time counts as a new
// period.
TEST(UsageIntake, LimitAlertsOncePerWindowAndPeriod) {
  UsageHost h;
  const AgentDate reset = h.now() + 3600;
  struct Step {
    AgentQuota quota;
    size_t newAlerts;
  };
  // The steps share one model, so their order matters. 89.9 is below the limit and 90 is on it; 95
  // in the same period stays silent; 91 alerts again because its reset lies 18000 s later. The
  // first codex step has two windows past the limit, hence 2 alerts and 4 entries.
  const Step steps[] = {
      {quota("claude", {{"five_hour", 89.9, reset}}), 0},
      {quota("claude", {{"five_hour", 90, reset}}), 1},
      {quota("claude", {{"five_hour", 95, reset}}), 0},
      {quota("claude", {{"five_hour", 91, reset + 18000}}), 1},
      {quota("codex", {{"m:300", 92, reset}, {"m:10080", 99, std::nullopt}}), 2},
      {quota("codex", {{"m:300", 93, reset}, {"m:10080", 99.5, std::nullopt}}), 0},
  };
  size_t seen = 0;
  for (const auto& step : steps) {
    h.model.checkQuotaAlert(step.quota);
    EXPECT_EQ(h.alerts.size() - seen, 2 * step.newAlerts) << step.quota.windows[0].used;
    seen = h.alerts.size();
  }
  EXPECT_EQ(h.alerts[0], "bark: Usage limit almost reached / Claude Code has used 90% of its 5h limit");
  EXPECT_EQ(h.alerts[1], "notice: Usage limit almost reached / Claude Code has used 90% of its 5h limit");
  EXPECT_TRUE(h.model.agentServices.quotaAlerts.count("codex-m:10080-0"));
  setNimbarEnglish(false);
  // Having no reset makes this a period not seen before for five_hour, so it alerts once more,
  // with the text in the language set at that moment.
  h.model.checkQuotaAlert(quota("claude", {{"five_hour", 92, std::nullopt}}));
  EXPECT_EQ(h.alerts.back(), "notice: 额度快用完了 / Claude Code 5 小时额度已用 92%");
  setNimbarEnglish(true);
}

// Four things hold a fetch back: another one under way, too short a gap since the last, a longer
// gap when nobody forced it, and a block the server asked for.
TEST(UsageIntake, ClaudeFetchGates) {
  UsageHost h;
  const AgentDate t0 = h.now();
  h.model.refreshClaudeUsage(false, t0);
  ASSERT_EQ(h.fetches.size(), 1u);
  EXPECT_TRUE(h.renewFlags.back());
  h.model.refreshClaudeUsage(true, t0 + 100);  // one is under way
  EXPECT_EQ(h.fetches.size(), 1u);
  h.answer(AgentClaudeUsageResult::withQuota(quota("claude", {{"five_hour", 10, t0 + 999}})));
  EXPECT_FALSE(h.model.agentServices.claudeUsageBusy);
  EXPECT_EQ(h.model.agentUsage->claude->windows[0].used, 10);

  struct Case {
    bool force;
    double after;
    bool starts;
  };
  // Seconds since the last fetch. Forced, 30 is too soon and 61 is enough; unforced, 200 is still
  // too soon.
  const Case cases[] = {{true, 30, false}, {false, 200, false}, {true, 61, true}};
  for (const auto& c : cases) {
    // Set anew so that each case measures its gap from t0, whatever the fetches before it left
    // here.
    h.model.agentServices.claudeUsageLast = t0;
    h.model.refreshClaudeUsage(c.force, t0 + c.after);
    EXPECT_EQ(h.fetches.size(), c.starts ? 1u : 0u) << c.after;
    // An open fetch would hold back the later ones and spoil their count, so it is closed at once.
    if (!h.fetches.empty()) h.answer(AgentClaudeUsageResult::failed());
  }

  // 401: nothing for 30 minutes, forced or not.
  h.model.agentServices.claudeUsageLast = -1e9;
  h.model.refreshClaudeUsage(true, h.now());
  h.answer(AgentClaudeUsageResult::retryAfter(1800));
  // Compared exactly, so usageNow() has to stand still between the answer and this line.
  EXPECT_EQ(h.model.agentServices.claudeUsageBlocked, h.now() + 1800);
  h.model.agentServices.claudeUsageLast = -1e9;
  h.model.refreshClaudeUsage(true, h.now() + 1799);
  EXPECT_TRUE(h.fetches.empty());
  // The block ends at 1800 itself, one second after the refused call. An unforced fetch gets
  // through too, as the last one is still set far back.
  h.model.refreshClaudeUsage(false, h.now() + 1800);
  EXPECT_EQ(h.fetches.size(), 1u);
  h.answer(AgentClaudeUsageResult::failed());
}

TEST(UsageIntake, PreferencesAndPreviewStopTheFetch) {
  const std::pair<const char*, std::function<void(UsageHost&)>> cases[] = {
      {"usage off", [](UsageHost& h) { h.setPref([](auto& p) { p.agentUsage = false; }); }},
      {"sign-in off", [](UsageHost& h) { h.setPref([](auto& p) { p.agentUsageSignIn = false; }); }},
      {"preview", [](UsageHost& h) { h.model.preview = true; }},
  };
  for (const auto& [name, setUp] : cases) {
    // A fresh host for each case, so the one setting is all that can stop a forced first fetch.
    UsageHost h;
    setUp(h);
    h.model.refreshClaudeUsage(true, h.now());
    EXPECT_TRUE(h.fetches.empty()) << name;
  }
  // Usage off still takes status-line quotas.
  UsageHost h;
  h.setPref([](auto& p) { p.agentUsage = false; });
  // No session and no reset time are given, yet the quota is taken, and 91 is past the limit, so
  // it alerts even with usage off. Only the meters stay empty.
  h.statusLine({{"rate_limits", {{"seven_day", {{"used_percentage", 91}}}}}});
  EXPECT_TRUE(h.model.agentUsage->claude);
  EXPECT_EQ(h.alerts.size(), 2u);
  EXPECT_TRUE(h.model.quotaMeters().empty());
}

TEST(UsageIntake, CodexScansWithTheRealReader) {
  UsageHost h;
  int scans = 0;
  // Runs the real reader in place and answers before returning; counting the scans is all it adds.
  h.model.agentUsageLinks.scanCodex = [&](const std::filesystem::path& home, AgentDate now, auto done) {
    ++scans;
    done(agentScanCodexQuota(home, now));
  };
  h.model.refreshCodexUsage();
  EXPECT_EQ(scans, 0);  // no ~/.codex
  // A record that knows its reset only as seconds from then, scanned five times.
  const AgentDate now = h.now();
  std::tm parts{};
  const time_t t = static_cast<time_t>(now);
  localtime_r(&t, &parts);
  char day[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  std::snprintf(day, sizeof day, "%04d/%02d/%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  const auto file = h.host.home / (std::string(".codex/sessions/") + day + "/rollout.jsonl");
  writeText(file, R"({"payload":{"rate_limits":{"primary":{"used_percent":96,"window_minutes":300,"resets_in_seconds":900}}}})" "\n");
  // The record carries no time of its own, so its reset is counted from the file's modification
  // time, the second entry here. Set to 10 s ago, it gives now - 10 + 900.
  const timespec times[2] = {{t - 10, 0}, {t - 10, 0}};
  utimensat(AT_FDCWD, file.c_str(), times, 0);
  // Five minutes pass in all, well short of the reset at now + 890, so the window stays live. If
  // the reset were counted from each scan it would move by 60 s every time and look like a new
  // period, with an alert for each.
  for (int i = 0; i < 5; ++i) {
    h.host.clock.advance(60);
    h.model.refreshCodexUsage();
    settle();
  }
  EXPECT_EQ(scans, 5);
  ASSERT_TRUE(h.model.agentUsage->codex);
  EXPECT_EQ(h.model.agentUsage->codex->windows[0].resets, now - 10 + 900);
  EXPECT_EQ(h.alerts.size(), 2u);  // one alert (push and notice), not one a minute
  EXPECT_FALSE(h.model.agentServices.book.claude);
}

// At the descriptor limit the book cannot be opened at start: it is kept
// as it is, nothing is saved over it, and a later tick loads it.
TEST(UsageIntake, ABookThatCannotBeOpenedAtStartIsKeptAndLoadedLater) {
  if (!test::descriptorsCanBeTaken) GTEST_SKIP() << "UBSan's vptr check needs free descriptors";
  UsageHost h;
  const auto file = agentUsageBookURL(h.host.home.path());
  const std::string stored = R"({"days":{},"lastCost":{"s1":1}})";
  writeText(file, stored);
  {
    // Lives only in this block: the descriptors must be free again before readText() below opens
    // the file.
    test::DescriptorsTaken taken;
    h.model.startAgentUsage();
  }
  EXPECT_FALSE(h.model.agentServices.bookLoaded);
  // A change and a forced save while the book is not loaded must write nothing, or the empty book
  // in memory would replace the stored one.
  h.model.agentBookChanged();
  h.model.flushAgentBook();
  EXPECT_EQ(readText(file), stored);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".bad"));
  h.model.agentUsageTick(h.now());
  ASSERT_TRUE(h.model.agentServices.bookLoaded);
  EXPECT_EQ(h.model.agentServices.book.lastCost.at("s1"), 1);
}

TEST(UsageIntake, BookIsSavedAfterTheLastChangeAndAtStop) {
  UsageHost h;
  const auto file = agentUsageBookURL(h.host.home.path());
  // The stored base of 1 for s1 makes the later totals 2 and 3 book (2 - 1) + (3 - 2) = 2. The
  // window's reset at 1 is long past.
  writeText(file, R"({"days":{},"lastCost":{"s1":1},"claude":{"source":"claude","windows":[{"label":"five_hour","used":30,"resets":1}],"updated":0}})");
  h.model.startAgentUsage();
  ASSERT_TRUE(h.model.agentUsage->claude);
  EXPECT_EQ(h.model.agentUsage->claude->windows[0].used, 0);  // reset long ago: live reads 0 %
  EXPECT_EQ(h.fetches.size(), 1u);
  h.answer(AgentClaudeUsageResult::failed());

  h.addSession("s1");
  // With the file gone, its return proves that a save took place.
  std::filesystem::remove(file);
  h.statusLine({{"session_id", "s1"}, {"cost", {{"total_cost_usd", 2}}}});
  // Each change starts the wait again. The second comes 1.5 s after the first; 1.9 s later, 3.4 s
  // after the first, there is still no file, and at 2.1 s after the second there is one.
  h.host.clock.advance(1.5);
  h.statusLine({{"session_id", "s1"}, {"cost", {{"total_cost_usd", 3}}}});
  h.host.clock.advance(1.9);
  EXPECT_FALSE(std::filesystem::exists(file));
  h.host.clock.advance(0.2);
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat info {};
  ::stat(file.c_str(), &info);
  // The mask drops the file type and keeps the permission bits: the owner may read and write,
  // others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_DOUBLE_EQ(loadAgentUsageBook(file)->days.at(nimbarDateKey(h.now())).cost, 2);

  std::filesystem::remove(file);
  h.statusLine({{"session_id", "s1"}, {"cost", {{"total_cost_usd", 4}}}});
  // The clock has not moved since the change, so only the flush can have written the file.
  h.model.flushAgentBook();
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(UsageIntake, MetersAndDetail) {
  UsageHost h;
  const AgentDate now = h.now();
  h.model.receiveClaudeQuota(quota("claude", {{"five_hour", 10, now + 60}}));
  h.model.receiveCodexQuota(quota("codex", {{"m:300", 10, now - 1}}));  // all reset: stale
  EXPECT_EQ(h.model.quotaMeters().size(), 1u);
  EXPECT_EQ(h.model.headerMeters().size(), 1u);  // "always"
  // With "cat" the header has meters only while metersShown is set.
  h.setPref([](auto& p) { p.agentUsageMeters = "cat"; });
  EXPECT_TRUE(h.model.headerMeters().empty());
  h.model.metersShown = true;
  EXPECT_EQ(h.model.headerMeters().size(), 1u);
  // Turning usage off wins over metersShown, which is still set.
  h.setPref([](auto& p) { p.agentUsage = false; });
  EXPECT_TRUE(h.model.headerMeters().empty());
  h.setPref([](auto& p) { p.agentUsage = true; });

  h.model.toggleQuotaDetail("codex");
  EXPECT_EQ(*h.model.quotaDetail, std::optional<std::string>("codex"));
  EXPECT_TRUE(h.fetches.empty());
  h.model.toggleQuotaDetail("claude");  // moves to Claude and asks for fresh values
  EXPECT_EQ(*h.model.quotaDetail, std::optional<std::string>("claude"));
  EXPECT_EQ(h.fetches.size(), 1u);
  // Closes the fetch, so that an empty list after the next toggle shows that closing the detail
  // asks for nothing.
  h.answer(AgentClaudeUsageResult::failed());
  h.model.toggleQuotaDetail("claude");
  // The star reads the held value, itself an optional; empty means that no detail is open.
  EXPECT_FALSE(*h.model.quotaDetail);
  EXPECT_TRUE(h.fetches.empty());

  // The tick brings a reset window to 0 %.
  h.model.receiveCodexQuota(quota("codex", {{"m:300", 50, now + 30}, {"m:10080", 5, std::nullopt}}));
  // The time is passed in, so one second past the reset is reached without moving the clock.
  h.model.refreshAgentUsageState(now + 31);
  EXPECT_EQ(h.model.agentUsage->codex->windows[0].used, 0);
}

TEST(UsageIntake, StatusLineOfferAndConnect) {
  UsageHost h;
  const AgentStatusLine line(h.host.home.path());
  writeText(line.settingsURL(), R"({"statusLine":{"type":"command","command":"my-line"}})");
  EXPECT_FALSE(h.model.statusLineOffer());  // hooks not installed
  h.model.agentHooksInstalled = true;
  EXPECT_EQ(h.model.statusLineOffer(), "my-line");
  h.model.connectStatusLine(true);
  // Empty text means the last attempt went well.
  EXPECT_EQ(*h.model.agentHookError, "");
  EXPECT_FALSE(h.model.statusLineOffer());
  EXPECT_EQ(line.state().kind, AgentStatusLine::State::Kind::ours);

  writeText(line.settingsURL(), "not json");
  h.model.connectStatusLine(true);
  EXPECT_EQ(*h.model.agentHookError,
            "Couldn't update statusLine in ~/.claude/settings.json. Check that it is valid JSON.");

  // A command that is not ours brings the offer back, even after an earlier connect.
  writeText(line.settingsURL(), R"({"statusLine":{"command":"other"}})");
  EXPECT_TRUE(h.model.statusLineOffer());
  // The refusal is kept in the shared defaults and holds although the other command is still in
  // the settings.
  h.model.declineStatusLine();
  EXPECT_FALSE(h.model.statusLineOffer());
  EXPECT_EQ(DefaultsStore::shared().boolean(agentStatusLineDeclinedKey), true);

  // A free setting is taken on a hooks refresh.
  std::filesystem::remove(line.settingsURL());
  // With no settings file there is no command to replace, so ours goes in without an offer, even
  // after the refusal above.
  h.model.installFreeStatusLine();
  EXPECT_EQ(line.state().kind, AgentStatusLine::State::Kind::ours);
}
