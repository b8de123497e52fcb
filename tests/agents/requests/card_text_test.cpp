/*
 * Checks the wording and layout values of a request card: wait clock, title, explanation, command
 * lines, parameter rows and inline Markdown. Most tests run a table of inputs through free
 * functions and compare whole strings, so any change of wording, plural or punctuation shows up
 * here. The functions take their data as arguments, but the language comes from a shared switch
 * set through setNimbarEnglish. A test that needs Chinese must therefore flip that switch before
 * the call, and the fixture puts it back.
 */
#include "agents/requests/command_text.h"
#include "agents/requests/request_text.h"
#include "agents/requests/tool_parameters.h"
#include "agents/requests/wait_clock.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;
using json = nlohmann::json;
using namespace std::chrono;

namespace {

// The language switch outlives a single test, so it is set on both sides: SetUp gives each test a
// known start, and TearDown keeps a test that ended in Chinese from changing the strings seen by
// whatever runs next.
class CardText : public ::testing::Test {
 protected:
  void SetUp() override { setNimbarEnglish(true); }
  void TearDown() override { setNimbarEnglish(true); }
};

// Levels change exactly at 60 and 300 seconds, and each bound belongs to the higher level. The
// clock drops fractions instead of rounding, so 59.9 seconds is still "0:59" and still fresh. A
// start time in the future (-5) counts as zero.
TEST_F(CardText, WaitClockTable) {
  const AgentClockTime since{seconds(1'700'000'000)};
  struct Case {
    double elapsed;
    AgentWaitLevel level;
    const char* clock;
    // The template has the clock's shape in zeros, with two minute digits even while the clock
    // shows one. It gains an hour field at 3600 seconds, together with the clock: 3725 = 1 h + 2
    // min + 5 s gives "1:02:05" and "0:00:00".
    const char* templ;
  };
  const Case cases[] = {
      {59.9, AgentWaitLevel::fresh, "0:59", "00:00"},     {60, AgentWaitLevel::waiting, "1:00", "00:00"},
      {299, AgentWaitLevel::waiting, "4:59", "00:00"},    {300, AgentWaitLevel::overdue, "5:00", "00:00"},
      {3599, AgentWaitLevel::overdue, "59:59", "00:00"},  {3600, AgentWaitLevel::overdue, "1:00:00", "0:00:00"},
      {3725, AgentWaitLevel::overdue, "1:02:05", "0:00:00"}, {-5, AgentWaitLevel::fresh, "0:00", "00:00"},
  };
  for (const auto& c : cases) {
    // The cast goes through a floating-point duration so that 59.9 keeps its fraction; whole
    // seconds would never exercise the rounding.
    const auto now = since + duration_cast<system_clock::duration>(duration<double>(c.elapsed));
    EXPECT_EQ(agentWaitLevel(since, now), c.level) << c.elapsed;
    EXPECT_EQ(agentWaitClock(since, now), c.clock) << c.elapsed;
    EXPECT_EQ(agentWaitClockTemplate(since, now), c.templ) << c.elapsed;
  }
  EXPECT_EQ(agentWaitPillText("0:42"), "Waiting 0:42");
}

// A command in the input decides the title before the tool name does, which is why Edit with both
// keys reads as running a command. A path key of the wrong type is passed over for the next one:
// file_path 3 gives way to "/a/b", shown as "b". An address without a host, such as "mailto:a",
// falls back to "a web page".
TEST_F(CardText, RequestTitleTable) {
  struct Case {
    const char* tool;
    json input;
    bool danger;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"Bash", {{"command", "ls"}}, false, " wants to run a command", " 要跑一条命令"},
      {"Bash", json::object(), true, " wants to run a dangerous command", " 要跑一条危险命令"},
      {"Edit", {{"file_path", "/repo/src/app.ts"}, {"command", "x"}}, false, " wants to run a command", " 要跑一条命令"},
      {"Edit", {{"file_path", "/repo/src/app.ts"}}, false, " wants to edit app.ts", " 要改 app.ts"},
      {"apply_patch", json::object(), false, " wants to edit files", " 要改文件"},
      {"Write", {{"file_path", 3}, {"path", "/a/b"}}, false, " wants to write b", " 要写入 b"},
      {"Read", {{"path", "/etc/hosts"}}, false, " wants to read hosts", " 要读 hosts"},
      {"Read", json::object(), false, " wants to read a file", " 要读文件"},
      {"WebFetch", {{"url", "https://example.org/x"}}, false, " wants to open example.org", " 要打开 example.org"},
      {"WebFetch", {{"url", "not a url"}}, false, " wants to open a web page", " 要打开网页"},
      {"WebFetch", {{"url", "mailto:a"}}, false, " wants to open a web page", " 要打开网页"},
      {"WebSearch", json::object(), false, " wants to search the web", " 要搜索网页"},
      {"mcp__github__create_issue", json::object(), false, " wants to use create_issue from github", " 要用 github 的 create_issue"},
      {"mcp__solo", json::object(), false, " wants to use mcp__solo", " 要用 mcp__solo"},
      {"mcp____x", json::object(), false, " wants to use mcp____x", " 要用 mcp____x"},
  };
  for (const auto& c : cases) {
    // Both languages are checked on the same row, so the switch has to be set again before each
    // call.
    setNimbarEnglish(true);
    EXPECT_EQ(agentRequestTitle("Claude Code", c.tool, c.input, c.danger), std::string("Claude Code") + c.english);
    setNimbarEnglish(false);
    EXPECT_EQ(agentRequestTitle("Claude Code", c.tool, c.input, c.danger), std::string("Claude Code") + c.chinese);
  }
  // An MCP name splits into server and tool only when both parts are there. "mcp__solo" has no
  // tool and "mcp____x" has an empty server, so the titles above show those two whole.
  EXPECT_EQ(agentToolDisplayName("mcp__github__create_issue"), "github: create_issue");
  EXPECT_EQ(agentToolDisplayName("mcp__solo"), "mcp__solo");
  EXPECT_EQ(agentToolDisplayName("Bash"), "Bash");
}

TEST_F(CardText, ExplanationTable) {
  // The fields are times allowed, time of the last approval, and times asked. With none allowed,
  // the last one picks the wording: 1 means this is the first request, 2 means an earlier one was
  // not allowed.
  const AgentTallyText once{1, "9:41 AM"}, thrice{3, "9:41 AM"}, firstAsked{0, "", 1}, deniedBefore{0, "", 2};
  struct Case {
    std::optional<AgentTallyText> tally;
    std::optional<std::string> danger;
    AgentWaitLevel level;
    double waited;
    int busy;
    const char* english;
    const char* chinese;
  };
  // The order of the rows follows the priority: a danger text wins over everything, then an
  // overdue wait, then the tally. Minutes are cut, not rounded, so 479 seconds reads "7 min". An
  // absent tally reads the same as a first request, and a merely waiting level does not mention
  // the time.
  const Case cases[] = {
      {thrice, "Recursive delete", AgentWaitLevel::overdue, 900, 0, "Recursive delete", "Recursive delete"},
      {thrice, {}, AgentWaitLevel::overdue, 479, 0,
       "Stopped for 7 min. Nothing else is running; everything is waiting on this.",
       "已经停了 7 分钟，没有别的会话在跑，都在等这一步。"},
      {{}, {}, AgentWaitLevel::overdue, 300, 1, "Stopped for 5 min. 1 other session is still running.",
       "已经停了 5 分钟。另外 1 个会话还在跑，没被它挡住。"},
      {{}, {}, AgentWaitLevel::overdue, 300, 2, "Stopped for 5 min. 2 other sessions are still running.",
       "已经停了 5 分钟。另外 2 个会话还在跑，没被它挡住。"},
      {{}, {}, AgentWaitLevel::waiting, 100, 0, "First github: create_issue request in this session.",
       "这个会话第一次要你批 github: create_issue。"},
      {firstAsked, {}, AgentWaitLevel::fresh, 1, 0, "First github: create_issue request in this session.",
       "这个会话第一次要你批 github: create_issue。"},
      {deniedBefore, {}, AgentWaitLevel::fresh, 1, 0, "You haven't allowed github: create_issue in this session yet.",
       "这个会话里你还没批过 github: create_issue。"},
      {once, {}, AgentWaitLevel::fresh, 1, 0, "You've allowed github: create_issue 1 time in this session, last at 9:41 AM.",
       "这个会话里你已批过 1 次 github: create_issue，上一次在 9:41 AM。"},
      {thrice, {}, AgentWaitLevel::fresh, 1, 0, "You've allowed github: create_issue 3 times in this session, last at 9:41 AM.",
       "这个会话里你已批过 3 次 github: create_issue，上一次在 9:41 AM。"},
  };
  for (const auto& c : cases) {
    for (bool english : {true, false}) {
      setNimbarEnglish(english);
      EXPECT_EQ(agentRequestExplanation("mcp__github__create_issue", c.tally, c.danger, c.level, c.waited, c.busy),
                english ? c.english : c.chinese);
    }
  }
  // The full-width colon is looked for first, and the ASCII ": " counts only when there is none.
  // Here the text is cut at the first mark, leaving out the later ": ".
  EXPECT_EQ(agentDangerShortText("头：尾: x"), "头");
  EXPECT_EQ(agentDangerShortText("head: tail"), "head");
  EXPECT_EQ(agentDangerShortText("whole"), "whole");
  // The bytes are a full-width colon in UTF-8. It comes after ": " and still makes the cut, so the
  // result keeps "a: b". The literal is split in two because "c" is a hex digit and would
  // otherwise be read as part of the \x9A escape.
  EXPECT_EQ(agentDangerShortText("a: b\xEF\xBC\x9A" "c"), "a: b");
}

TEST_F(CardText, CommandLinesHighlightAndMoreLines) {
  EXPECT_EQ(agentCommandLines("a\n\n  \t\nb\n"), (std::vector<std::string>{"a", "b"}));
  // The command comes back as the text before, the match, and the text after. Only the first
  // occurrence is marked, even when the same segment appears twice.
  EXPECT_EQ(agentHighlightedCommand("rm -rf x; rm -rf x", "rm -rf x"), (AgentCommandHighlight{"", "rm -rf x", "; rm -rf x"}));
  EXPECT_EQ(agentHighlightedCommand("ls", "RM"), (AgentCommandHighlight{"ls", "", ""}));
  // An empty segment must act like one that is not found. A plain string search would report it at
  // position 0.
  EXPECT_EQ(agentHighlightedCommand("ls", std::string()), (AgentCommandHighlight{"ls", "", ""}));
  EXPECT_EQ(agentMoreLinesText(392, false, true), "392 more lines. Click to expand");
  EXPECT_EQ(agentMoreLinesText(1, false, false), "1 more line. Click the logo to expand");
  // The second argument means the card is already expanded and overrides the count and the third
  // argument, which only picks between the two click hints.
  EXPECT_EQ(agentMoreLinesText(1, true, false), "Collapse");
  setNimbarEnglish(false);
  EXPECT_EQ(agentMoreLinesText(3, false, false), "还有 3 行，点 logo 展开");
}

TEST_F(CardText, ParameterRows) {
  const std::string sixty(60, 'x');
  // "👨‍👩‍👧" is one character of 18 bytes.
  std::string emoji60(59, 'x');
  // With 59 letters before it, the family emoji makes 60 characters but 77 bytes, so a length
  // taken in bytes or code points would wrongly call the value long.
  emoji60 += "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const json input = {{"flag", true},      {"one", 1},           {"half", 2.5},      {"ten", 10.0},
                      {"Description", "*hi*"}, {"system_prompt", "p"}, {"promptText", "q"},
                      {"description", {{"b", "a/b"}, {"a", nullptr}}}, {"Zeta", nullptr},
                      {"sixty", sixty},    {"sixtyone", sixty + "y"}, {"lf", "a\nb"}, {"emoji", emoji60},
                      {"emoji61", emoji60 + "y"}, {"bad", "\xFF"}};
  // The keys go into a vector because the map sorts by itself and would hide the order in which
  // the rows arrive.
  std::vector<std::string> keys;
  std::map<std::string, AgentToolParameter> rows;
  for (const auto& row : agentToolParameters(input)) keys.push_back(row.key), rows[row.key] = row;
  // The order is by byte value, so capitals come before lower case. This check also vouches for
  // the lookups below, since operator[] on the map would quietly create an empty row for a missing
  // key.
  EXPECT_EQ(keys, (std::vector<std::string>{"Description", "Zeta", "bad", "description", "emoji", "emoji61", "flag", "half",
                                            "lf", "one", "promptText", "sixty", "sixtyone", "system_prompt", "ten"}));
  EXPECT_EQ(rows["flag"].value, "true");
  EXPECT_EQ(rows["one"].value, "1");
  EXPECT_EQ(rows["half"].value, "2.5");
  // A whole number held as a double loses its ".0", while 2.5 keeps its fraction.
  EXPECT_EQ(rows["ten"].value, "10");
  EXPECT_EQ(rows["Zeta"].value, "null");
  // Nested values are written as compact JSON with sorted keys and with "/" escaped as "\/".
  EXPECT_EQ(rows["description"].value, R"({"a":null,"b":"a\/b"})");
  // The key alone does not make a value Markdown: "Description" holds a string and qualifies,
  // while "description" holds an object and is shown as JSON.
  EXPECT_FALSE(rows["description"].markdown);
  EXPECT_TRUE(rows["Description"].markdown);
  EXPECT_TRUE(rows["system_prompt"].markdown);
  EXPECT_FALSE(rows["promptText"].markdown);
  // The limit is 60 characters inclusive, so 61 is long. A line break makes a value long whatever
  // its length, as with the three characters of "lf".
  EXPECT_FALSE(rows["sixty"].isLong);
  EXPECT_TRUE(rows["sixtyone"].isLong);
  EXPECT_TRUE(rows["lf"].isLong);
  EXPECT_FALSE(rows["emoji"].isLong);
  EXPECT_TRUE(rows["emoji61"].isLong);
  // A value that cannot be written as JSON is left out.
  EXPECT_TRUE(agentToolParameters({{"x", {{"bad", "\xFF"}}}}).empty());
}

TEST_F(CardText, InlineMarkdown) {
  auto runs = agentToolParameterInline("a **b** _c_ ~~d~~ `e*f*` [w](https://x.org) [m](mailto:a@b) # h");
  std::string shown;
  for (const auto& run : runs) shown += run.text;
  // Joining the runs shows that the marks are gone and no text is lost. Inside backticks the
  // asterisks survive, and "#" stays because only inline marks are read, not headings.
  EXPECT_EQ(shown, "a b c d e*f* w m # h");
  auto find = [&](const std::string& text) {
    for (const auto& run : runs) if (run.text == text) return run;
    // A text that is not found gives a default run, so the style checks below fail instead of
    // reading past the end.
    return AgentInlineRun{};
  };
  EXPECT_TRUE(find("b").strong);
  EXPECT_TRUE(find("c").emphasis);
  EXPECT_TRUE(find("d").strike);
  EXPECT_TRUE(find("e*f*").code);
  EXPECT_EQ(find("w").link, "https://x.org");
  // The mailto link keeps its label "m" as ordinary text but carries no target.
  EXPECT_EQ(find("m").link, "");
  // Escaped asterisks lose their backslash and style nothing, and an asterisk with spaces on both
  // sides opens nothing. Heading and list marks and the line break stay, so everything fits in one
  // plain run.
  runs = agentToolParameterInline("# heading\n- item \\*x\\* 2 * 3");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "# heading\n- item *x* 2 * 3");
}

// Unclosed marks by the hundred thousand (a quadratic reader would take
// minutes on each) read as literal text; marks nested past the depth limit
// stay literal too; and a card shows only the first part of a huge value.
TEST_F(CardText, HostileInlineMarkdownStaysLiteralAndIsCut) {
  auto repeated = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // Marks that never close stay as they are; those that can pair up may
  // style some text, but none is lost.
  const struct {
    std::string piece;
    bool literal;
  } cases[] = {{"*a ", true}, {"_a ", true}, {"[a ", true}, {"`", true}, {"[a](", true},
               {"**a ", false}, {"~~a ", false}, {"*a _a [a ~~a ", false}};
  for (const auto& c : cases) {
    // Dividing by the piece length keeps each text at about 1 MiB whatever the piece: "*a " is
    // repeated 349,525 times.
    const std::string text = repeated(c.piece, (1 << 20) / c.piece.size());
    std::string shown;
    for (const auto& run : agentToolParameterInline(text)) shown += run.text;
    if (c.literal) {
      // EXPECT_EQ would print both megabyte strings on a failure, so only the piece is reported.
      EXPECT_TRUE(shown == text) << c.piece;
    }
    EXPECT_LE(shown.size(), text.size()) << c.piece;
    // Half is the least that can remain if every mark is consumed: "**a " has four bytes, two of
    // them marks.
    EXPECT_GE(shown.size(), text.size() / 2) << c.piece;
  }
  const std::string nested = repeated("*_", 5000) + "x" + repeated("_*", 5000);
  std::string shown;
  for (const auto& run : agentToolParameterInline(nested)) shown += run.text;
  EXPECT_LE(shown.size(), nested.size());
  EXPECT_NE(shown.find('x'), std::string::npos);

  const std::string huge = repeated("\u4e2d", 3 << 20);  // 9 MiB of three-byte characters
  const std::string cut = agentToolParameterShown(huge);
  // The three extra bytes are the ellipsis in UTF-8. It is added after the cut and does not count
  // towards the limit.
  EXPECT_LE(cut.size(), agentToolParameterShownLimit + 3);
  EXPECT_TRUE(cut.ends_with("\u2026"));
  EXPECT_EQ(cut.substr(0, cut.size() - 3).size() % 3, 0u) << "cut on a character boundary";
  EXPECT_EQ(agentToolParameterShown("short"), "short");
}

}  // namespace
