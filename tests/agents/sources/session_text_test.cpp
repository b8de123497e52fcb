/*
 * Checks the functions that turn raw agent text into what a person reads: one-line summaries,
 * prompts and replies freed of their wrappers, tool details, transcript titles and site names.
 * Most tests compare an input with its exact output, often from a table whose case name is printed
 * on failure. The title test writes transcript files into a temporary home, since that function
 * reads from disk.
 */
#include "agents/sources/session_text.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

namespace {

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

// Lines are trimmed, blank ones dropped and the rest joined by one space, while spaces inside a
// line stay. The limit counts visible characters: a flag is two code points and 8 bytes of UTF-8
// but counts once, so 160 flags fit. The ellipsis comes on top of the limit.
TEST(AgentOneLine, JoinsTrimsAndCuts) {
  const std::vector<TextCase> cases = {
      {"indented lines and a blank line", "  first line  \n\n\tsecond  line\t\n", "first line second  line"},
      {"every kind of line break", "a\rb\r\nc\vd\fe\u0085f\u2028g\u2029h", "a b c d e f g h"},
      {"only blank lines", " \n\t\n  ", ""},
      {"exactly 160 characters", repeat("x", 160), repeat("x", 160)},
      {"161 characters", repeat("x", 161), repeat("x", 160) + "…"},
      {"characters, not bytes", repeat("界", 161), repeat("界", 160) + "…"},
      {"a flag is one character", repeat("🇩🇪", 161), repeat("🇩🇪", 160) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(agentOneLine(c.input), c.expected) << c.name;
  EXPECT_EQ(agentOneLine("abcdef", 3), "abc…");
}

TEST(AgentCleanPrompt, RemovesMachineryAroundThePrompt) {
  // An opening tag without its end takes the rest of the text with it, but a digit or a space in a
  // bare tag leaves the text alone. Wrappers that carry wanted words, such as question replies and
  // heartbeats, are unpacked instead of removed.
  const std::vector<TextCase> cases = {
      {"plain prompt trimmed", "  fix the bug \n", "fix the bug"},
      {"single AGENTS.md line", "# AGENTS.md instructions for /x", ""},
      {"AGENTS.md header with more lines stays", "# AGENTS.md instructions\nbe nice", "# AGENTS.md instructions\nbe nice"},
      {"only one element", "<environment_context>\n<cwd>/x</cwd>\n</environment_context>", ""},
      {"element with attributes removed", "<ide-selection file=\"a.swift\">code</ide-selection> explain", "explain"},
      {"unclosed bare tag", "<system-reminder>\nsome text", ""},
      {"no closing bracket stays", "<system-reminder", "<system-reminder"},
      {"tag holding a digit stays", "<h1>title", "<h1>title"},
      {"tag holding a space stays", "<a b>c", "<a b>c"},
      {"closing tag stays", "</x> hi", "</x> hi"},
      {"question replies become answers",
       "<send_user_message_question_reply>[{\"answer\":\"yes\"},{\"answer\":\"blue\"}]</send_user_message_question_reply>",
       "yes\nblue"},
      {"question reply not an array of objects removed",
       "before <send_user_message_question_reply>{\"answer\":\"x\"}</send_user_message_question_reply>", "before"},
      {"heartbeat wrapper gives its instructions",
       "<heartbeat><automation_id>a1</automation_id><instructions> run the checks </instructions></heartbeat>",
       "run the checks"},
      {"IDE context gives the request",
       "# Context from my IDE setup:\n\n## Open tabs:\n- a.swift\n\n## My request:\nrename it\n", "rename it"},
  };
  for (const auto& c : cases) EXPECT_EQ(agentCleanPrompt(c.input), c.expected) << c.name;
}

TEST(AgentCodexRequest, FallsBackToSectionTitlesOrTheText) {
  // With an empty request the titles of the other sections stand in, without what follows their
  // colon; with no other section the result is empty.
  EXPECT_EQ(agentCodexRequest("# Context from my IDE setup:\n\n## Active file: a.swift\n## Open tabs: b\n## My request:\n  "),
            "[Active file] [Open tabs]");
  EXPECT_EQ(agentCodexRequest("# Context from my IDE setup:\n## My request:"), "");
  const std::string noHeading = "  # Context:\n## Open tabs: a\n";
  // The first line's colon and the request heading are both needed; if one is missing, the text
  // comes back unchanged, outer spaces included.
  EXPECT_EQ(agentCodexRequest(noHeading), noHeading);
  EXPECT_EQ(agentCodexRequest("# Title without colon\n## My request:\nx"), "# Title without colon\n## My request:\nx");
}

// Unpacking needs both the automation_id and the named field; if one is missing, the wrapper
// itself comes back, trimmed.
TEST(AgentHeartbeatText, KeepsWrapperUnlessComplete) {
  const std::string noId = "<heartbeat><message>hi</message></heartbeat>";
  EXPECT_EQ(agentHeartbeatText("  " + noId + " ", "message"), noId);
  const std::string noField = "<heartbeat><automation_id>1</automation_id></heartbeat>";
  EXPECT_EQ(agentHeartbeatText(noField, "message"), noField);
  const std::string full = "<heartbeat><automation_id>1</automation_id><message> done </message></heartbeat>";
  EXPECT_EQ(agentVisibleReply(full), "done");
  // Amid other text the wrapper is cut out along with its message, and the line breaks on both
  // sides stay.
  EXPECT_EQ(agentVisibleReply("Intro\n" + full + "\nOutro"), "Intro\n\nOutro");
  EXPECT_EQ(agentVisibleReply("  plain reply \n"), "plain reply");
}

TEST(AgentToolDetail, TakesTheFirstUsefulKey) {
  // The order of keys in the input does not matter: command goes before file_path, and query
  // before prompt. Empty texts and numbers are passed over, and a path is cut to its last
  // component.
  const struct {
    const char* name;
    json input;
    std::string expected;
  } cases[] = {
      {"command wins over file_path", {{"file_path", "/a/b.txt"}, {"command", "ls -la"}}, "ls -la"},
      {"empty command, path's last component", {{"command", ""}, {"path", "/src/app/main.cpp"}}, "main.cpp"},
      {"trailing slash ignored", {{"file_path", "/src/app/"}}, "app"},
      {"numbers are not texts", {{"command", 3}, {"url", 4.5}}, ""},
      {"multi-line command on one line", {{"command", "cd x\n  make"}}, "cd x make"},
      {"long description cut at 120", {{"description", repeat("d", 130)}}, repeat("d", 120) + "…"},
      {"prompt last", {{"prompt", "p"}, {"query", "q"}}, "q"},
  };
  for (const auto& c : cases) EXPECT_EQ(agentToolDetail(&c.input), c.expected) << c.name;
  EXPECT_EQ(agentToolDetail(nullptr), "");
}

TEST(AgentTranscriptTitle, CustomTitleWinsAndLaterRecordsCount) {
  test::TempHome home;
  const auto write = [&](const std::string& name, const std::string& text) {
    test::writeText(home / name, text);
    return (home / name).string();
  };
  const std::string custom = R"({"type":"custom-title","customTitle":"Mine"})";
  const std::string ai = R"({"type":"ai-title","aiTitle":"Generated"})";

  EXPECT_EQ(agentTranscriptTitle(write("a.jsonl", custom + "\n" + ai + "\n")), "Mine");
  EXPECT_EQ(agentTranscriptTitle(write("b.jsonl", ai + "\n")), "Generated");
  EXPECT_EQ(agentTranscriptTitle(write("c.jsonl", custom + "\n" + R"({"type":"custom-title","customTitle":"Later"})" + "\n")),
            "Later");
  const std::string longLine = R"({"type":"custom-title","customTitle":")" + repeat("x", 4100) + "\"}";
  EXPECT_EQ(agentTranscriptTitle(write("d.jsonl", longLine + "\n")), std::nullopt);

  // One line has 52 bytes, so this makes 312,000, more than the 262,144 checked below. A title
  // near the start is still found behind that much filler, but with filler on both sides it lies
  // too far from either end.
  const std::string filler = repeat(R"({"type":"user","message":"padding padding padding"})" "\n", 6000);
  ASSERT_GT(filler.size(), 262144u);
  EXPECT_EQ(agentTranscriptTitle(write("e.jsonl", custom + "\n" + filler)), "Mine") << "found in the first block";
  EXPECT_EQ(agentTranscriptTitle(write("f.jsonl", filler + custom + "\n" + filler)), std::nullopt) << "in the middle";
  EXPECT_EQ(agentTranscriptTitle((home / "missing.jsonl").string()), std::nullopt);
}

TEST(AgentWebSiteName, LooksUpTheSite) {
  EXPECT_EQ(agentWebSiteName("web:mistral"), "Le Chat");
  EXPECT_EQ(agentWebSiteName("web:chatgpt"), "ChatGPT");
  // An unlisted site keeps its own id as the name; a source without the web: prefix has no site
  // name at all.
  EXPECT_EQ(agentWebSiteName("web:example"), "example");
  EXPECT_EQ(agentWebSiteName("web:"), "");
  EXPECT_EQ(agentWebSiteName("claude"), std::nullopt);
}
