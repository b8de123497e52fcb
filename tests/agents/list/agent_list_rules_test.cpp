/*
 * Checks the agent list's calculations against exact values: status colours and wording, row lines
 * and heights, tags, estimates, scroll ranges, logos, zoom steps and card texts. Sessions and
 * requests are built in memory and handed straight to the functions, so a failure points at a rule
 * and not at a window. The language and the status palette are the state the tests share; the
 * fixture sets both before each test, and some tests switch one of them midway, so the order of
 * lines inside those tests matters.
 */
#include "agents/list/agent_brand.h"
#include "agents/list/agent_list_decisions.h"
#include "agents/list/agent_list_geometry.h"
#include "agents/list/agent_list_layout.h"
#include "agents/list/agent_row_text.h"
#include "agents/list/agent_status_text.h"
#include "agents/requests/pending_request.h"
#include "core/gui/colors.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

// The id is also the last part of the folder, so "a" gives "/work/a". A title that starts with "a"
// therefore fits both and does not show which one was used.
AgentSession session(const std::string& id, AgentStatus status = AgentStatus::ready) {
  return agentNewSession(id, "claude", "/work/" + id, status, 0, 0);
}

class AgentListRules : public ::testing::Test {
 protected:
  // Nothing puts these settings back after a test. Setting them first keeps a test that ended in
  // Chinese, or with its own colours, from changing the next one.
  void SetUp() override {
    setNimbarEnglish(true);
    setAgentStatusPalette({});
  }
};

TEST_F(AgentListRules, StatusColourOverrides) {
  struct Case {
    const char* text;
    std::map<std::string, QString> expected;
  } cases[] = {
      {"", {}},
      {" waiting = #FF9233 ", {{"waiting", "#ff9233"}}},
      {"Waiting=#ff9233", {}},
      {"failed=ff0000,ready=#12345,working", {}},
      {"idle=#111111,idle=#222222", {{"idle", "#222222"}}},
      {"working=#00ff88,,failed=#ff0000", {{"working", "#00ff88"}, {"failed", "#ff0000"}}},
  };
  // QColor::name() gives lower-case "#rrggbb", which is why #FF9233 is expected as #ff9233. Keys
  // are case-sensitive, a value needs the "#" and all six digits, bad or empty pieces are skipped
  // without losing the good ones, and the later of two entries for one key wins.
  for (const auto& c : cases) {
    std::map<std::string, QString> got;
    for (const auto& [k, v] : agentStatusColorOverrides(c.text)) got[k] = v.name();
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // Several statuses share one key: ended takes the idle colour, compacting and runningTool the
  // working one. failed has no entry here and falls back to the built-in red.
  setAgentStatusPalette(agentStatusColorOverrides("idle=#111111,working=#00ff88"));
  EXPECT_EQ(agentStatusColor(AgentStatus::ended).name(), "#111111");
  EXPECT_EQ(agentStatusColor(AgentStatus::compacting).name(), "#00ff88");
  EXPECT_EQ(agentStatusColor(AgentStatus::runningTool).name(), "#00ff88");
  EXPECT_EQ(agentStatusColor(AgentStatus::failed), nimbarColors().red);
}

TEST_F(AgentListRules, CompactStatusAndFailureText) {
  using S = AgentStatus;
  // Rank decides, not position: failed wins from the middle of the list, and ready beats idle
  // although it comes second. An ended session alone counts as little as no session at all.
  EXPECT_EQ(agentCompactStatus({S::ready, S::failed, S::working}), S::failed);
  EXPECT_EQ(agentCompactStatus({S::idle, S::ready}), S::ready);
  EXPECT_EQ(agentCompactStatus({S::ended}), std::nullopt);
  EXPECT_EQ(agentCompactStatus({}), std::nullopt);
  struct Case {
    const char* detail;
    const char* cause;
  } cases[] = {{"", "Failed for an unknown reason"},
               {"UNKNOWN", "Failed for an unknown reason"},
               {"Disk full", "Disk full"},
               {"error 429: context too long", "Rate limited"},
               {"prompt is too long for context", "Too much context"},
               {"HTTP 401 Unauthorized", "Signed out"},
               {"502 bad gateway", "Service or network error"}};
  // "error 429: context too long" has cues for two causes and must come out as the rate limit, so
  // the order of the checks matters. A detail that fits no known cause is shown as it is, while an
  // empty one or "UNKNOWN" gets the general text.
  for (const auto& c : cases) EXPECT_EQ(agentFailureText(c.detail).cause, c.cause) << c.detail;
  EXPECT_EQ(agentFailureText("Disk full").next, "Open the session for details");
}

TEST_F(AgentListRules, RowLinesAndHeights) {
  auto s = session("a");
  EXPECT_EQ(agentRowBodyHeight(s), 35);
  // A row takes 2 more in the list than its body, also when it is the last one: 35 + 2 = 37.
  EXPECT_EQ(agentListHeight({s}), 37);
  EXPECT_EQ(agentListViewportHeight({s}, 500), 37);  // at most the cap
  EXPECT_EQ(agentListViewportHeight({s}, 20), 20);
  s.prompt = "fix the build";
  s.reply = "done";
  EXPECT_EQ(agentPromptLine(s), "You: fix the build");
  EXPECT_EQ(agentReplyLine(s), "Claude: done");
  // The prompt and reply lines together add 36 to the bare 35.
  EXPECT_EQ(agentRowBodyHeight(s), 71);
  s.taskId = "t";
  // An empty step prompt is still a set one. With the task id it brings the row to 97, which is 26
  // above the body height of 71 just measured.
  s.stepPrompt = "";
  EXPECT_EQ(agentRowHeight(s), 97);

  auto f = session("f", AgentStatus::failed);
  f.detail = "rate limit";
  auto activity = agentActivity(f);
  // The result is optional, so the test has to stop here before the lines below dereference it.
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->lead, "Rate limited");
  EXPECT_EQ(activity->rest, "· Wait a moment, then reply \"continue\" in the session");

  auto sub = session("s", AgentStatus::working);
  // The list is optional too and must exist before anything is pushed into it.
  sub.subagents = std::vector<AgentSubagent>{};
  // Agents 0 and 1 have the fourth field set and count as done; 2, 3 and 4 leave it empty and
  // count as running. That gives the 3 and 2 in the line below.
  for (int i = 0; i < 5; ++i) sub.subagents->push_back({std::to_string(i), "Explore", 0, i < 2 ? std::optional(1.0) : std::nullopt, "Read", "", ""});
  EXPECT_EQ(agentSubagentLine(sub), "3 subagents running, 2 done · Explore  Read");
  // The language is looked up at each call, so the same session now reads in Chinese.
  setNimbarEnglish(false);
  EXPECT_EQ(agentSubagentLine(sub), "子任务 3 个在跑、2 个完成 · Explore  Read");
}

TEST_F(AgentListRules, TagsAndTitles) {
  auto s = session("a");
  s.title = "Refactor";
  EXPECT_EQ(agentRowTitle(s), "a · Refactor");
  s.permissionMode = "bypassPermissions";
  s.terminal = "iTerm.app";
  const AgentIconLookup none = [](const std::string&) { return std::optional<QImage>(); };
  const AgentIconLookup found = [](const std::string&) { return std::optional<QImage>(QImage(4, 4, QImage::Format_ARGB32)); };
  auto texts = [](const std::vector<AgentTagText>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags) out.push_back(t.text);
    return out;
  };
  // Without an icon the app becomes a text tag, with ".app" cut from "iTerm.app". The tags follow
  // the order of the requested names.
  EXPECT_EQ(texts(agentRowTags(s, {"mode", "app"}, false, false, none)), (std::vector<std::string>{"BYPASS", "iTerm"}));
  s.bundle = "org.gnome.Terminal";
  // Once an icon is found the app needs no text tag, so the list is empty rather than holding a
  // blank tag.
  EXPECT_EQ(texts(agentRowTags(s, {"app"}, false, false, found)), std::vector<std::string>{});
  s.permissionMode = "plan";
  s.danger = "rm -rf";
  s.host = "box";
  // Only "mode" is requested, yet the danger and host tags appear as well, and they stand ahead of
  // it.
  EXPECT_EQ(texts(agentRowTags(s, {"mode"}, true, false, none)), (std::vector<std::string>{"DANGER", "box", "PLAN"}));
  auto desk = session("d");
  desk.bundle = "claude-desktop";
  EXPECT_TRUE(agentRowTags(desk, {"app"}, false, false, found).empty());
}

TEST_F(AgentListRules, Estimates) {
  AgentPendingRequest question;
  question.tool = "AskUserQuestion";
  // In nlohmann's brace syntax a list made up of pairs that start with a string becomes an object,
  // and other lists become arrays. This is one question with two options, the first with a
  // description; dropping a brace level would change the shape without a compile error.
  question.input = {{"questions", {{{"question", "Which?"}, {"options", {{{"label", "A"}, {"description", "x"}}, {{"label", "B"}}}}}}}};
  EXPECT_EQ(agentRequestEstimatedHeight(question, false), 257);
  EXPECT_EQ(agentRequestEstimatedHeight(question, true), 207);
  AgentPendingRequest plain;
  plain.tool = "Bash";
  EXPECT_EQ(agentRequestEstimatedHeight(plain, true), 120);
  EXPECT_EQ(agentComposerHeight("a\nb\nc"), 64);
  EXPECT_EQ(agentComposerHeight(std::string(9, '\n')), 112);
  // At 140 the argument and the cap add up to 512. At 450 that sum would leave 62, but the list
  // still gets 110.
  EXPECT_EQ(agentListCap(140), 372);
  EXPECT_EQ(agentListCap(450), 110);
  auto s = session("a", AgentStatus::working);
  s.subagents = std::vector<AgentSubagent>(5, AgentSubagent{"x", "t", 0, std::nullopt, "", "", ""});
  auto four = s;
  four.subagents->pop_back();
  // The fifth subagent adds no height, so the expanded part stops growing at four.
  EXPECT_EQ(agentSessionExpandedHeight(s, 260, ""), agentSessionExpandedHeight(four, 260, ""));
  EXPECT_EQ(agentSessionExpandedHeight(four, 260, ""), 98 + 260 + 8 + 32 + 4);
  auto done = session("d");
  EXPECT_EQ(agentDoneCardHeight(done), 35 + 28);
  done.lastMessage = std::string(61, 'x');
  // The row height is taken again after the message changes, so only the card's own share is
  // pinned: 30 for 61 characters and 60 for 1000, far from growing in step with the text.
  EXPECT_EQ(agentDoneCardHeight(done), agentRowHeight(done) + 28 + 30);
  done.lastMessage = std::string(1000, 'x');
  EXPECT_EQ(agentDoneCardHeight(done), agentRowHeight(done) + 28 + 60);
}

TEST_F(AgentListRules, LayoutRangesAndDrag) {
  std::vector<AgentSession> rows = {session("a"), session("b"), session("c")};
  AgentListViewportLayout layout(rows, {{"a", 40}, {"b", 60}, {"c", 40}});
  // Each top is the previous top plus that row's height plus 2: 0, then 0 + 40 + 2 = 42, then 42 +
  // 60 + 2 = 104. The total keeps the last gap as well: 104 + 40 + 2 = 146.
  EXPECT_EQ(layout.tops, (std::vector<double>{0, 42, 104}));
  EXPECT_EQ(layout.height, 146);
  EXPECT_EQ(AgentListViewportLayout({}, {}).visibleRange(0, 100), AgentIndexRange{});
  EXPECT_EQ(layout.visibleRange(0, 0), AgentIndexRange{});
  // Ranges are half-open and clamped to the rows, so a viewport reaching past both ends gives 0 up
  // to but not including 3. A viewport without height gives the empty range.
  EXPECT_EQ(layout.visibleRange(-50, 500), (AgentIndexRange{0, 3}));
  // 100 rows of 48 (slot 50): viewport 100 at offset 1000 mounts rows whose
  // bottom reaches 900 and whose top is at most 1200.
  std::vector<AgentSession> many;
  std::map<std::string, double> heights;
  for (int i = 0; i < 100; ++i) many.push_back(session("s" + std::to_string(i))), heights["s" + std::to_string(i)] = 48;
  AgentListViewportLayout big(many, heights);
  // Row 17 ends at 17 * 50 + 48 = 898, just short of 900, so 18 is the first. Row 24 starts at
  // exactly 1200 and still counts, which makes the end 25.
  EXPECT_EQ(big.visibleRange(1000, 100), (AgentIndexRange{18, 25}));
  // The third argument keeps one row mounted even outside the range, here row 90. An index past
  // the last row, such as 500, is ignored and leaves the 25 - 18 = 7 rows in view.
  EXPECT_EQ(big.mountedIndices(1000, 100, 90).back(), 90);
  EXPECT_EQ(big.mountedIndices(1000, 100, 500).size(), 7u);

  AgentRowHeightCache cache;
  cache.heights(rows);
  rows[1].prompt = "new";
  cache.heights(rows);
  // The first call measures three rows and the second only the one whose prompt changed: 3 + 1 =
  // 4.
  EXPECT_EQ(cache.measurements, 4);
  EXPECT_EQ(cache.heights({rows[0]}).size(), 1u);
  // Rows missing from the latest call lose their entry, so the cache cannot outgrow the list.
  EXPECT_EQ(cache.entries.size(), 1u);
}

TEST_F(AgentListRules, BrandsAndPaths) {
  struct Case {
    const char* source;
    AgentBrand brand;
  } cases[] = {{"omp", {AgentBrand::pi, ""}},          {"vibe", {AgentBrand::mistral, ""}},
               {"dsh", {AgentBrand::deepseek, ""}},     {"droid", {AgentBrand::factory, ""}},
               {"zcode", {AgentBrand::zai, ""}},        {"codex", {AgentBrand::openai, ""}},
               {"Claude", {AgentBrand::generic, ""}},   {"web:chatgpt", {AgentBrand::openai, ""}},
               {"web:perplexity", {AgentBrand::web, "perplexity"}}, {"web:", {AgentBrand::web, ""}}};
  // Source names are case-sensitive, so "Claude" is generic. After "web:" a known site gets its
  // own brand, another keeps its name as the text, and nothing after the colon leaves the text
  // empty.
  for (const auto& c : cases) EXPECT_EQ(agentBrand(c.source), c.brand) << c.source;
  EXPECT_EQ(agentLogoPath("M1 2L3 4"), agentLogoPath("M 1 2 L 3 4"));
  EXPECT_EQ(agentLogoPath("M 1,2 L 3 4").elementCount(), 0);  // "1,2" is not a number
  // QPainterPath stores the move as one element and the curve as three. Closing adds a line back
  // to the start because the curve ends elsewhere: 1 + 3 + 1 = 5.
  EXPECT_EQ(agentLogoPath("M 0 0 C 1 1 2 2 3 3 Z").elementCount(), 5);
  const AgentBrand openai{AgentBrand::openai, ""}, claude{AgentBrand::claude, ""};
  EXPECT_DOUBLE_EQ(agentLogoMotion(openai, AgentStatus::compacting, 1, true).degrees, 60);
  EXPECT_DOUBLE_EQ(agentLogoMotion(claude, AgentStatus::compacting, 1.44, true).scale, 0.86);
  EXPECT_EQ(agentLogoMotion(openai, AgentStatus::ready, 1, true), AgentLogoMotion{});
  EXPECT_TRUE(agentPromptCursorShown(AgentStatus::working, 0.2, true));
  EXPECT_FALSE(agentPromptCursorShown(AgentStatus::working, 0.7, true));
  // With the last argument false the cursor no longer blinks: it stays shown at 0.7, where it was
  // hidden just before.
  EXPECT_TRUE(agentPromptCursorShown(AgentStatus::working, 0.7, false));
  EXPECT_EQ(agentVectorLogo({AgentBrand::web, ""}).side, 15);
  EXPECT_EQ(gajaeLogoPixels().size(), 24);
}

TEST_F(AgentListRules, ZoomPrefixAndCardTexts) {
  // Both limits are inclusive: exactly 0.15 expands and exactly -0.13 collapses. Expanding the row
  // that is already open does nothing, and a collapse carries no id, whichever row is under the
  // pointer.
  EXPECT_EQ(agentZoomAction(0.15, 0.15, 0.13, "a", std::nullopt), (AgentZoomAction{AgentZoomAction::expand, "a"}));
  EXPECT_EQ(agentZoomAction(0.2, 0.15, 0.13, "a", "a"), std::nullopt);
  EXPECT_EQ(agentZoomAction(-0.13, 0.15, 0.13, "b", "a"), (AgentZoomAction{AgentZoomAction::collapse, ""}));
  EXPECT_EQ(agentWheelUpDelta(3, true), -3);
  auto s = session("a");
  s.prompt = "  abcdefghijklmnopqrstuvwxyz0123";
  // Leading spaces go first, then 24 characters are kept, which ends the text at "x".
  EXPECT_EQ(agentHidePromptPrefix(s), "abcdefghijklmnopqrstuvwx");
  s.firstPrompt = "short one\nsecond line";
  EXPECT_EQ(agentHidePromptPrefix(s), "short one");
  s.firstPrompt = "   ";
  // A first prompt that is set but blank still takes precedence: the result is empty and does not
  // fall back to the prompt above.
  EXPECT_EQ(agentHidePromptPrefix(s), "");
  EXPECT_EQ(agentCleanupTitle(0), "No sessions to clean up");
  EXPECT_EQ(agentCleanupTitle(1), "Clean up 1 session?");
  EXPECT_EQ(agentCleanupTitle(2), "Clean up 2 sessions?");
  EXPECT_EQ(agentShowAllText(1), "Show all 1 session");
  EXPECT_EQ(agentShowAllText(2), "Show all 2 sessions");
  auto web = session("web:abc", AgentStatus::failed);
  EXPECT_EQ(agentDoneReturnHint(web), "↩ Go to tab");
  EXPECT_EQ(agentDoneVerdict(web), "This turn failed");
  setNimbarEnglish(false);
  EXPECT_EQ(agentShowAllText(2), "显示全部 2 个会话");
}

}  // namespace
