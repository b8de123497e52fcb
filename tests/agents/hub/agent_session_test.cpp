/*
 * Checks the session record: its JSON form, equality, status groups, display names, and the rules
 * that tell which application a session belongs to. Two builders feed the JSON tests, one with the
 * least a session needs and one with the optional fields set, and the tests send them through
 * decoding and encoding or change one thing at a time. The home folder of the agents, the display
 * language and the environment are shared by the whole process, so tests that depend on them set
 * them first.
 */
#include "agents/record/agent_session.h"
#include "agents/record/agent_sessions_home.h"
#include "agents/record/agent_session_json.h"
#include "core/files.h"
#include "core/language.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nimbar;
using nlohmann::json;

namespace {

// The smallest JSON that decodes. Taking any one of these keys away is meant to make decoding
// fail, so the strictness cases start from it. The whole and the fractional date show that both
// number forms are read.
json requiredOnly() {
  return json::parse(R"({"id":"s1","source":"claude","cwd":"/w","status":"working","prompt":"p","tool":"",
    "detail":"","terminal":"","bundle":"","tty":"","itermSession":"","started":700000000,"updated":700000000.5})");
}

// Holds optional fields that are present but empty, such as firstPrompt and stepPrompt, and an
// optional member left out inside a subagent and the notice origin. A round trip that mixes up
// empty and absent shows up in the comparison.
AgentSession fullSession() {
  AgentSession s = agentNewSession("s2", "codex", "/work/app", AgentStatus::question, 1.7e9, 1.7e9 + 5);
  s.prompt = "fix it";
  s.firstPrompt = "";
  s.tool = "Bash";
  s.detail = "ls";
  s.terminal = "vscode";
  s.bundle = "com.microsoft.VSCode";
  s.tty = "/dev/pts/3";
  s.itermSession = "ABC";
  s.focusURL = "warp://session/0123456789abcdef";
  s.hostPids = std::vector<int32_t>{100, 1};
  s.transcript = "/t.jsonl";
  s.title = "T";
  s.permissionMode = "auto";
  s.cycleModes = std::vector<std::string>{"auto"};
  s.active = 1.7e9 + 4;
  s.subagents = std::vector<AgentSubagent>{{"a1", "Explore", 1.7e9 + 1, 1.7e9 + 2, "", "", "done"},
                                           {"a2", "agent", 1.7e9 + 3, std::nullopt, "Read", "x.cpp", ""}};
  s.taskId = "task";
  s.host = "box";
  s.turnStarted = 1.7e9 + 0.25;
  s.turnDurations = std::vector<double>{1.5, 20};
  s.danger = "rm";
  s.screenControl = 1.7e9 + 3;
  s.waitParameters = std::map<std::string, std::string>{{"plan", "x"}};
  s.lastMessage = "ok";
  s.reply = "ok";
  s.codexQuestion = AgentCodexQuestion{"q", "Which?", {{"Pick", {{"A", "first"}}, true}}};
  s.costUSD = 0.5;
  s.contextPercent = 12.5;
  s.spanStart = 1.7e9;
  s.spanEnd = 1.7e9 + 9;
  s.spanBlock = "blk";
  s.stepPrompt = "";
  s.root = "/work";
  s.hidden = false;
  s.model = "gpt";
  s.noticeOrigin = AgentNoticeOrigin{"cli", std::nullopt, "p", "/w"};
  s.fenwaRun = "zarn-calendar-agent-7";
  s.site = "chatgpt";
  s.url = "https://x";
  s.browserTabId = 12;
  s.browserWindowId = 3;
  s.browserTabFocused = true;
  s.browserBridge = "/b.sock";
  return s;
}

}  // namespace

TEST(AgentSessionJSON, RequiredKeysOnlyRoundTrip) {
  const auto session = agentSessionFromJSON(requiredOnly());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, AgentStatus::working);
  // Dates in the JSON count from a different zero point than those in memory; decoding adds the
  // offset and encoding has to take it off again for the comparison below to hold.
  EXPECT_DOUBLE_EQ(session->updated, 700000000.5 + agentReferenceDateOffset);
  EXPECT_FALSE(session->title || session->active || session->subagents || session->root);
  const auto encoded = agentSessionToJSON(*session);
  ASSERT_TRUE(encoded);
  // Equal only if absent optional fields are left out, not written as null. The json type compares
  // whole and floating numbers by value, so 700000000 may come back as 700000000.0.
  EXPECT_EQ(*encoded, requiredOnly());
}

TEST(AgentSessionJSON, FullSessionRoundTripsEqual) {
  const AgentSession session = fullSession();
  const auto encoded = agentSessionToJSON(session);
  ASSERT_TRUE(encoded);
  // Goes through text and not just the json value, so the way numbers are printed and the date
  // offset are part of what has to come back equal.
  EXPECT_EQ(agentSessionFromJSON(json::parse(encoded->dump())), session);
  EXPECT_EQ((*encoded)["firstPrompt"], "") << "present and empty stays distinct from absent";
}

// Each case makes one edit to a fresh valid object, so that edit alone decides the outcome. Null
// means absent for an optional key but fails a required one, while a wrong type fails both.
// Integers accept 7.0 but not 7.5, and 4294967296 is 2^32, which no 32-bit process id can hold.
TEST(AgentSessionJSON, StrictDecodingRules) {
  const struct {
    const char* name;
    std::function<void(json&)> change;
    bool decodes;
  } cases[] = {
      {"missing tool", [](json& j) { j.erase("tool"); }, false},
      {"null required", [](json& j) { j["cwd"] = nullptr; }, false},
      {"unknown status", [](json& j) { j["status"] = "sleeping"; }, false},
      {"status in other case", [](json& j) { j["status"] = "Ready"; }, false},
      {"title null is absent", [](json& j) { j["title"] = nullptr; }, true},
      {"title a number", [](json& j) { j["title"] = 3; }, false},
      {"unknown key ignored", [](json& j) { j["extra"] = 1; }, true},
      {"date as bool", [](json& j) { j["started"] = true; }, false},
      {"hostPids beyond 32 bits", [](json& j) { j["hostPids"] = {1, 4294967296LL}; }, false},
      {"hostPids fraction", [](json& j) { j["hostPids"] = {1.5}; }, false},
      {"tab id integral float", [](json& j) { j["browserTabId"] = 7.0; }, true},
      {"tab id fraction", [](json& j) { j["browserTabId"] = 7.5; }, false},
      {"question item without multi",
       [](json& j) { j["codexQuestion"] = {{"id", "q"}, {"text", "t"}, {"items", {{{"text", "i"}, {"options", json::array()}}}}}; },
       true},
      {"option without detail",
       [](json& j) {
         // An option needs its detail, whereas the item in the case before may go without its
         // multi flag.
         j["codexQuestion"] = {{"id", "q"}, {"text", "t"}, {"items", {{{"text", "i"}, {"options", {{{"label", "A"}}}}}}}};
       },
       false},
      {"sub-agent without type",
       [](json& j) { j["subagents"] = {{{"id", "a"}, {"started", 1}, {"tool", ""}, {"detail", ""}, {"message", ""}}}; },
       false},
      {"wait parameter not a text", [](json& j) { j["waitParameters"] = {{"a", 1}}; }, false},
      {"notice origin null member", [](json& j) { j["noticeOrigin"] = {{"cwd", nullptr}}; }, true},
  };
  for (const auto& c : cases) {
    json value = requiredOnly();
    c.change(value);
    EXPECT_EQ(agentSessionFromJSON(value).has_value(), c.decodes) << c.name;
  }
  EXPECT_FALSE(agentSessionFromJSON(json::array()));
  // Unknown keys are accepted but not carried along, so reading a session and writing it back
  // loses them.
  const auto lostKey = agentSessionToJSON(*agentSessionFromJSON([] { auto j = requiredOnly(); j["extra"] = 1; return j; }()));
  EXPECT_FALSE(lostKey->contains("extra"));
}

TEST(AgentSessionJSON, NonFiniteNumberFailsEncoding) {
  AgentSession s = fullSession();
  // JSON has no infinity or NaN, and the library would print them as null. Encoding reports
  // failure instead, for a plain field as well as for a number inside a list.
  s.costUSD = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(agentSessionToJSON(s));
  s = fullSession();
  s.turnDurations = std::vector<double>{std::nan("")};
  EXPECT_FALSE(agentSessionToJSON(s));
}

// Tries one difference of each kind: a changed plain field, an optional that was reset, and a
// member of an entry inside an optional list.
TEST(AgentSession, EqualityCoversEveryField) {
  AgentSession a = fullSession();
  AgentSession b = a;
  EXPECT_EQ(a, b);
  b.updated += 1;
  EXPECT_NE(a, b);
  b = a;
  b.browserBridge.reset();
  EXPECT_NE(a, b);
  b = a;
  (*b.subagents)[1].detail = "y";
  EXPECT_NE(a, b);
}

TEST(AgentSession, StatusGroupsAndNames) {
  EXPECT_FALSE(agentNeedsYou(AgentStatus::failed));
  EXPECT_TRUE(agentNeedsYou(AgentStatus::question));
  EXPECT_FALSE(agentBusy(AgentStatus::ready));
  EXPECT_FALSE(agentBusy(AgentStatus::idle));
  EXPECT_TRUE(agentBusy(AgentStatus::compacting));
  // Relies on the enumerators running without gaps from 0 to ended. A status added after ended
  // would not be visited here.
  for (int i = 0; i <= static_cast<int>(AgentStatus::ended); ++i) {
    const auto status = static_cast<AgentStatus>(i);
    EXPECT_EQ(agentStatusFromName(agentStatusName(status)), status);
  }
  EXPECT_EQ(agentStatusFromName("ready "), std::nullopt);
}

TEST(AgentSession, InAppAndFolders) {
  // Either sign is enough: a working folder named like an agent run, or a recorded run. The plain
  // project folder on its own does not count.
  AgentSession s = agentNewSession("i", "claude", "/tmp/zarn-calendar-agent-42", AgentStatus::ready, 0, 0);
  EXPECT_TRUE(s.inApp());
  s.cwd = "/x/zarn-calendar";
  EXPECT_FALSE(s.inApp());
  s.fenwaRun = "zarn-calendar-agent-9";
  EXPECT_TRUE(s.inApp());

  EXPECT_EQ(agentFolder("/a/b/"), "b");
  EXPECT_EQ(agentFolder("/"), "/");
  EXPECT_EQ(agentFolder(""), "");
  // The whole folder name has to match; one more character gives the ordinary folder name.
  EXPECT_EQ(agentProjectDisplayName("/src/zarn-calendar"), "Fenwa");
  EXPECT_EQ(agentProjectDisplayName("/src/zarn-calendar2"), "zarn-calendar2");
}

TEST(AgentSession, OpenDesignKeepsItsSessionsInTheConfigFolderOfTheGivenHome) {
  const std::filesystem::path home = "/home/given";
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied because the text getenv points to may be gone once the variable is changed below.
  const std::string restore = saved ? saved : "";
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(agentOpenDesignNamespaces(home), "/home/given/.config/Open Design/namespaces");
  ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  // When the variable is set it replaces the .config folder of the home, so the given home no
  // longer matters.
  EXPECT_EQ(agentOpenDesignNamespaces(home), "/elsewhere/config/Open Design/namespaces");
  ::unsetenv("XDG_CONFIG_HOME");
  // The variable has to be unset again by now. Otherwise the folder would lie under /elsewhere and
  // this working folder would be outside it for either home.
  AgentSession s = agentNewSession("e", "claude", "/home/given/.config/Open Design/namespaces/team/runtime/job",
                                   AgentStatus::ready, 0, 0);
  s.bundle = "io.open-design.desktop";
  EXPECT_TRUE(agentEmbeddedApplication(s, home));
  EXPECT_FALSE(agentEmbeddedApplication(s, "/home/other"));
  // Without a home: the one the agents were given.
  setAgentSessionsHome(home);
  EXPECT_TRUE(agentEmbeddedApplication(s));
  setAgentSessionsHome("/home/other");
  EXPECT_FALSE(agentEmbeddedApplication(s));
  if (saved) ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
}

TEST(AgentSession, EmbeddedApplication) {
  // The home is process-wide and another test may have left its own there, so it is set again
  // before the calls that take no home.
  setAgentSessionsHome(userHome());
  const std::string ns = agentOpenDesignNamespaces(userHome()).string();
  AgentSession s = agentNewSession("e", "claude", ns + "/team/runtime/job", AgentStatus::ready, 0, 0);
  s.bundle = "io.open-design.desktop";
  const AgentEmbeddedApp openDesign{"Open Design", "io.open-design.desktop"};
  EXPECT_EQ(agentEmbeddedApplication(s), openDesign);
  // The runtime folder itself counts, not just the folders below it.
  s.cwd = ns + "/team/runtime";
  EXPECT_EQ(agentEmbeddedApplication(s), openDesign);
  // Resolves to /team/runtime/x, so the check must not compare the raw text.
  s.cwd = ns + "/team/other/../runtime/x";
  EXPECT_EQ(agentEmbeddedApplication(s), openDesign) << "standardised";
  s.cwd = ns + "/team/cache/job";
  EXPECT_EQ(agentEmbeddedApplication(s), std::nullopt);
  // The folder is valid again from here on. Each step then breaks one other condition, a terminal,
  // a remote host or another bundle, and restores the one before it, so a single cause explains
  // each empty result.
  s.cwd = ns + "/team/runtime/job";
  s.terminal = "vscode";
  EXPECT_EQ(agentEmbeddedApplication(s), std::nullopt);
  s.terminal.clear();
  s.host = "remote";
  EXPECT_EQ(agentEmbeddedApplication(s), std::nullopt);
  s.host.reset();
  s.bundle = "com.other";
  EXPECT_EQ(agentEmbeddedApplication(s), std::nullopt);
}

TEST(AgentSession, StripCitations) {
  const std::string a = "<oai-mem-citation>x</oai-mem-citation>";
  const std::string b = "<oai-mem-citation>y\nz</oai-mem-citation>";
  // Each block is matched up to its nearest closing tag, also across a line break; otherwise the
  // text between the two blocks would vanish too. The spaces around a block stay, hence the double
  // ones.
  EXPECT_EQ(agentStripCitations("one " + a + " two " + b + " three"), "one  two  three");
  // A tag without its partner is ordinary text and stays.
  EXPECT_EQ(agentStripCitations("plain </oai-mem-citation>"), "plain </oai-mem-citation>");
  EXPECT_EQ(agentStripCitations("keep " + a + " <oai-mem-citation>open"), "keep  <oai-mem-citation>open");
}

TEST(AgentSession, TurnsAndSubagents) {
  AgentSession s = agentNewSession("t", "claude", "/w", AgentStatus::working, 0, 0);
  s.screenControl = 5;
  s.endTurn(10);
  EXPECT_FALSE(s.turnDurations) << "no running turn records nothing";
  EXPECT_FALSE(s.screenControl);
  EXPECT_FALSE(s.subagents);

  // Turn i lasts i + 1 seconds, so the nine turns record 1 to 9. The list keeps the latest eight,
  // and the 1 of the first turn drops out.
  for (int i = 0; i < 9; ++i) {
    s.turnStarted = 100.0 * i;
    s.endTurn(100.0 * i + i + 1);
  }
  ASSERT_TRUE(s.turnDurations);
  EXPECT_EQ(*s.turnDurations, (std::vector<double>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(s.turnStarted);

  s.subagents = std::vector<AgentSubagent>{{"a", "agent", 1, std::nullopt, "", "", ""}, {"b", "agent", 1, 2, "", "", ""}};
  const AgentSession before = s;
  // An id that isn't in the list must neither run the change nor add an entry.
  s.updateSubagent("zz", [](AgentSubagent& a) { a.tool = "x"; });
  EXPECT_EQ(s, before);
  EXPECT_EQ(s.runningSubagents().size(), 1u);
  // No turn is running at this point, yet the subagent still at work is closed with the given
  // time. The one that had already ended keeps its own.
  s.endTurn(50);
  EXPECT_EQ((*s.subagents)[0].ended, 50);
  EXPECT_EQ((*s.subagents)[1].ended, 2);
}

// The server part of the name doesn't decide: within the same server a click or drag takes
// control, while launching an application or asking for access does not. Giving control back is a
// group of its own.
TEST(AgentSession, ScreenControlTools) {
  const struct {
    const char* tool;
    bool control;
    bool release;
  } cases[] = {
      {"mcp__computer-use__app_drag", true, false},
      {"mcp__computer-use__app_launch", false, false},
      {"mcp__computer-use__left_click", true, false},
      {"mcp__computer-use__request_access", false, false},
      {"mcp__computer-use__release_full_control", false, true},
      {"remote-devices__computer_type", true, false},
      {"mcp__x__cua_repl", true, false},
      {"Bash", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agentScreenControlTool(c.tool), c.control) << c.tool;
    EXPECT_EQ(agentScreenReleaseTool(c.tool), c.release) << c.tool;
  }
  AgentSession s = agentNewSession("c", "claude", "/w", AgentStatus::waiting, 0, 0);
  s.screenControl = 100;
  // A recent time stamp is not enough while the session waits; it must be busy as well. Once
  // working, 10 seconds after the stamp still counts and 180 seconds after no longer does.
  EXPECT_FALSE(agentControllingScreen(s, 110));
  s.status = AgentStatus::working;
  EXPECT_TRUE(agentControllingScreen(s, 110));
  EXPECT_FALSE(agentControllingScreen(s, 280));
}

TEST(AgentSession, ProjectAndSourceNames) {
  setNimbarEnglish(true);
  AgentSession s = agentNewSession("p", "codex", "", AgentStatus::ready, 0, 0);
  // Without a folder the name comes from the source, and a source that isn't known is shown as it
  // stands.
  EXPECT_EQ(s.project(), "Codex");
  s.source = "newtool";
  EXPECT_EQ(s.project(), "newtool");
  s.source = "web:claude";
  EXPECT_EQ(s.project(), "Claude");
  s.cwd = "/src/repo/sub";
  s.root = "/src/repo";
  // The root wins over the working folder, so work in sub is listed under repo.
  EXPECT_EQ(s.project(), "repo");
  s.root = "";
  EXPECT_EQ(s.project(), "") << "a present but empty root";
  s.root.reset();
  s.cwd = "/src/zarn-calendar";
  EXPECT_EQ(s.project(), "Fenwa");
  s.fenwaRun = "zarn-calendar-agent-1";
  // A recorded run takes precedence over the folder name, and its label follows the display
  // language.
  EXPECT_EQ(s.project(), "Fenwa Assistant");
  setNimbarEnglish(false);
  EXPECT_EQ(s.project(), "Fenwa 助手");

  EXPECT_EQ(agentSourceName("claude"), "Claude Code");
  EXPECT_EQ(agentSourceName("dsh"), "DeepSeek Harness");
  EXPECT_EQ(agentSourceName("web:doubao"), "豆包");
  EXPECT_EQ(agentSourceName("unknown"), "unknown");
}
